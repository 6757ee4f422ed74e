#include "server/connection.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "fatal.hpp"
#include "log/trace.hpp"
#include "server/extract.hpp"
#include "server/host_check.hpp"
#include "server/http1/body.hpp"
#include "server/http1/head.hpp"
#include "server/http1/response_head.hpp"
#include "server/router.hpp"
#include "server/static_files.hpp"

namespace quorvet::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// The read buffer starts at this size and grows (doubling) only while a head needs it.
constexpr std::size_t kInitialReadBytes = 8192;
// Free space below which the buffer is compacted or grown before a read.
constexpr std::size_t kMinReadSpace = 4096;
// A body nobody read is drained, so the connection can serve the next request, only when its
// declared length is at most this; a larger or chunked one closes the connection instead.
constexpr std::size_t kMaxDrainBytes = 65'536;
// Each read of a file body takes at most this many bytes (one offload to the blocking pool).
constexpr std::size_t kFilePieceBytes = 65'536;
// Closing with lingering: after our answer, unread input is read and dropped for at most this
// long and this much, so that the kernel does not reset the connection (and destroy the answer
// in flight) because of bytes we never read.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = 8u << 20;

// The client connection preface of HTTP/2 (RFC 9113, 24 bytes).
constexpr std::string_view kHttp2Preface{"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The connection's account of a body it could not receive.
constexpr std::string_view kBodyUnreadable = "error reading a body from connection";
constexpr std::string_view kFileEndedEarly = "file ended before the announced content length";

std::string_view version_text(HttpVersion version) {
  switch (version) {
    case HttpVersion::http10: return "HTTP/1.0";
    case HttpVersion::http11: return "HTTP/1.1";
  }
  return "HTTP/1.1";
}

// Runs `f` on the blocking pool and resumes on the caller's executor (its strand) with the
// result. A plain post to the pool would not move the coroutine there.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F f) {
  using Result = std::invoke_result_t<F>;
  co_return co_await asio::co_spawn(
      pool, [f = std::move(f)]() mutable -> asio::awaitable<Result> { co_return f(); },
      asio::use_awaitable);
}

enum class BodyRead : std::uint8_t { complete, too_large, unreadable };
enum class Leftover : std::uint8_t { none, drain, close };

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const Services& services)
      : socket_(std::move(socket)), services_(services), buffer_(kInitialReadBytes, '\0') {}

  asio::awaitable<void> run();

 private:
  using HeadOutcome = std::variant<std::monostate, http1::ParsedHead, http1::HeadError>;

  [[nodiscard]] std::string_view buffered() const noexcept {
    return {buffer_.data() + start_, end_ - start_};
  }
  asio::awaitable<bool> read_more(std::size_t at_most = SIZE_MAX);
  asio::awaitable<bool> is_http2_preface();
  asio::awaitable<HeadOutcome> read_head();
  asio::awaitable<bool> serve(http1::ParsedHead& head);
  asio::awaitable<BodyRead> read_body(http1::ParsedHead& head, bool& continue_sent);
  asio::awaitable<bool> drain_body(const http1::BodyFraming& framing);
  asio::awaitable<bool> write_response(Response& response, HttpVersion version,
                                       http1::Persistence persistence, log::RequestTrace& trace);
  asio::awaitable<bool> write_file_response(Response& response, log::RequestTrace& trace);
  asio::awaitable<void> answer_malformed(http1::HeadError error);
  asio::awaitable<void> linger_close();

  tcp::socket socket_;
  const Services& services_;
  std::string buffer_;     // bytes [start_, end_) are received and not yet consumed
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool peer_closed_ = false;  // EOF or a failed read: never read again (see read_more)
  std::string head_;          // the response head being written, reused between requests
};

// Reads once into the buffer. After EOF or an error, further reads return false without
// touching the socket: with an edge-triggered reactor, a read after EOF may never complete.
asio::awaitable<bool> Connection::read_more(std::size_t at_most) {
  if (peer_closed_) co_return false;
  if (start_ == end_) {
    start_ = end_ = 0;
    if (buffer_.size() > 8 * kInitialReadBytes) buffer_.assign(kInitialReadBytes, '\0');
  }
  if (buffer_.size() - end_ < kMinReadSpace) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() - end_ < kMinReadSpace) buffer_.resize(buffer_.size() * 2);
  }
  const std::size_t space = std::min(buffer_.size() - end_, at_most);
  auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer_.data() + end_, space),
                                                  kUseTuple);
  end_ += n;
  if (ec) peer_closed_ = true;
  co_return !ec || n > 0;
}

// Reads at most the preface's 24 bytes, comparing as they arrive. The first differing byte, or
// EOF, makes the connection HTTP/1 with the bytes read so far as the start of its first request.
asio::awaitable<bool> Connection::is_http2_preface() {
  while (end_ - start_ < kHttp2Preface.size()) {
    const bool more = co_await read_more(kHttp2Preface.size() - (end_ - start_));
    std::string_view got = buffered();
    if (got != kHttp2Preface.substr(0, got.size()) || !more) co_return false;
  }
  co_return true;
}

