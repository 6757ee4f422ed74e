// Start-up: the runtime, the log, the route table, the banner, the listener, then the accept loop
// for the rest of the process's life. There is no shutdown path: a signal ends the process, and
// every change was saved when it was made.

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "fatal.hpp"
#include "handlers.hpp"
#include "leak_check.hpp"
#include "log/log.hpp"
#include "model.hpp"
#include "platform/system.hpp"
#include "server/asio.hpp"
#include "server/blocking_pool.hpp"
#include "server/extract.hpp"
#include "server/listener.hpp"
#include "server/router.hpp"
#include "server/static_files.hpp"

namespace {

using namespace quorvet;
using server::MethodTable;
using server::PathParams;
using server::Plan;
using server::Request;
using server::Response;
using server::Run;

constexpr unsigned short kPort = 3030;
constexpr std::string_view kBanner = "Quorvet running at http://127.0.0.1:3030\n";
constexpr std::string_view kDataFile = "data.json";
constexpr std::string_view kStaticRoot = "static";
constexpr std::string_view kWorkersVariable = "QUORVET_WORKERS";
constexpr std::string_view kWorkerThreadName = "quorvet-worker";
constexpr int kFatalExitStatus = 101;
// Threads for blocking work: file reads of the static files and the changing handlers, which
// save. A slow disk holds one thread per call. While one save writes, the changes made on other
// threads gather behind it and the next write makes them all durable at once; a change that finds
// no free thread is not even made until one frees up. So one write covers at most about as many
// changes as there are threads: with 16, fifty clients creating at once got ~500 creations a
// second on this project's test machine, with 64 about 1,800. Idle threads cost little.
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
  (void)!::write(2, warning.data(), warning.size());
  return platform::processors_available();
}

// The asynchronous runtime: the main thread's context for the accept loop, one worker context
// run by N threads (each connection on a strand of it), and a pool for blocking file work.
class Runtime {
 public:
  explicit Runtime(unsigned workers)
      : blocking_(std::max(kMinBlockingThreads, kBlockingThreadsPerWorker * workers)),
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
  // Destroyed before workers_: jobs still queued hold the handlers of its connections.
  server::BlockingPool blocking_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// The route table: the entries API on two paths, and the static files for every other path.
// Registration order gives the allow values "GET,HEAD,POST" and "PUT,DELETE". Each handler gets
// its own copy of the store handle; extraction runs in the order of the handler's parameters and
// its first failure is the answer. The handlers that change the list save it, waiting on the disk,
// so they run on the pool for blocking work.
server::Router build_routes(const AppState& state) {
  server::Router router;
  router.route("/api/entries",
               MethodTable()
                   .on("GET", [state](Request&, const PathParams&) {
                     return Plan::respond(list_entries(state));
                   })
                   .on("POST", [state](Request& request, const PathParams&) {
                     return server::with_entry_body(request, Run::blocking, [state](Entry entry) {
                       return create_entry(state, std::move(entry));
                     });
                   }));
  router.route("/api/entries/:id",
               MethodTable()
                   .on("PUT", [state](Request& request, const PathParams& params) {
                     auto id = server::extract_entry_id(params.get("id").value_or(""));
                     if (!id) return Plan::respond(id.error().response());
                     return server::with_entry_body(request, Run::blocking,
                                                    [state, id = *id](Entry entry) {
                                                      return update_entry(id, state, std::move(entry));
                                                    });
                   })
                   .on("DELETE", [state](Request&, const PathParams& params) {
                     auto id = server::extract_entry_id(params.get("id").value_or(""));
                     if (!id) return Plan::respond(id.error().response());
                     return Plan::call([state, id = *id](Request&) { return delete_entry(id, state); },
                                       Run::blocking);
                   }));
  router.mount_static();
  return router;
}

// The banner goes straight to the descriptor, so it is out before the listener is bound.
// A closed standard output drops it silently; any other failure is fatal.
bool print_banner() {
  std::string_view rest = kBanner;
  while (!rest.empty()) {
    ssize_t n = ::write(1, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EBADF) return true;
    if (n <= 0) {
      report_fatal("failed printing to stdout: " + os_error_text(n < 0 ? errno : EIO),
                   __FILE__, __LINE__);
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main() {
  set_thread_name("main");
  install_leak_check_on_term();  // sanitizer builds only; before any other thread starts
  // A write to a connection the peer closed must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  server::raise_descriptor_limit();

  std::optional<Runtime> runtime;
  try {
    runtime.emplace(worker_count());
  } catch (const std::system_error& e) {
    fatal_exit_report("Failed building the Runtime: " + os_error_debug(e.code().value()),
                      std::source_location::current());
    return kFatalExitStatus;
  }

  log::init();
  const AppState state = AppState::load(std::string(kDataFile));
  const server::Router router = build_routes(state);
  const server::StaticFileService static_files{std::filesystem::path(kStaticRoot)};
  const server::Services services{router, static_files, runtime->blocking()};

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
                   server::accept_loop(*listener, runtime->workers(), services), asio::detached);
    runtime->main_context().run();
    runtime->main_context().restart();
  }
}
