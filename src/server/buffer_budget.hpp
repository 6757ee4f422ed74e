#pragma once
// The budget for request bytes held in memory: heads and bodies being read, across every
// connection together. Without it, many clients each sending a large body slowly could make the
// server hold all of them at once, without bound. A request that would pass the budget is refused
// (503, see connection.cpp) instead of waiting, so that no connection holds another up.

#include <atomic>
#include <cstddef>

namespace quorvet::server {

// The budget of the running server: 64 MiB, room for 32 bodies of the largest size at once.
inline constexpr std::size_t kBufferBudgetBytes = 64u << 20;

class BufferBudget {
 public:
  explicit BufferBudget(std::size_t limit) noexcept : limit_(limit) {}
  BufferBudget(const BufferBudget&) = delete;
  BufferBudget& operator=(const BufferBudget&) = delete;

  // Takes `bytes` and returns true, or takes nothing and returns false when the bytes taken would
  // then pass the limit.
  [[nodiscard]] bool try_take(std::size_t bytes) noexcept;
  // Gives back bytes taken before.
  void give_back(std::size_t bytes) noexcept;

  [[nodiscard]] std::size_t taken() const noexcept { return taken_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::size_t limit() const noexcept { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> taken_{0};
};

// What one holder (a connection) has taken from a budget; all of it goes back when it ends.
class BudgetShare {
 public:
  explicit BudgetShare(BufferBudget& budget) noexcept : budget_(budget) {}
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  ~BudgetShare() { budget_.give_back(held_); }

  // Makes the share `bytes` in all: true when it is (giving back is always possible), false when
  // growing to it would pass the budget, the share then staying as it was.
  [[nodiscard]] bool resize(std::size_t bytes) noexcept;
  [[nodiscard]] std::size_t held() const noexcept { return held_; }

 private:
  BufferBudget& budget_;
  std::size_t held_ = 0;
};

}  // namespace quorvet::server