// There is no time limit on a head: an idle or slow client holds only its own task.
asio::awaitable<Connection::HeadOutcome> Connection::read_head() {
  http1::HeadScanner scanner;
  for (;;) {
    switch (scanner.scan(buffered())) {
      case http1::HeadScanner::Status::need_more:
        if (!co_await read_more()) co_return std::monostate{};  // closed mid-head: no answer
        break;
      case http1::HeadScanner::Status::too_large:
        co_return http1::HeadError::head_too_large;
      case http1::HeadScanner::Status::complete: {
        const std::size_t length = scanner.head_length();
        auto parsed = http1::parse_head(buffered().substr(0, length));
        start_ += length;
        if (!parsed) co_return parsed.error();
        co_return std::move(*parsed);
      }
    }
  }
}

asio::awaitable<void> Connection::run() {
  if (co_await is_http2_preface()) co_return;  // HTTP/2 is not served: close, send nothing
  for (;;) {
    HeadOutcome outcome = co_await read_head();
    if (auto* error = std::get_if<http1::HeadError>(&outcome)) {
      co_await answer_malformed(*error);
      co_return;
    }
    auto* head = std::get_if<http1::ParsedHead>(&outcome);
    if (!head || !co_await serve(*head)) co_return;
  }
}

// Serves one request; true when the connection may go on to the next.
asio::awaitable<bool> Connection::serve(http1::ParsedHead& head) {
  Request& request = head.request;
  log::RequestTrace trace(request.method, request.target, version_text(request.version));
  bool keep_alive = head.keep_alive;

  Dispatch dispatch;
  bool body_read = false;
  bool continue_sent = false;
  std::optional<HandlerResult> result;
  // A request naming a foreign host reaches no route (see host_check.hpp); it is still traced.
  const bool host_served = request_host_served(request);
  if (host_served) {
    auto scope = trace.enter();
    dispatch = services_.router.dispatch(request);
  }
  if (!host_served) {
    result = host_not_served();
  } else if (dispatch.target == Dispatch::Target::static_files) {
    result = co_await run_blocking(services_.blocking, [&] {
      auto scope = trace.enter();
      return HandlerResult(services_.static_files.serve(request));
    });
  } else if (dispatch.plan->has_work()) {
    const BodyRead read = dispatch.plan->needs_body() ? co_await read_body(head, continue_sent)
                                                      : BodyRead::complete;
    switch (read) {
      case BodyRead::complete: {
        body_read = dispatch.plan->needs_body();
        const auto& work = dispatch.plan->body_handler();
        switch (dispatch.plan->where()) {
          case Run::here: {
            auto scope = trace.enter();
            result = work(request);
            break;
          }
          case Run::blocking:
            result = co_await run_blocking(services_.blocking, [&] {
              auto scope = trace.enter();
              return work(request);
            });
            break;
        }
        break;
      }
      case BodyRead::too_large: {
        auto scope = trace.enter();
        result = body_too_large().response();
        break;
      }
      case BodyRead::unreadable: {
        auto scope = trace.enter();
        result = body_unreadable(kBodyUnreadable).response();
        break;
      }
    }
  } else {
    result = std::move(dispatch.plan->result());
  }

  if (!result->has_value()) {
    // A fatal error inside the request: report it and close without an answer.
    const Fatal& fatal = result->error();
    report_fatal(fatal.message, fatal.file, fatal.line);
    co_return false;
  }
  Response& response = **result;
  finish_response(response, request.method, dispatch.allow);

  // A body left unread would be parsed as the next request. A small one is read past after the
  // answer; otherwise the connection closes. An Expect: 100-continue never answered means the
  // client may not send the body at all, so waiting for it is no option.
  Leftover leftover = Leftover::none;
  if (head.framing.has_body() && !body_read) {
    const bool small = head.framing.kind == http1::BodyFraming::Kind::length &&
                       head.framing.length <= kMaxDrainBytes;
    const bool waits_for_continue = head.expect_continue && !continue_sent;
    leftover = small && !waits_for_continue && !peer_closed_ ? Leftover::drain : Leftover::close;
  }
  if (leftover == Leftover::close) keep_alive = false;

  trace.response_ready(response.status);
  const auto persistence =
      keep_alive ? http1::Persistence::keep_alive : http1::Persistence::close;
  if (!co_await write_response(response, request.version, persistence, trace)) co_return false;
  if (leftover == Leftover::drain && !co_await drain_body(head.framing)) keep_alive = false;
  if (!keep_alive) {
    co_await linger_close();
    co_return false;
  }
  co_return true;
}

