#include "server/connection.hpp"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "fatal.hpp"
#include "fd.hpp"
#include "log/trace.hpp"
#include "platform/system.hpp"
#include "server/exchange.hpp"
#include "server/http1/body.hpp"
#include "server/http1/head.hpp"
#include "server/http1/response_head.hpp"

namespace quorvet::server {

using tcp = asio::ip::tcp;
using std::error_code;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// The read buffer starts at this size and grows (doubling) only while a head needs it.
constexpr std::size_t kInitialReadBytes = 8192;
// Free space below which the buffer is compacted or grown before a read.
constexpr std::size_t kMinReadSpace = 4096;
// A body nobody read is drained, so the connection can serve the next request, only when its
// declared length is at most this; a larger or chunked one closes the connection instead.
constexpr std::size_t kMaxDrainBytes = 65'536;
// A file body that is copied goes out in pieces of at most this many bytes each. One sent with
// sendfile is handed to the kernel whole, and one trip to the blocking pool hands it at most
// kBytesPerTrip, so a trip holds a pool thread only briefly even for a fast reader.
constexpr std::size_t kFilePieceBytes = 65'536;
constexpr std::uint64_t kBytesPerTrip = 16u << 20;
// Closing with lingering: after our answer, unread input is read and dropped for at most this
// long and this much, so that the kernel does not reset the connection (and destroy the answer
// in flight) because of bytes we never read.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = 8u << 20;
// Answers held back while further requests are already buffered (see write_response) go out
// once they pass this many bytes, whatever follows.
constexpr std::size_t kMaxHeldBytes = 65'536;
// Reads and writes are first tried on the socket at once, which costs no trip through the
// scheduler when the bytes are there (or the room is). After this many requests in a row served
// that way the connection reads through the scheduler once, so that a client sending without pause
// cannot keep the others of its thread waiting; after a read tried at once found nothing, the next
// kSkipAfterMiss reads go through the scheduler, since a client that waits for each answer would
// make every try a wasted call.
constexpr unsigned kMaxTurnsAtOnce = 16;
constexpr unsigned kSkipAfterMiss = 8;

// The client connection preface of HTTP/2 (RFC 9113, 24 bytes).
constexpr std::string_view kHttp2Preface{"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

constexpr std::string_view kFileEndedEarly = "file ended before the announced content length";

std::string_view version_text(HttpVersion version) {
  switch (version) {
    case HttpVersion::http10: return "HTTP/1.0";
    case HttpVersion::http11: return "HTTP/1.1";
  }
  return "HTTP/1.1";
}

// Runs `f` on the blocking pool and resumes the coroutine on its own executor (its strand) with
// the result, or with the exception `f` raised.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(BlockingPool& pool, Where where, F f) {
  using Result = std::invoke_result_t<F>;
  auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                               void(std::exception_ptr, std::optional<Result>)>(
      [&pool, where](auto handler, F work) {
        // Holds the worker context open until the coroutine has been resumed.
        auto resume = asio::prefer(asio::get_associated_executor(handler),
                                   asio::execution::outstanding_work.tracked);
        pool.submit(
            [work = std::move(work), handler = std::move(handler),
             resume = std::move(resume)]() mutable {
              std::exception_ptr failure;
              std::optional<Result> result;
              try {
                result.emplace(work());
              } catch (...) {
                failure = std::current_exception();
              }
              asio::post(resume, [handler = std::move(handler), failure,
                                  result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
              });
            },
            where);
      },
      asio::use_awaitable, std::move(f));
  co_return std::move(*outcome);
}

enum class Leftover : std::uint8_t { none, drain, close };

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const Services& services)
      : socket_(std::move(socket)),
        services_(services),
        buffer_(kInitialReadBytes, '\0'),
        head_share_(services.budget),
        body_share_(services.budget) {
    services_.open_connections.fetch_add(1, std::memory_order_relaxed);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { services_.open_connections.fetch_sub(1, std::memory_order_relaxed); }

  asio::awaitable<void> run();

 private:
  // The head could not be buffered within the budget.
  struct OverBudget {};
  using HeadOutcome = std::variant<std::monostate, http1::ParsedHead, http1::HeadError, OverBudget>;

  [[nodiscard]] std::string_view buffered() const noexcept {
    return {buffer_.data() + start_, end_ - start_};
  }
  asio::awaitable<bool> read_more(std::size_t at_most = SIZE_MAX);
  asio::awaitable<bool> is_http2_preface();
  asio::awaitable<HeadOutcome> read_head();
  asio::awaitable<bool> serve(http1::ParsedHead& head);
  asio::awaitable<std::optional<BodyFailure>> read_body(http1::ParsedHead& head, bool& continue_sent);
  asio::awaitable<HandlerResult> run_work(const Plan& plan, Request& request,
                                          log::RequestTrace& trace);
  asio::awaitable<bool> drain_body(const http1::BodyFraming& framing);
  asio::awaitable<bool> write_response(Response& response, HttpVersion version,
                                       http1::Persistence persistence, log::RequestTrace& trace);
  asio::awaitable<bool> write_file_response(Response& response, log::RequestTrace& trace);
  asio::awaitable<bool> copy_file_body(const FileBody& file, std::uint64_t offset,
                                       std::uint64_t left, log::RequestTrace& trace);
  asio::awaitable<bool> send_head(int flags);
  [[nodiscard]] bool next_head_buffered() const noexcept;
  asio::awaitable<bool> flush_held();
  template <std::size_t N>
  asio::awaitable<bool> write_all(std::array<asio::const_buffer, N> pieces);
  // What a read tried at once gave: bytes (true), or nothing to read yet (false, errno EAGAIN), or
  // the end of the connection (false, peer_closed_ set).
  bool read_at_once(std::size_t space);
  asio::awaitable<void> answer_malformed(http1::HeadError error);
  asio::awaitable<void> answer_out_of_memory();
  asio::awaitable<void> answer_over_budget();
  void release_body(http1::ParsedHead& head) noexcept;
  asio::awaitable<void> linger_close();

  tcp::socket socket_;
  const Services& services_;
  std::string buffer_;     // bytes [start_, end_) are received and not yet consumed
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool peer_closed_ = false;  // EOF or a failed read: never read again (see read_more)
  // Taken after every read that brought bytes: every byte buffered had arrived by then.
  std::chrono::steady_clock::time_point last_read_at_{};
  unsigned turns_at_once_ = 0;  // reads in a row that found bytes at once (see kMaxTurnsAtOnce)
  unsigned skip_at_once_ = 0;   // reads left to go through the scheduler (see kSkipAfterMiss)
  std::string head_;          // the response head being written, reused between requests
  // Whole answers not yet written, in order: each is held while the next request is already
  // buffered, so that the answers to pipelined requests leave in one write. Anything else that
  // goes out on the socket, and every read, sends these first.
  std::string held_;
  bool answer_started_ = false;  // bytes of this request's answer may have reached the socket
  // From the budget: the read buffer's bytes past kInitialReadBytes, and the body being read.
  BudgetShare head_share_;
  BudgetShare body_share_;
  bool over_budget_ = false;  // a read found no room in the budget: answer 503 and close
};

