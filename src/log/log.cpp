#include "log/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>

#include "fatal.hpp"
#include "log/filter.hpp"
#include "log/output.hpp"
#include "log/trace.hpp"

namespace quorvet::log {

namespace detail {
constinit std::atomic<std::uint8_t> g_most_verbose{kNothingEnabled};
}  // namespace detail

namespace {

// Site::decision_ values.
constexpr std::uint8_t kUndecided = 0;
constexpr std::uint8_t kDisabled = 1;
constexpr std::uint8_t kEnabled = 2;

constexpr int kFatalExitStatus = 101;
constexpr std::string_view kSecondInstall = "Unable to install global subscriber";
constexpr std::string_view kWriteComplaint = "Unable to write a log line to standard output: ";

// What init() installs. Written once before any worker thread exists, read-only afterwards.
struct Installed {
  Filter filter;
  Colours colours = Colours::on;
};
std::optional<Installed> g_state;
std::atomic<const Installed*> g_installed{nullptr};

std::mutex g_output_lock;  // one line at a time on standard output

// Start-up cannot go on: report like every other start-up failure and exit with status 101.
[[noreturn]] void fail_start_up(std::string_view message,
                                std::source_location where = std::source_location::current()) {
  report_fatal(message, where.file_name(), where.line(), where.column());
  std::exit(kFatalExitStatus);
}

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

void init() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) fail_start_up(kSecondInstall);

  // A closed standard output must show up as a failed write (and a dropped line), not end the
  // process by a signal.
  std::signal(SIGPIPE, SIG_IGN);

  FilterSetup setup = read_filter(environment(std::string(kFilterVariable).c_str()));
  if (!setup.warning.empty()) detail::write_line(STDERR_FILENO, STDERR_FILENO, setup.warning);

  const auto no_color = environment("NO_COLOR");
  g_state.emplace(std::move(setup.filter), no_color && !no_color->empty() ? Colours::off : Colours::on);
  g_installed.store(&*g_state, std::memory_order_release);
  const auto most_verbose = g_state->filter.most_verbose();
  detail::g_most_verbose.store(
      most_verbose ? static_cast<std::uint8_t>(*most_verbose) : detail::kNothingEnabled,
      std::memory_order_release);
}

bool Site::enabled(std::span<const Field> fields, bool is_span) const noexcept {
  std::uint8_t decision = decision_.load(std::memory_order_relaxed);
  if (decision == kUndecided) {
    const Installed* installed = g_installed.load(std::memory_order_acquire);
    if (installed == nullptr) return false;  // before init() nothing is logged
    decision = installed->filter.enabled(level_, target_, fields, is_span) ? kEnabled : kDisabled;
    decision_.store(decision, std::memory_order_relaxed);
  }
  return decision == kEnabled;
}

void emit(const Site& site, std::string_view message, std::span<const Field> fields) noexcept {
  const RequestTrace* span = current_span();
  detail::write_event({site.level(), site.target(), span ? span->span_text() : std::string_view(),
                       message, fields});
}

namespace detail {

Colours colours() noexcept {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  return installed ? installed->colours : Colours::off;
}

void write_event(const Event& event) noexcept {
  thread_local std::string line;
  try {
    line.clear();
    const auto now = chrono::utc_now();
    append_event_line(line, colours(), now ? std::optional(*now) : std::nullopt, event);
  } catch (...) {
    return;  // no memory for the line: it is dropped
  }
  write_line(STDOUT_FILENO, STDERR_FILENO, line);
}

bool write_line(int out_fd, int err_fd, std::string_view line) noexcept {
  int error = 0;
  {
    std::lock_guard guard(g_output_lock);
    while (!line.empty()) {
      const ssize_t written = ::write(out_fd, line.data(), line.size());
      if (written > 0) {
        line.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        error = written < 0 ? errno : EIO;
        break;
      }
    }
  }
  if (error == 0) return true;

  // Built on the stack: the complaint must not need memory the failing line may have lacked.
  char complaint[256];
  char reason[128];
  const char* text = ::strerror_r(error, reason, sizeof reason);
  const int length = std::snprintf(complaint, sizeof complaint, "%.*s%s (os error %d)\n\n",
                                   static_cast<int>(kWriteComplaint.size()), kWriteComplaint.data(),
                                   text, error);
  if (length > 0) {
    (void)!::write(err_fd, complaint, std::min(static_cast<std::size_t>(length), sizeof complaint - 1));
  }
  return false;
}

}  // namespace detail

}  // namespace quorvet::log
