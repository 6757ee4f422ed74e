#pragma once
// Where a piece of request work runs: the one axis the route table, the connection and the pool for
// blocking work share.

#include <cstdint>

namespace quorvet::server {

enum class Where : std::uint8_t {
  here,            // on the connection's own thread: pure work over memory
  blocking_quick,  // on the pool for blocking work, usually answered from memory (open, metadata, a
                   // read the page cache holds)
  blocking_slow,   // on the pool for blocking work, waiting on the disk (a durable save); it must
                   // not hold up the other connections of the connection's thread meanwhile
};

}  // namespace quorvet::server
