#include "console.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "fd.hpp"
#include "thread_name.hpp"

namespace quorvet::console {
namespace {

// Holds SIGPIPE off the calling thread while it lives; a SIGPIPE raised meanwhile (and not
// already pending before) is taken back when `broken_pipe` says the write raised one.
class PipeSignalHold {
 public:
  PipeSignalHold() noexcept {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  PipeSignalHold(const PipeSignalHold&) = delete;
  PipeSignalHold& operator=(const PipeSignalHold&) = delete;
  ~PipeSignalHold() {
    if (broken_pipe && !was_pending_) {
      const struct timespec no_wait{};
      (void)::sigtimedwait(&pipe_signal_, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  bool broken_pipe = false;

 private:
  sigset_t pipe_signal_;
  sigset_t previous_;
  bool was_pending_ = false;
};

struct State {
  std::mutex write_lock;  // one text at a time reaches the descriptors
  std::mutex mutex;       // guards the members below
  std::condition_variable wake;  // a line was queued
  std::condition_variable idle;  // the queue emptied
  LineQueue queue{kQueueBytes};
  bool writing = false;  // the console's thread is writing a line it took from the queue
};

// Never destroyed: the console's thread may still be writing while the process exits.
State& state() noexcept {
  alignas(State) static unsigned char storage[sizeof(State)];
  static State* const instance = new (storage) State;
  return *instance;
}

// Whether print() queues: start() ran in this process and its thread runs.
std::atomic<bool> g_queued{false};
thread_local bool t_on_console_thread = false;

int write_now(int fd, std::string_view text) noexcept {
  PipeSignalHold hold;
  std::lock_guard guard(state().write_lock);
  const int error = write_all(fd, text);
  hold.broken_pipe = error == EPIPE;
  return error;
}

void write_reporting(int fd, std::string_view text, OnFailure on_failure) noexcept {
  const int error = write_now(fd, text);
  if (error != 0 && on_failure.report != nullptr) on_failure.report(on_failure.context, error);
}

void run() noexcept {
  t_on_console_thread = true;
  try {
    set_thread_name("console");
  } catch (...) {
  }
  State& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return !s.queue.empty(); });
    std::optional<LineQueue::Line> line = s.queue.pop();
    s.writing = true;
    lock.unlock();
    // Unlocked: the write may wait for the console, and a failure report prints.
    write_reporting(line->fd, line->text, line->on_failure);
    line.reset();
    lock.lock();
    s.writing = false;
    if (s.queue.empty()) s.idle.notify_all();
  }
}

// The child of a fork() has no console thread, and the parent's may have held the write lock as
// the child was made: the child writes at once, under a lock of its own.
void after_fork_in_child() noexcept {
  g_queued.store(false, std::memory_order_relaxed);
  new (&state().write_lock) std::mutex;
}

void flush_at_exit() noexcept { (void)flush(kFlushWait); }

}  // namespace

void start() noexcept {
  if (g_queued.load(std::memory_order_acquire)) return;
  (void)state();
  try {
    std::thread(run).detach();
  } catch (...) {
    return;
  }
  (void)::pthread_atfork(nullptr, nullptr, &after_fork_in_child);
  (void)std::atexit(&flush_at_exit);
  g_queued.store(true, std::memory_order_release);
}

void print(int fd, std::string_view text, OnFailure on_failure) noexcept {
  if (!g_queued.load(std::memory_order_acquire)) {
    write_reporting(fd, text, on_failure);
    return;
  }
  State& s = state();
  {
    std::lock_guard guard(s.mutex);
    (void)s.queue.push(fd, text, on_failure);  // a dropped line leaves its count in the queue
  }
  s.wake.notify_one();
}

int print_now(int fd, std::string_view text) noexcept {
  (void)flush(kFlushWait);
  return write_now(fd, text);
}

bool flush(std::chrono::milliseconds wait) noexcept {
  if (!g_queued.load(std::memory_order_acquire)) return true;
  if (t_on_console_thread) return false;
  State& s = state();
  std::unique_lock lock(s.mutex);
  return s.idle.wait_for(lock, wait, [&] { return s.queue.empty() && !s.writing; });
}

}  // namespace quorvet::console