// The 503 of a request refused for the budget: plain text, and when to try again.
Response busy_answer() {
  Response response(503, std::string(kPlainText), std::string(kBusyText));
  response.headers.push_back(Header{"retry-after", std::string(kBusyRetryAfter)});
  return response;
}

// Reads once into the buffer. After EOF or an error, further reads return false without
// touching the socket: with an edge-triggered reactor, a read after EOF may never complete.
asio::awaitable<bool> Connection::read_more(std::size_t at_most) {
  // The client may wait for these answers before it sends more.
  if (!co_await flush_held()) co_return false;
  if (peer_closed_) co_return false;
  if (start_ == end_) {
    start_ = end_ = 0;
    if (buffer_.size() > 8 * kInitialReadBytes) {
      buffer_ = std::string(kInitialReadBytes, '\0');
      (void)head_share_.resize(0);
    }
  }
  if (buffer_.size() - end_ < kMinReadSpace) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() - end_ < kMinReadSpace) {
      if (!head_share_.resize(buffer_.size() * 2 - kInitialReadBytes)) {
        over_budget_ = true;
        co_return false;
      }
      buffer_.resize(buffer_.size() * 2);
    }
  }
  const std::size_t space = std::min(buffer_.size() - end_, at_most);
  if (skip_at_once_ > 0) {
    --skip_at_once_;
  } else if (turns_at_once_ < kMaxTurnsAtOnce) {
    if (read_at_once(space)) {
      ++turns_at_once_;
      co_return true;
    }
    if (peer_closed_) co_return false;
    skip_at_once_ = kSkipAfterMiss;
  }
  turns_at_once_ = 0;
  auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer_.data() + end_, space),
                                                  kUseTuple);
  end_ += n;
  if (n > 0) last_read_at_ = std::chrono::steady_clock::now();
  if (ec) peer_closed_ = true;
  co_return !ec || n > 0;
}

