#include "log/log.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string>

#include "console.hpp"
#include "fatal.hpp"
#include "log/filter.hpp"
#include "log/output.hpp"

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

// What init() installs. Written once before any worker thread exists, read-only afterwards.
std::optional<Filter> g_filter;
std::atomic<const Filter*> g_installed{nullptr};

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
  if (!setup.warning.empty()) console::print(STDERR_FILENO, setup.warning);

  const auto no_color = environment("NO_COLOR");
  detail::set_colours(no_color && !no_color->empty() ? Colours::off : Colours::on);
  g_filter.emplace(std::move(setup.filter));
  g_installed.store(&*g_filter, std::memory_order_release);
  const auto most_verbose = g_filter->most_verbose();
  detail::g_most_verbose.store(
      most_verbose ? static_cast<std::uint8_t>(*most_verbose) : detail::kNothingEnabled,
      std::memory_order_release);
}

bool Site::enabled(std::span<const Field> fields, bool is_span) const noexcept {
  std::uint8_t decision = decision_.load(std::memory_order_relaxed);
  if (decision == kUndecided) {
    const Filter* installed = g_installed.load(std::memory_order_acquire);
    if (installed == nullptr) return false;  // before init() nothing is logged
    decision = installed->enabled(level_, target_, fields, is_span) ? kEnabled : kDisabled;
    decision_.store(decision, std::memory_order_relaxed);
  }
  return decision == kEnabled;
}

void emit(const Site& site, std::string_view message, std::span<const Field> fields) noexcept {
  detail::write_event({site.level(), site.target(), detail::span_context(), message, fields});
}


}  // namespace quorvet::log
