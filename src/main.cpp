// Start-up: the runtime, the log, the route table, the banner, the listener, then the accept loop
// for the rest of the process's life. There is no shutdown path: a signal ends the process, and
// every change was saved when it was made.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "console.hpp"
#include "fatal.hpp"
#include "leak_check.hpp"
#include "log/log.hpp"
#include "model.hpp"
#include "os_error.hpp"
#include "platform/system.hpp"
#include "routes.hpp"
#include "server/asio.hpp"
#include "server/blocking_pool.hpp"
#include "server/listener.hpp"
#include "server/static_files.hpp"
#include "thread_name.hpp"

namespace {

using namespace quorvet;

constexpr unsigned short kPort = 3030;
constexpr std::string_view kBanner = "Quorvet running at http://127.0.0.1:3030\n";
constexpr std::string_view kDataFile = "data.json";
constexpr std::string_view kStaticRoot = "static";
constexpr std::string_view kWorkersVariable = "QUORVET_WORKERS";
constexpr std::string_view kWorkerThreadName = "quorvet-worker";
constexpr int kFatalExitStatus = 101;
constexpr std::string_view kLoadOutOfMemory = "out of memory while loading data.json; it is left as it was";
// Threads for blocking work: file reads of the static files and the changing handlers, which
// save. A slow disk holds one thread per call. While one save writes, the changes made on other
// threads gather behind it and the next write makes them all durable at once; a change that finds
// no free thread is not even made until one frees up. So one write covers at most about as many
// changes as there are threads: with 16, fifty clients creating at once got ~500 creations a
// second on this project's test machine, with 64 about 1,800. The pool starts its threads as
// the work calls for them, so its size costs nothing at start-up.
constexpr unsigned kMinBlockingThreads = 64;
constexpr unsigned kBlockingThreadsPerWorker = 4;

void fatal_exit_report(std::string_view message, std::source_location at) {
  report_fatal(message, at.file_name(), at.line(), at.column());
}

// The worker count: QUORVET_WORKERS when it holds a positive integer, else one per processor.
unsigned worker_count() {
  const char* value = std::getenv(std::string(kWorkersVariable).c_str());
  if (value == nullptr) return platform::processors_available();
  std::string_view text = value;
  unsigned count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec == std::errc() && end == text.data() + text.size() && count > 0) return count;
  std::string warning = "warning: ";
  warning.append(kWorkersVariable).append(" must be a positive integer, ignoring \"");
  warning.append(text).append("\"\n");
  console::print(STDERR_FILENO, warning);
  return platform::processors_available();
}

// The asynchronous runtime: the main thread's context for the accept loop, one worker context
// run by N threads (each connection on a strand of it when N > 1), and a pool for blocking file
// work.
class Runtime {
 public:
  explicit Runtime(unsigned workers)
      : workers_(workers == 1 ? 1 : ASIO_CONCURRENCY_HINT_DEFAULT),
        worker_threads_(workers == 1 ? server::WorkerThreads::one : server::WorkerThreads::many),
        blocking_(std::max(kMinBlockingThreads, kBlockingThreadsPerWorker * workers)),
        guard_(asio::make_work_guard(workers_)) {
    threads_.reserve(workers);
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run_worker(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { stop(); }

  asio::io_context& main_context() { return main_; }
  asio::io_context& workers() { return workers_; }
  server::WorkerThreads worker_threads() const { return worker_threads_; }
  server::BlockingPool& blocking() { return blocking_; }

 private:
  void run_worker() {
    set_thread_name(kWorkerThreadName);
    // Connection tasks catch their own failures; anything that still escapes ends only the
    // handler that raised it.
    for (;;) {
      try {
        workers_.run();
        return;
      } catch (...) {
      }
    }
  }

  void stop() {
    guard_.reset();
    workers_.stop();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

  asio::io_context main_{1};
  asio::io_context workers_;
  server::WorkerThreads worker_threads_;
  // Destroyed before workers_: jobs still queued hold the handlers of its connections.
  server::BlockingPool blocking_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Opens /dev/null on every standard stream that was closed when the program was started. Its
// number would otherwise be handed out again, to a connection or to a data file being saved, and
// the console lines meant for the stream would be written into that. Lines for such a stream are
// dropped, as they would be for the closed one.
void open_closed_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Takes the lowest free number, which is `fd`: those below it are open by now.
    (void)::open("/dev/null", O_RDWR);
  }
}

// The banner is out before the listener is bound. A closed standard output drops it silently; any
// other failure is fatal.
bool print_banner() {
  const int error = console::print_now(STDOUT_FILENO, kBanner);
  if (error == 0 || error == EBADF) return true;
  report_fatal("failed printing to stdout: " + os_error_text(error), __FILE__, __LINE__);
  return false;
}

}  // namespace

int main() {
  // Before anything else is opened, so that nothing can take a standard stream's number.
  open_closed_standard_streams();
  set_thread_name("main");
  platform::return_large_blocks_to_system();
  install_leak_check_on_term();  // sanitizer builds only; before any other thread starts
  // A write to a connection the peer closed must fail with an error, not end the process. So must
  // a write that would take a file past the process's file size limit (a save, a listing's file, a
  // console redirected to a file): it fails with EFBIG, and a save reports it as it reports a full
  // disk.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  server::raise_descriptor_limit();
  // From here on no line waits for the console (see console.hpp).
  console::start();

  // Outlives the runtime, whose connections take from it.
  server::BufferBudget budget(server::kBufferBudgetBytes);
  std::optional<Runtime> runtime;
  try {
    runtime.emplace(worker_count());
  } catch (const std::system_error& e) {
    fatal_exit_report("Failed building the Runtime: " + os_error_debug(e.code().value()),
                      std::source_location::current());
    return kFatalExitStatus;
  }

  log::init();
  // Too little memory to hold the list is no reason to start with an empty one: the first change
  // would write that over the file.
  std::optional<AppState> loaded;
  try {
    loaded.emplace(AppState::load(std::string(kDataFile)));
  } catch (const std::bad_alloc&) {
    fatal_exit_report(kLoadOutOfMemory, std::source_location::current());
    return kFatalExitStatus;
  }
  const AppState state = std::move(*loaded);
  // The first listing of a large list costs as much as a good part of the load; made now, on a
  // pool thread, it is ready by the time a browser asks, or well on its way.
  runtime->blocking().submit([state] { state.prepare_listing(); }, server::Where::blocking_slow);
  const server::StaticFileService static_files{std::filesystem::path(kStaticRoot)};
  const server::Router router = route_table(server_endpoints(state, static_files));
  const server::Services services{router, runtime->blocking(), budget};

  if (!print_banner()) return kFatalExitStatus;

  auto listener = server::open_listener(runtime->main_context(), kPort);
  if (!listener) {
    fatal_exit_report("error binding to 127.0.0.1:3030: " + os_error_debug(listener.error()),
                      std::source_location::current());
    return kFatalExitStatus;  // the runtime's threads are stopped and joined on the way out
  }

  // The accept loop never returns; should it ever be ended by an exception, it starts again.
  for (;;) {
    asio::co_spawn(runtime->main_context(),
                   server::accept_loop(*listener, runtime->workers(), runtime->worker_threads(),
                                       services),
                   asio::detached);
    runtime->main_context().run();
    runtime->main_context().restart();
  }
}
