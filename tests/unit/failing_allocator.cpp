/*
 * Routes the global operator new forms through one per-thread countdown before malloc, while the
 * delete forms hand memory back to free. fail_allocation() sets the countdown, allocate() lowers
 * it and throws when it reaches zero, and allocation_failed() reads the flag that leaves behind.
 * Other threads have their own countdown and are not disturbed.
 */
#include "failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace {

constinit thread_local std::size_t t_countdown = 0;
constinit thread_local bool t_failed = false;

void* allocate(std::size_t size) {
  // Armed with 2, the first call leaves 1 and succeeds; the second reaches 0 and throws. Zero also
  // means disarmed, so later calls succeed again.
  if (t_countdown != 0 && --t_countdown == 0) {
    t_failed = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for exhaustion.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_nothrow(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace quorvet::testing {

void fail_allocation(std::size_t n) noexcept {
  t_countdown = n;
  t_failed = false;
}

bool allocation_failed() noexcept { return t_failed; }

}  // namespace quorvet::testing

// Every form that pairs with free(), so that no memory crosses from one allocator to another.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
