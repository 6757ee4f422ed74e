/*
 * Keeps one shared count of bytes under a limit; shares adjust it by differences.
 */
#include "server/buffer_budget.hpp"

namespace quorvet::server {

bool BufferBudget::try_take(std::size_t bytes) noexcept {
  std::size_t taken = taken_.load(std::memory_order_relaxed);
  do {
    // Written as a subtraction because taken + bytes could wrap; taken stays within limit_, so
    // this cannot.
    if (bytes > limit_ - taken) return false;
  } while (!taken_.compare_exchange_weak(taken, taken + bytes, std::memory_order_relaxed));
  return true;
}

void BufferBudget::give_back(std::size_t bytes) noexcept {
  taken_.fetch_sub(bytes, std::memory_order_relaxed);
}

bool BudgetShare::resize(std::size_t bytes) noexcept {
  if (bytes > held_) {
    if (!budget_.try_take(bytes - held_)) return false;
  } else {
    budget_.give_back(held_ - bytes);
  }
  held_ = bytes;
  return true;
}

}  // namespace quorvet::server