bool Connection::read_at_once(std::size_t space) {
  for (;;) {
    const ssize_t n = ::recv(socket_.native_handle(), buffer_.data() + end_, space, MSG_DONTWAIT);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      last_read_at_ = std::chrono::steady_clock::now();
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    peer_closed_ = true;  // the end of the stream, or a failed connection
    return false;
  }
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
        if (!co_await read_more()) {
          if (over_budget_) co_return OverBudget{};
          co_return std::monostate{};  // closed mid-head: no answer
        }
        break;
      case http1::HeadScanner::Status::too_large:
        co_return http1::HeadError::head_too_large;
      case http1::HeadScanner::Status::complete: {
        const std::size_t length = scanner.head_length();
        auto parsed = http1::parse_head(buffered().substr(0, length));
        start_ += length;
        if (!parsed) co_return parsed.error();
        parsed->request.arrived = last_read_at_;
        co_return std::move(*parsed);
      }
    }
  }
}

// Memory running out while a request is read, handled or answered ends only that request: what it
// held is freed as the exception unwinds, and the client is told with a short 500 before the
// connection closes (its unread bytes could not be told from the next request). The list is
// untouched: the handlers change it only in steps that cannot throw.
asio::awaitable<void> Connection::run() {
  if (co_await is_http2_preface()) co_return;  // HTTP/2 is not served: close, send nothing
  for (bool answered = false;; answered = true) {
    bool out_of_memory = false;
    answer_started_ = false;
    // A client that waits for each answer cannot have sent its next request yet, so reading at
    // once would only find the socket empty (a wasted call). While other connections are open,
    // they run first; by the time this one reads again its next request has often come.
    if (answered && start_ == end_ &&
        services_.open_connections.load(std::memory_order_relaxed) > 1)
      co_await asio::post(socket_.get_executor(), asio::use_awaitable);
    try {
      HeadOutcome outcome = co_await read_head();
      if (auto* error = std::get_if<http1::HeadError>(&outcome)) {
        co_await answer_malformed(*error);
        co_return;
      }
      if (std::holds_alternative<OverBudget>(outcome)) {
        co_await answer_over_budget();
        co_return;
      }
      auto* head = std::get_if<http1::ParsedHead>(&outcome);
      if (!head || !co_await serve(*head)) co_return;
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    (void)body_share_.resize(0);  // the request and its body are gone
    if (out_of_memory) {
      co_await answer_out_of_memory();
      co_return;
    }
  }
}

// The 500 after memory ran out, then close. Should even this answer find no memory, the
// connection closes without it.
asio::awaitable<void> Connection::answer_out_of_memory() {
  bool ready = false;
  Response response;
  // Part of an answer already sent cannot be followed by another one.
  if (!answer_started_) try {
    response = Response(500, std::string(kPlainText), std::string(kOutOfMemoryText));
    head_.clear();
    http1::append_response_head(head_, response, HttpVersion::http11, http1::Persistence::close);
    ready = true;
  } catch (const std::bad_alloc&) {
  }
  if (!ready || !co_await flush_held()) {
    error_code ignored;
    socket_.close(ignored);
    co_return;
  }
  const std::array<asio::const_buffer, 2> pieces{asio::buffer(head_),
                                                 asio::buffer(response.body_text())};
  auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
  if (!ec) co_await linger_close();
}

// The 503 of a head that found no room in the budget, then close: the rest of the head is never
// read, so nothing after it could be told from its bytes.
asio::awaitable<void> Connection::answer_over_budget() {
  const Response response = busy_answer();
  head_.clear();
  http1::append_response_head(head_, response, HttpVersion::http11, http1::Persistence::close);
  const std::array<asio::const_buffer, 3> pieces{asio::buffer(held_), asio::buffer(head_),
                                                 asio::buffer(response.body_text())};
  auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
  if (!ec) co_await linger_close();
}

// Frees the request's body and gives its bytes back to the budget, once the answer no longer
// needs it.
void Connection::release_body(http1::ParsedHead& head) noexcept {
  head.request.body = std::string();
  (void)body_share_.resize(0);
}

// Serves one request; true when the connection may go on to the next.
asio::awaitable<bool> Connection::serve(http1::ParsedHead& head) {
  Request& request = head.request;
  log::RequestTrace trace(request.method, request.target, version_text(request.version));
  Plan plan = [&] {
    auto scope = trace.enter();
    return exchange(services_.router, request);
  }();

  bool continue_sent = false;
  const auto body_failure = plan.needs_body() ? co_await read_body(head, continue_sent)
                                              : std::optional<BodyFailure>();
  HandlerResult result;
  if (over_budget_) {
    result = busy_answer();
  } else if (body_failure) {
    auto scope = trace.enter();
    result = plan.refuse_body(*body_failure);
  } else if (plan.has_work()) {
    result = co_await run_work(plan, request, trace);
  } else {
    result = std::move(plan.result());
  }
  if (!result) {
    // A fatal error inside the request: report it and close without an answer.
    report_fatal(result.error().message, result.error().file, result.error().line);
    co_await flush_held();  // the answers to the requests before it still go out
    co_return false;
  }
  Response& response = *result;
  plan.finish(response);

  // A body left unread would be parsed as the next request. A small one is read past after the
  // answer; otherwise the connection closes. An Expect: 100-continue never answered means the
  // client may not send the body at all, so waiting for it is no option.
  const bool body_read = plan.needs_body() && !body_failure;
  Leftover leftover = Leftover::none;
  if (head.framing.has_body() && !body_read) {
    const bool small = head.framing.kind == http1::BodyFraming::Kind::length &&
                       head.framing.length <= kMaxDrainBytes;
    const bool waits_for_continue = head.expect_continue && !continue_sent;
    leftover = small && !waits_for_continue && !peer_closed_ ? Leftover::drain : Leftover::close;
  }
  if (over_budget_) leftover = Leftover::close;
  bool keep_alive = head.keep_alive && leftover != Leftover::close;

  trace.response_ready(response.status);
  const auto persistence =
      keep_alive ? http1::Persistence::keep_alive : http1::Persistence::close;
  const bool written = co_await write_response(response, request.version, persistence, trace);
  release_body(head);
  if (!written) co_return false;
  if (leftover == Leftover::drain && !co_await drain_body(head.framing)) keep_alive = false;
  if (!keep_alive) {
    co_await linger_close();
    co_return false;
  }
  co_return true;
}

// Runs the plan's work where it says, inside the request's trace.
asio::awaitable<HandlerResult> Connection::run_work(const Plan& plan, Request& request,
                                                    log::RequestTrace& trace) {
  const Plan::Work& work = plan.work();
  if (plan.attempt()) {
    auto scope = trace.enter();
    if (auto answer = plan.attempt()(request)) co_return std::move(*answer);
  }
  switch (plan.where()) {
    case Where::here: {
      auto scope = trace.enter();
      co_return work(request);
    }
    case Where::blocking_quick:
    case Where::blocking_slow:
      // Earlier answers need not wait for this work. Should writing them fail, so does the
      // write of this answer, which ends the connection.
      (void)co_await flush_held();
      co_return co_await run_blocking(services_.blocking, plan.where(), [&] {
        auto scope = trace.enter();
        return work(request);
      });
  }
  co_return work(request);
}

// Reads the whole body into request.body, counting decoded bytes against kMaxBodyBytes; nothing
// when it was read. A declared length over the limit is refused before anything is read, and
// before any "100 Continue", so that the client need not send it; so is a body with no room left
// in the budget, which sets `over_budget_` (the caller answers 503 and closes).
asio::awaitable<std::optional<BodyFailure>> Connection::read_body(http1::ParsedHead& head,
                                                                  bool& continue_sent) {
  if (!head.framing.has_body()) co_return std::nullopt;
  http1::BodyDecoder decoder(head.framing, kMaxBodyBytes);
  if (head.framing.kind == http1::BodyFraming::Kind::length && head.framing.length > kMaxBodyBytes)
    co_return BodyFailure::too_large;
  std::string& body = head.request.body;
  // The body's room is taken from the budget before it is made: all of a declared length at
  // once, a chunked body in growing steps before each piece is decoded (decoding never makes more
  // bytes than it takes, so the piece fits).
  const auto make_room = [&](std::size_t bytes) {
    if (bytes <= body.capacity()) return true;
    if (!body_share_.resize(bytes)) {
      over_budget_ = true;
      return false;
    }
    body.reserve(bytes);
    return true;
  };
  const bool chunked = head.framing.kind != http1::BodyFraming::Kind::length;
  if (!chunked && !make_room(static_cast<std::size_t>(head.framing.length)))
    co_return BodyFailure::unreadable;
  // Only then is the client asked for the body: one refused need not send it.
  if (head.expect_continue) {
    continue_sent = true;
    const std::array<asio::const_buffer, 2> pieces{asio::buffer(held_), asio::buffer(kContinue)};
    auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
    held_.clear();
    if (ec) co_return BodyFailure::unreadable;
  }
  for (;;) {
    if (chunked) {
      const std::size_t wanted = std::min(kMaxBodyBytes, body.size() + buffered().size());
      if (wanted > body.capacity() &&
          !make_room(std::min(kMaxBodyBytes, std::max(wanted, 2 * body.capacity()))))
        co_return BodyFailure::unreadable;
    }
    auto step = decoder.feed(buffered(), &body);
    start_ += step.consumed;
    switch (step.status) {
      case http1::BodyDecoder::Status::done:
        co_return std::nullopt;
      case http1::BodyDecoder::Status::too_large:
        co_return BodyFailure::too_large;
      case http1::BodyDecoder::Status::malformed:
        co_return BodyFailure::unreadable;
      case http1::BodyDecoder::Status::need_more:
        if (!co_await read_more()) co_return BodyFailure::unreadable;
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
// and costs ~40 ms per request. An answer held in memory waits, while the next request is already
// buffered, to leave with that request's answer: pipelined requests then cost one write (and
// wake the client once) rather than one each. False when the connection must close (write
// failed, file cut).
asio::awaitable<bool> Connection::write_response(Response& response, HttpVersion version,
                                                 http1::Persistence persistence,
                                                 log::RequestTrace& trace) {
  head_.clear();
  http1::append_response_head(head_, response, version, persistence);
  answer_started_ = true;
  if (response.file) co_return co_await write_file_response(response, trace);
  const std::string_view body = response.body_text();
  if (persistence == http1::Persistence::keep_alive &&
      held_.size() + head_.size() + body.size() <= kMaxHeldBytes && next_head_buffered()) {
    held_.append(head_).append(body);
    co_return true;
  }
  const bool written = co_await write_all(std::array<asio::const_buffer, 3>{
      asio::buffer(held_), asio::buffer(head_), asio::buffer(body)});
  held_.clear();
  co_return written;
}

// Writes every piece: first at once, which for a small answer nearly always takes it all without
// a trip through the scheduler, then what is left through the scheduler. False when that failed.
template <std::size_t N>
asio::awaitable<bool> Connection::write_all(std::array<asio::const_buffer, N> pieces) {
  std::array<iovec, N> vectors{};
  std::size_t used = 0;
  std::size_t total = 0;
  for (const auto& piece : pieces) {
    if (piece.size() == 0) continue;
    vectors[used++] = iovec{const_cast<void*>(piece.data()), piece.size()};
    total += piece.size();
  }
  msghdr message{};
  message.msg_iov = vectors.data();
  message.msg_iovlen = used;
  ssize_t sent;
  do {
    sent = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
  auto done = static_cast<std::size_t>(std::max<ssize_t>(sent, 0));
  if (done == total) co_return true;
  for (auto& piece : pieces) {
    const std::size_t skip = std::min(done, piece.size());
    piece += skip;
    done -= skip;
  }
  auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
  co_return !ec;
}

// Whether a whole request head already waits in the buffer. A guess that errs either way costs
// nothing but a write: held answers go out before any read.
bool Connection::next_head_buffered() const noexcept {
  return buffered().find("\r\n\r\n") != std::string_view::npos;
}

// Writes the held answers; false when that failed.
asio::awaitable<bool> Connection::flush_held() {
  if (held_.empty()) co_return true;
  const bool written = co_await write_all(std::array<asio::const_buffer, 1>{asio::buffer(held_)});
  held_.clear();
  co_return written;
}

// How one trip to the blocking pool with a file body ended.
struct FileTrip {
  enum class Stop : std::uint8_t {
    more,         // the trip's share (or the rest of the body) is sent
    socket_full,  // the socket takes nothing more for now
    file_ended,   // the file has fewer bytes than announced
    read_failed,  // reading the file failed (`error`)
    peer_gone,    // the connection failed (`error`)
    unsupported,  // the file cannot be sent from the page cache; it must be copied
  };
  std::uint64_t sent = 0;  // body bytes handed to the socket in this trip
  Stop stop = Stop::more;
  int error = 0;
};

// Errors of sendfile that come from the connection rather than from the file.
bool is_connection_error(int error) {
  switch (error) {
    case EPIPE: case ECONNRESET: case ECONNABORTED: case ENOTCONN: case ETIMEDOUT:
    case EHOSTUNREACH: case ENETUNREACH: case ENETDOWN:
      return true;
    default:
      return false;
  }
}

// Hands the socket [offset, offset + left) of the file, at most kBytesPerTrip of it, straight from
// the page cache: no copy passes through this process, and each call asks for all that is left, so
// the socket takes as much per call as it has room for. Runs on the blocking pool (the file may
// have to be read from disk); the socket is non-blocking, so a full socket ends the trip instead of
// holding the thread.
FileTrip send_file_pieces(int socket, int fd, std::uint64_t offset, std::uint64_t left) {
  FileTrip trip;
  left = std::min(left, kBytesPerTrip);
  while (left > 0) {
    auto at = static_cast<off_t>(offset + trip.sent);
    const ssize_t n = platform::send_file(socket, fd, &at, static_cast<std::size_t>(left));
    if (n > 0) {
      trip.sent += static_cast<std::uint64_t>(n);
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) {
      trip.stop = FileTrip::Stop::file_ended;
      return trip;
    }
    const int error = errno;
    if (error == EINTR) continue;
    trip.error = error;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      trip.stop = FileTrip::Stop::socket_full;
    } else if (is_connection_error(error)) {
      trip.stop = FileTrip::Stop::peer_gone;
    } else if ((error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) && trip.sent == 0) {
      trip.stop = FileTrip::Stop::unsupported;
    } else {
      trip.stop = FileTrip::Stop::read_failed;
    }
    return trip;
  }
  return trip;
}

// Sends a file body from the page cache: on the connection's thread while the pages to send are
// all cached (a memory file's always are: no need to ask), else each trip on the blocking pool.
// The head goes first, held back in the socket (MSG_MORE) until the body's first bytes join it. A
// file that yields fewer bytes than announced ends the response early and the connection closes,
// since the promised length cannot be met.
asio::awaitable<bool> Connection::write_file_response(Response& response,
                                                      log::RequestTrace& trace) {
  const FileBody& file = *response.file;
  std::uint64_t offset = file.offset();
  std::uint64_t left = file.length();
  if (!co_await flush_held()) co_return false;
  if (!co_await send_head(left > 0 ? platform::kSendMore : 0)) co_return false;
  error_code ec;
  if (!socket_.native_non_blocking()) socket_.native_non_blocking(true, ec);
  if (ec) co_return false;
  while (left > 0) {
    FileTrip trip;
    if (file.storage() == FileBody::Storage::memory ||
        platform::is_cached(file.fd(), offset, std::min(left, kBytesPerTrip))) {
      // Every page to send is in the cache, so sending cannot wait for the disk: no pool trip.
      auto scope = trace.enter();
      trip = send_file_pieces(socket_.native_handle(), file.fd(), offset, left);
    } else {
      trip = co_await run_blocking(services_.blocking, Where::blocking_quick, [&] {
        auto scope = trace.enter();
        return send_file_pieces(socket_.native_handle(), file.fd(), offset, left);
      });
    }
    offset += trip.sent;
    left -= trip.sent;
    switch (trip.stop) {
      case FileTrip::Stop::more:
        break;
      case FileTrip::Stop::socket_full: {
        auto [wait_error] = co_await socket_.async_wait(tcp::socket::wait_write, kUseTuple);
        if (wait_error) co_return false;
        break;
      }
      case FileTrip::Stop::file_ended:
        trace.body_failed(kFileEndedEarly);
        co_return false;
      case FileTrip::Stop::read_failed:
        trace.body_failed(std::strerror(trip.error));
        co_return false;
      case FileTrip::Stop::peer_gone:
        co_return false;
      case FileTrip::Stop::unsupported:
        if (!co_await copy_file_body(file, offset, left, trace)) co_return false;
        left = 0;
        break;
    }
  }
  response.file.reset();  // the descriptor is closed as soon as the body is out
  co_return true;
}

// For a file the kernel cannot send from its cache: each piece is read into memory on the
// blocking pool and written from there.
asio::awaitable<bool> Connection::copy_file_body(const FileBody& file, std::uint64_t offset,
                                                 std::uint64_t left, log::RequestTrace& trace) {
  std::string piece;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFilePieceBytes));
    piece.resize(want);
    int read_error = 0;
    const ssize_t got = co_await run_blocking(services_.blocking, Where::blocking_quick, [&] {
      auto scope = trace.enter();
      const ssize_t n = read_at(file.fd(), piece.data(), want, offset);
      if (n < 0) read_error = errno;
      return n;
    });
    if (got <= 0) {
      trace.body_failed(read_error != 0 ? std::string_view(std::strerror(read_error))
                                        : kFileEndedEarly);
      co_return false;
    }
    const auto size = static_cast<std::size_t>(got);
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(piece.data(), size), kUseTuple);
    if (ec) co_return false;
    offset += size;
    left -= size;
  }
  co_return true;
}

// Sends the response head alone, with `flags` (MSG_MORE holds it back for the body).
asio::awaitable<bool> Connection::send_head(int flags) {
  std::string_view rest = head_;
  while (!rest.empty()) {
    auto [ec, n] = co_await socket_.async_send(asio::buffer(rest), flags, kUseTuple);
    if (ec) co_return false;
    rest.remove_prefix(n);
  }
  co_return true;
}

// The automatic answers to a head that cannot be served: status only, no body, then close.
asio::awaitable<void> Connection::answer_malformed(http1::HeadError error) {
  Response response(http1::status_of(error));
  head_.clear();
  http1::append_response_head(head_, response, HttpVersion::http11, http1::Persistence::close);
  const std::array<asio::const_buffer, 2> pieces{asio::buffer(held_), asio::buffer(head_)};
  auto [ec, n] = co_await asio::async_write(socket_, pieces, kUseTuple);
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
