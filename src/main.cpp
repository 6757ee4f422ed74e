// Start-up: the runtime, the log, the route table, the banner, the listener, then the accept loop
// for the rest of the process's life. There is no shutdown path: a signal ends the process, and
// every change was saved when it was made.

#include <sched.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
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
#include "leak_check.hpp"
#include "log/log.hpp"
#include "server/listener.hpp"
#include "server/router.hpp"
#include "server/static_files.hpp"

namespace {

namespace asio = boost::asio;
using namespace quorvet;
using server::MethodTable;
using server::PathParams;
using server::Plan;
using server::Request;
using server::Response;

constexpr unsigned short kPort = 3030;
constexpr std::string_view kBanner = "Quorvet running at http://127.0.0.1:3030\n";
constexpr std::string_view kStaticRoot = "static";
constexpr std::string_view kWorkersVariable = "QUORVET_WORKERS";
constexpr std::string_view kWorkerThreadName = "quorvet-worker";
constexpr int kFatalExitStatus = 101;

void fatal_exit_report(std::string_view message, std::source_location at) {
  report_fatal(message, at.file_name(), at.line(), at.column());
}

// The processors this process may run on; 1 if that cannot be learnt.
unsigned processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

// The worker count: QUORVET_WORKERS when it holds a positive integer, else one per processor.
unsigned worker_count() {
  const char* value = std::getenv(std::string(kWorkersVariable).c_str());
  if (value == nullptr) return processors_available();
  std::string_view text = value;
  unsigned count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec == std::errc() && end == text.data() + text.size() && count > 0) return count;
  std::string warning = "warning: ";
  warning.append(kWorkersVariable).append(" must be a positive integer, ignoring \"");
  warning.append(text).append("\"\n");
  (void)!::write(2, warning.data(), warning.size());
  return processors_available();
}

// The asynchronous runtime: the main thread's context for the accept loop, one worker context
// run by N threads (each connection on a strand of it), and a pool for blocking file work.
class Runtime {
 public:
  explicit Runtime(unsigned workers)
      // File-system calls may block on a slow disk; a few threads per worker keep one slow read
      // from holding up the others.
      : blocking_(std::max(4u, 2 * workers)), guard_(asio::make_work_guard(workers_)) {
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
  asio::thread_pool& blocking() { return blocking_; }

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
    blocking_.stop();
    blocking_.join();
  }

  asio::io_context main_{1};
  asio::io_context workers_;
  asio::thread_pool blocking_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Stand-ins for the entries API until its handlers land; they keep every row of the table
// (HEAD, 405, body reading) reachable. GET lists nothing, POST and PUT echo the body they read,
// DELETE answers 204.
Plan list_entries(Request&, const PathParams&) {
  return Plan::respond(Response(200, "application/json", "[]"));
}
Plan echo_body(Request&, const PathParams&) {
  return Plan::read_body([](Request& request) -> server::HandlerResult {
    return Response(200, "application/json", std::move(request.body));
  });
}
Plan delete_entry(Request&, const PathParams&) { return Plan::respond(Response(204)); }

// The route table: the entries API on two paths, and the static files for every other path.
// Registration order gives the allow values "GET,HEAD,POST" and "PUT,DELETE".
server::Router build_routes() {
  server::Router router;
  router.route("/api/entries", MethodTable().on("GET", list_entries).on("POST", echo_body));
  router.route("/api/entries/:id", MethodTable().on("PUT", echo_body).on("DELETE", delete_entry));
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
  // The entry store joins here: AppState::new("data.json"), handed to the route table.
  const server::Router router = build_routes();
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
