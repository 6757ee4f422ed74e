#pragma once
// The pool for blocking work: the file-system calls of the static files, and the handlers that
// change the list and wait for its save.
//
// A plain pool wakes a sleeping thread for every job. Most file calls here are answered from the
// page cache in a few microseconds, and a wake-up (two context switches) costs more than the call
// itself. So a quick job wakes a thread only when no pool thread is already on its way back to the
// queue; one thread then takes a run of quick jobs in turn. Should the threads that are awake stop
// making progress (a slow disk), a watchdog wakes more of them within about two kWatchTick, so one
// slow call never holds up the others for long. A slow job (one that waits on the disk) wakes a
// thread at once, as a plain pool would.
//
// Threads are started as the work first calls for them, not all at once: a pool sized for a burst
// of saves would otherwise make dozens of threads before the program has loaded its data, most of
// which a quiet session never needs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/where.hpp"

namespace quorvet::server {

#if !defined(__cpp_lib_move_only_function)
// A callable that takes and returns nothing and may own what only moves: the part of
// std::move_only_function<void()> the pool uses, for C++ libraries without it (libc++ 16).
class MoveOnlyJob {
 public:
  MoveOnlyJob() noexcept = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MoveOnlyJob> && std::is_invocable_v<F&>)
  MoveOnlyJob(F&& f) : impl_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f))) {}
  MoveOnlyJob& operator=(std::nullptr_t) noexcept {
    impl_.reset();
    return *this;
  }
  void operator()() { impl_->call(); }
  explicit operator bool() const noexcept { return impl_ != nullptr; }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Holder final : Callable {
    template <class G>
    explicit Holder(G&& g) : f(std::forward<G>(g)) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Callable> impl_;
};
#endif

class BlockingPool {
 public:
#if defined(__cpp_lib_move_only_function)
  using Job = std::move_only_function<void()>;
#else
  using Job = MoveOnlyJob;
#endif

  // The watchdog's period: a queue that has not moved for a whole tick gets more threads.
  static constexpr auto kWatchTick = std::chrono::milliseconds(1);

  // A pool of at most `threads` threads (at least one). Starts one of them and the watchdog now,
  // the others when a wake-up finds no idle thread. Throws std::system_error when the first thread
  // or the watchdog cannot be started. A later thread that cannot be started is not an error: its
  // job waits for a thread already running, as it would with every thread busy.
  explicit BlockingPool(unsigned threads);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Waits for the running jobs; jobs not yet started are destroyed without running.
  ~BlockingPool();

  // Queues `job`; it runs on one of the pool's threads. Jobs start in the order they were queued.
  // `where` (blocking_quick or blocking_slow) says what to expect of the job's length; only the
  // moment at which threads are woken depends on it.
  void submit(Job job, Where where);

 private:
  struct Queued {
    Job job;
    Where where;
  };

  void run_thread();
  void run_watchdog();
  void stop();
  // Moves up to `count` idle threads to searching, first starting new ones (up to the limit) for
  // those the idle ones do not cover; returns how many must be notified.
  unsigned wake_locked(std::size_t count);
  // Starts one more thread, counted idle; false when it cannot be started.
  bool start_thread_locked();

  std::mutex mutex_;
  // Everything below is guarded by mutex_.
  std::condition_variable work_ready_;  // idle threads wait here for a wake-up
  std::condition_variable watch_;       // the watchdog waits here
  std::deque<Queued> queue_;
  unsigned idle_ = 0;           // threads waiting for a wake-up
  unsigned searching_ = 0;      // awake threads not running a job: they will look at the queue
  unsigned running_quick_ = 0;  // threads running a quick job: they will be back soon
  unsigned wakeups_ = 0;        // wake-ups given out and not yet taken by a thread
  std::uint64_t started_ = 0;   // jobs started so far: the watchdog's measure of progress
  bool watchdog_resting_ = false;  // the watchdog sleeps until the next submit
  bool stopping_ = false;

  std::size_t max_threads_;
  // Grows under mutex_ up to max_threads_ (room for all is reserved, so it never moves); stop()
  // joins them once stopping_ is set, when no more can start.
  std::vector<std::thread> threads_;
  std::thread watchdog_;
};

}  // namespace quorvet::server
