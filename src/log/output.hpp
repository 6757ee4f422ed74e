#pragma once
// The log's output side, shared by the event macro (log.cpp) and the request-tracing layer
// (trace.cpp): the colour setting chosen at start-up, the span context entered on this thread, and
// the one path by which an event line reaches the console.

#include <string_view>

#include "log/format.hpp"

namespace quorvet::log::detail {

// Whether lines carry colour codes: off until init() sets it, fixed afterwards.
[[nodiscard]] Colours colours() noexcept;
void set_colours(Colours colours) noexcept;

// The rendered context of the span entered on this thread ("" when none is), which every event
// emitted on the thread carries.
[[nodiscard]] std::string_view span_context() noexcept;
// Enters `context` on this thread and returns the one it replaces, to be entered again on leaving.
// The text must outlive its time as the entered context.
std::string_view swap_span_context(std::string_view context) noexcept;

// Formats `event` with the current time in this thread's reused buffer and writes it to standard
// output. A line that cannot be formatted or written is dropped; nothing is thrown.
void write_event(const Event& event) noexcept;

// Prints one formatted line to `out_fd` through the console. Should writing it fail, the line is
// dropped and a complaint naming the error, followed by an empty line, goes to `err_fd`.
void write_log_line(int out_fd, int err_fd, std::string_view line) noexcept;

}  // namespace quorvet::log::detail
