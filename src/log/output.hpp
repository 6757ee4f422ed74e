#pragma once
// The log's output side, shared by the event macro and the request-tracing layer: the colour
// setting chosen at start-up and the one path by which a line reaches standard output.

#include <string_view>

#include "log/format.hpp"

namespace quorvet::log::detail {

// Whether lines carry colour codes; fixed by init().
[[nodiscard]] Colours colours() noexcept;

// Formats `event` with the current time in this thread's reused buffer and writes it to standard
// output. A line that cannot be formatted or written is dropped; nothing is thrown.
void write_event(const Event& event) noexcept;

// Writes `line` to `out_fd` under the process-wide output lock, in one write unless the system
// takes it in parts. On failure the line is dropped and a complaint naming the error, followed by
// an empty line, goes to `err_fd`. Returns whether the whole line was written.
bool write_line(int out_fd, int err_fd, std::string_view line) noexcept;

}  // namespace quorvet::log::detail
