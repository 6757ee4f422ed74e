#pragma once
// Makes one chosen allocation of the calling thread fail, so that a test can walk a piece of code
// through every point where it may run out of memory. The unit tests' program replaces the global
// operator new and delete for this (see failing_allocator.cpp); disarmed, they are malloc and free.

#include <cstddef>

namespace quorvet::testing {

// The `n`-th allocation through operator new on this thread from now on (1 for the next) throws
// std::bad_alloc; 0 disarms.
void fail_allocation(std::size_t n) noexcept;
// Whether the allocation chosen by the last fail_allocation() has been made (and failed).
[[nodiscard]] bool allocation_failed() noexcept;

}  // namespace quorvet::testing
