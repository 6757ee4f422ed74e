#include "leak_check.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QUORVET_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVET_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef QUORVET_ADDRESS_SANITIZER
#include <pthread.h>
#include <sanitizer/lsan_interface.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "console.hpp"
#include "thread_name.hpp"
#endif

namespace quorvet {

#ifdef QUORVET_ADDRESS_SANITIZER
// The check runs on a thread of its own rather than in a signal handler: it stops the world and
// allocates, which a handler interrupting malloc could deadlock on.
void install_leak_check_on_term() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  std::thread([term] {
    set_thread_name("leak-check");
    int signal = 0;
    while (sigwait(&term, &signal) != 0) {
    }
    (void)console::flush(console::kFlushWait);  // the lines already printed go out first
    const int leaks = __lsan_do_recoverable_leak_check();
    std::_Exit(leaks != 0 ? kLeakExitStatus : 0);
  }).detach();
}
#else
void install_leak_check_on_term() {}
#endif

}  // namespace quorvet