// Reads the whole body into request.body, counting decoded bytes against kMaxBodyBytes. A
// declared length over the limit is refused before anything is read, and before any
// "100 Continue", so that the client need not send it.
asio::awaitable<BodyRead> Connection::read_body(http1::ParsedHead& head, bool& continue_sent) {
  if (!head.framing.has_body()) co_return BodyRead::complete;
  http1::BodyDecoder decoder(head.framing, kMaxBodyBytes);
  if (head.framing.kind == http1::BodyFraming::Kind::length && head.framing.length > kMaxBodyBytes)
    co_return BodyRead::too_large;
  if (head.expect_continue) {
    continue_sent = true;
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(kContinue), kUseTuple);
    if (ec) co_return BodyRead::unreadable;
  }
  if (head.framing.kind == http1::BodyFraming::Kind::length)
    head.request.body.reserve(static_cast<std::size_t>(head.framing.length));
  for (;;) {
    auto step = decoder.feed(buffered(), &head.request.body);
    start_ += step.consumed;
    switch (step.status) {
      case http1::BodyDecoder::Status::done:
        co_return BodyRead::complete;
      case http1::BodyDecoder::Status::too_large:
        co_return BodyRead::too_large;
      case http1::BodyDecoder::Status::malformed:
        co_return BodyRead::unreadable;
      case http1::BodyDecoder::Status::need_more:
        if (!co_await read_more()) co_return BodyRead::unreadable;
        break;
    }
  }
}

// Reads past a small content-length body nobody wanted; false when that failed.
asio::awaitable<bool> Connection::drain_body(const http1::BodyFraming& framing) {
  http1::BodyDecoder decoder(framing, kMaxDrainBytes);
  for (;;) {
    auto step = decoder.feed(buffered(), nullptr);
    start_ += step.consumed;
    if (step.status == http1::BodyDecoder::Status::done) co_return true;
    if (step.status != http1::BodyDecoder::Status::need_more || !co_await read_more())
      co_return false;
  }
}

// Head and body go out in one gathered write: a head sent alone meets the peer's delayed ACK
// and costs ~40 ms per request. False when the connection must close (write failed, file cut).
asio::awaitable<bool> Connection::write_response(Response& response, HttpVersion version,
                                                 http1::Persistence persistence,
                                                 log::RequestTrace& trace) {
  head_.clear();
  http1::append_response_head(head_, response, version, persistence, response.body_size());
  if (response.file) co_return co_await write_file_response(response, trace);
  const std::array<asio::const_buffer, 2> pieces{asio::buffer(head_), asio::buffer(response.body_text())};
  auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
  co_return !ec;
}

// Streams a file body in pieces, each read on the blocking pool; the first piece travels with
// the head. A file that yields fewer bytes than announced ends the response early and the
// connection closes, since the promised length cannot be met.
asio::awaitable<bool> Connection::write_file_response(Response& response,
                                                      log::RequestTrace& trace) {
  const FileBody& file = *response.file;
  std::uint64_t offset = file.offset();
  std::uint64_t left = file.length();
  std::string piece;
  bool head_sent = false;
  while (left > 0 || !head_sent) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFilePieceBytes));
    piece.resize(want);
    int read_error = 0;
    ssize_t got = 0;
    if (want > 0) {
      got = co_await run_blocking(services_.blocking, [&] {
        auto scope = trace.enter();
        ssize_t n;
        do {
          n = ::pread(file.fd(), piece.data(), want, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) read_error = errno;
        return n;
      });
    }
    const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    std::array<asio::const_buffer, 2> pieces{asio::buffer(head_, head_sent ? 0 : head_.size()),
                                             asio::buffer(piece.data(), size)};
    auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
    if (ec) co_return false;
    head_sent = true;
    if (want > 0 && got <= 0) {
      trace.body_failed(read_error != 0 ? std::string_view(std::strerror(read_error))
                                        : kFileEndedEarly);
      co_return false;
    }
    offset += size;
    left -= size;
  }
  response.file.reset();  // the descriptor is closed as soon as the body is out
  co_return true;
}

// The automatic answers to a head that cannot be served: status only, no body, then close.
asio::awaitable<void> Connection::answer_malformed(http1::HeadError error) {
  Response response(http1::status_of(error));
  head_.clear();
  http1::append_response_head(head_, response, HttpVersion::http11, http1::Persistence::close, 0);
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(head_), kUseTuple);
  if (!ec) co_await linger_close();
}

// Sends FIN after our answer, then reads and drops whatever the client still sends until it
// closes, kLingerTime passes or kMaxLingerBytes arrived; then closes.
asio::awaitable<void> Connection::linger_close() {
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  if (!peer_closed_) {
    asio::steady_timer timer(socket_.get_executor());
    timer.expires_after(kLingerTime);
    // The handler may run after this function returned; it holds the connection alive.
    timer.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) {
        error_code ignored_too;
        self->socket_.cancel(ignored_too);
      }
    });
    std::size_t total = 0;
    for (;;) {
      auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer_), kUseTuple);
      total += n;
      if (ec || total > kMaxLingerBytes) break;
    }
    timer.cancel();
  }
  socket_.close(ignored);
}

}  // namespace

void start_connection(tcp::socket socket, const Services& services) {
  auto executor = socket.get_executor();
  auto connection = std::make_shared<Connection>(std::move(socket), services);
  // Errors and exceptions of a connection end only that connection, without a log line.
  asio::co_spawn(
      executor, [connection]() -> asio::awaitable<void> { co_await connection->run(); },
      asio::detached);
}

}  // namespace quorvet::server
