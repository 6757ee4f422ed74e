#include "server/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "os_error.hpp"
#include "log/log.hpp"

namespace quorvet::server {

using tcp = asio::ip::tcp;

namespace {

constexpr auto kAcceptErrorPause = std::chrono::seconds(1);

}  // namespace

std::expected<tcp::acceptor, int> open_listener(asio::io_context& context, unsigned short port) {
  // The socket is made by hand so that it is close-on-exec from the start and each failing step
  // reports its own errno.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  std::error_code ec;
  tcp::acceptor acceptor(context);
  acceptor.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::unexpected(ec.value());
  }
  return acceptor;
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, asio::io_context& workers,
                                  WorkerThreads threads, const Services& services) {
  asio::steady_timer pause(acceptor.get_executor());
  // A strand costs a lock and a queue at every step of a connection; with one thread it would
  // only serialise what already runs in turn.
  const auto executor_for_next = [&]() -> asio::any_io_executor {
    if (threads == WorkerThreads::one) return workers.get_executor();
    return asio::make_strand(workers);
  };
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(
        executor_for_next(), asio::as_tuple(asio::use_awaitable));
    if (!ec) {
      // Every answer is handed to the socket whole (head and body in one write, or the head held
      // back for a file body), so nothing gains from Nagle's delay; it would only hold the answer
      // to a pipelined request until the client's delayed ACK, ~40 ms. A socket that refuses the
      // option is served as it is.
      std::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      start_connection(std::move(socket), services);
      continue;
    }
    // A client that gave up before its connection was taken is no fault of the server.
    if (ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
        ec == asio::error::connection_aborted)
      continue;
    // Anything else (out of descriptors, most often) would repeat at once: log it, then wait.
    const std::string message = "accept error: " + os_error_text(ec.value());
    QUORVET_LOG(log::Level::error, "server::accept", message);
    pause.expires_after(kAcceptErrorPause);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void raise_descriptor_limit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace quorvet::server
