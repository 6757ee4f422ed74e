/*
 * Turns an event into one line for the console, under a colour setting shared by all threads and a
 * span context kept per thread. write_event() builds the line and write_log_line() prints it, with
 * complain() handed along for the case that printing fails.
 */
#include "log/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "console.hpp"
#include "os_error.hpp"

namespace quorvet::log::detail {
namespace {

constexpr std::string_view kWriteComplaint = "Unable to write a log line to standard output: ";

std::atomic<Colours> g_colours{Colours::off};
thread_local std::string_view t_span_context;

}  // namespace

Colours colours() noexcept { return g_colours.load(std::memory_order_relaxed); }

void set_colours(Colours colours) noexcept { g_colours.store(colours, std::memory_order_relaxed); }

std::string_view span_context() noexcept { return t_span_context; }

std::string_view swap_span_context(std::string_view context) noexcept {
  return std::exchange(t_span_context, context);
}

void write_event(const Event& event) noexcept {
  // Clearing keeps the capacity, so later events on the thread seldom allocate.
  thread_local std::string line;
  try {
    line.clear();
    const auto now = time::utc_now();
    // When the clock gives no time, the event is still formatted, with an empty optional in its
    // place.
    append_event_line(line, colours(), now ? std::optional(*now) : std::nullopt, event);
  } catch (...) {
    return;  // no memory for the line: it is dropped
  }
  write_log_line(STDOUT_FILENO, STDERR_FILENO, line);
}

namespace {

// Built on the stack: the complaint must not need memory the failing line may have lacked.
void complain(int err_fd, int error) noexcept {
  char reason[192];
  char complaint[256];
  const std::string_view text = os_error_text(error, reason);
  std::size_t length = 0;
  for (std::string_view part : {kWriteComplaint, text, std::string_view("\n\n")}) {
    // Clamped so that no part can run past the array. A reason filling all 192 bytes still fits:
    // 47 + 192 + 2 = 241 of 256.
    const std::size_t n = std::min(part.size(), sizeof complaint - length);
    part.copy(complaint + length, n);
    length += n;
  }
  console::print(err_fd, std::string_view(complaint, length));
}

}  // namespace

void write_log_line(int out_fd, int err_fd, std::string_view line) noexcept {
  console::print(out_fd, line, console::OnFailure{&complain, err_fd});
}

}  // namespace quorvet::log::detail
