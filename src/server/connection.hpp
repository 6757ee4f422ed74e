#pragma once
// The HTTP/1 connection task: one per accepted socket, serving its requests in order until the
// peer closes, a request asks to close, or an error ends it. Errors end the task silently.

#include <atomic>
#include <cstddef>

#include "server/asio.hpp"
#include "server/blocking_pool.hpp"
#include "server/buffer_budget.hpp"

namespace quorvet::server {

class Router;

// What every connection serves with. Built once at start-up and outlives every connection.
struct Services {
  const Router& router;    // every request's plan (see exchange.hpp)
  BlockingPool& blocking;  // for the work plans send there: file-system calls and saves
  // Request bytes held in memory: a head that grows past the read buffer's first size and every
  // body being read take their bytes from it until the request ends; one that finds no room is
  // answered 503 with `retry-after: 1` and the connection closes.
  BufferBudget& budget;
  // Connections open now, kept by the connections themselves. One that has answered everything
  // it was sent lets the others run before it reads again while there are any (see
  // connection.cpp).
  mutable std::atomic<std::size_t> open_connections{0};
};

// Starts serving `socket` on its own executor (a strand of the worker context) and returns at
// once.
void start_connection(asio::ip::tcp::socket socket, const Services& services);

}  // namespace quorvet::server
