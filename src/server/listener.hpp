#pragma once
// The listening socket and the accept loop.

#include <cstdint>
#include <expected>

#include "server/asio.hpp"
#include "server/connection.hpp"

namespace quorvet::server {

inline constexpr int kListenBacklog = 128;

// Opens an IPv4 stream socket (non-blocking, close-on-exec, SO_REUSEADDR), binds it to
// 127.0.0.1:`port` and listens. The error is the failing system call's errno.
[[nodiscard]] std::expected<asio::ip::tcp::acceptor, int> open_listener(
    asio::io_context& context, unsigned short port);

// How the connections' tasks share the worker threads.
enum class WorkerThreads : std::uint8_t {
  one,   // a single thread runs `workers`: its tasks cannot overlap, so they need no strand
  many,  // each connection's task runs on a strand of its own
};

// Accepts connections for ever, each onto `workers` as `threads` says, and starts a connection
// task for it without waiting for it. Connection refused, reset and aborted are dropped
// silently; any other error is logged ("accept error: ...", target server::accept) and followed
// by a one-second pause. Never returns.
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor,
                                         asio::io_context& workers, WorkerThreads threads,
                                         const Services& services);

// Raises the soft limit on open descriptors to the hard limit, so that idle connections use
// up descriptors as late as possible. Failure leaves the limit as it was.
void raise_descriptor_limit() noexcept;

}  // namespace quorvet::server
