#include "server/blocking_pool.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "thread_name.hpp"

namespace quorvet::server {

namespace {
constexpr std::string_view kThreadName = "quorvet-blocker";
}  // namespace

BlockingPool::BlockingPool(unsigned threads) : max_threads_(std::max(threads, 1u)) {
  threads_.reserve(max_threads_);
  try {
    {
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this] { run_thread(); });
      ++idle_;  // the thread waits for the lock before it looks at the counts
    }
    watchdog_ = std::thread([this] { run_watchdog(); });
  } catch (...) {
    stop();
    throw;
  }
}

BlockingPool::~BlockingPool() { stop(); }

void BlockingPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  watch_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  if (watchdog_.joinable()) watchdog_.join();
  queue_.clear();
}

bool BlockingPool::start_thread_locked() {
  if (stopping_ || threads_.size() >= max_threads_) return false;
  // A thread refused by the system (std::system_error) or short of memory for its state
  // (std::bad_alloc) leaves the job to the threads already running. Started under the lock, so
  // that stop() never races a start; at most a few dozen ever are, each in some microseconds.
  try {
    threads_.emplace_back([this] { run_thread(); });
  } catch (const std::exception&) {
    return false;
  }
  ++idle_;
  return true;
}

unsigned BlockingPool::wake_locked(std::size_t count) {
  // Wake-ups the idle threads cannot take go to threads started for them, while the limit allows.
  while (idle_ < count) {
    if (!start_thread_locked()) break;
  }
  const auto n = static_cast<unsigned>(std::min<std::size_t>(count, idle_));
  idle_ -= n;
  searching_ += n;
  wakeups_ += n;
  return n;
}

void BlockingPool::submit(Job job, Where where) {
  unsigned wake = 0;
  bool rouse_watchdog = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(job), where});
    switch (where) {
      case Where::here:  // not a pool job; taken as the quick kind it is
      case Where::blocking_quick:
        // A searching thread takes it next; a thread running a quick job comes back for it soon.
        if (searching_ == 0 && running_quick_ == 0) wake = wake_locked(1);
        break;
      case Where::blocking_slow:
        // Every slow job gets a thread of its own, unless a searching one is free for it.
        if (queue_.size() > searching_) wake = wake_locked(1);
        break;
    }
    if (watchdog_resting_) {
      watchdog_resting_ = false;
      rouse_watchdog = true;
    }
  }
  for (unsigned i = 0; i < wake; ++i) work_ready_.notify_one();
  if (rouse_watchdog) watch_.notify_one();
}

void BlockingPool::run_thread() {
  set_thread_name(kThreadName);
  std::unique_lock lock(mutex_);
  for (;;) {
    // Idle (counted in idle_) until a submit or the watchdog hands out a wake-up.
    work_ready_.wait(lock, [this] { return wakeups_ > 0 || stopping_; });
    if (stopping_) return;
    --wakeups_;  // the waker already moved this thread from idle_ to searching_
    while (!queue_.empty()) {
      Queued next = std::move(queue_.front());
      queue_.pop_front();
      const bool quick = next.where != Where::blocking_slow;
      --searching_;
      if (quick) ++running_quick_;
      ++started_;
      lock.unlock();
      next.job();
      next.job = nullptr;  // whatever the job holds is released outside the lock
      lock.lock();
      if (quick) --running_quick_;
      ++searching_;
      if (stopping_) return;
    }
    --searching_;
    ++idle_;
  }
}

void BlockingPool::run_watchdog() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = started_;
  while (!stopping_) {
    watch_.wait_for(lock, kWatchTick);
    if (stopping_) return;
    if (!queue_.empty() && started_ == seen && searching_ == 0) {
      // Nothing started for a whole tick while jobs wait: the awake threads are held up (a slow
      // disk), so every waiting job gets a thread.
      const unsigned n = wake_locked(queue_.size());
      lock.unlock();
      for (unsigned i = 0; i < n; ++i) work_ready_.notify_one();
      lock.lock();
    } else if (queue_.empty() && started_ == seen) {
      // A whole tick without work: sleep until the next submit rather than tick while idle.
      watchdog_resting_ = true;
      watch_.wait(lock, [this] { return !watchdog_resting_ || stopping_; });
    }
    seen = started_;
  }
}

}  // namespace quorvet::server
