#pragma once
// The console: every line this program prints on standard output or standard error leaves through
// here (the banner, the save lines, fatal reports, the log), so that lines from many threads never
// mix and one place decides how a console that is slow, full or gone is met.

#include <string_view>

namespace quorvet::console {

// Writes `text` (one or more whole lines) to `fd` (standard output or standard error; tests give a
// pipe) under the process-wide console lock, in one write unless the system takes it in parts.
// A reader that has gone away must not end the process: SIGPIPE is held off the calling thread
// for the write, and one it raised is taken back. Returns 0, or the errno of the failed write,
// in which case the rest of the text is dropped. Blocks while the console takes no more.
[[nodiscard]] int print(int fd, std::string_view text) noexcept;

}  // namespace quorvet::console
