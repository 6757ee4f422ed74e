#include "console.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "fd.hpp"

namespace quorvet::console {
namespace {

std::mutex g_console_lock;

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

}  // namespace

int print(int fd, std::string_view text) noexcept {
  PipeSignalHold hold;
  std::lock_guard guard(g_console_lock);
  const int error = write_all(fd, text);
  hold.broken_pipe = error == EPIPE;
  return error;
}

}  // namespace quorvet::console
