#pragma once
// The console: every line this program prints on standard output or standard error leaves through
// here (the banner, the save lines, fatal reports, the log), so that lines from many threads never
// mix and one place decides how a console that is slow, full or gone is met.
//
// Once start() has run, lines are queued and written by a thread of the console's own, so that a
// console nobody reads (a pipe nobody drains, a paused terminal) never holds up a request: while
// the queue is full, whole lines are dropped, and in their place one line says how many
// ("Console lines dropped while the console was not reading: <N>"). Before start(), and in a
// child made by fork() (which has no console thread), lines are written at once by the caller.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "console_queue.hpp"

namespace quorvet::console {

// At most this many bytes of text wait for the console.
inline constexpr std::size_t kQueueBytes = 256u << 10;
// How long an ending process, or print_now(), waits for the queued lines to be written.
inline constexpr auto kFlushWait = std::chrono::seconds(2);

// Starts the console's thread; from then on print() queues. The process's normal exit waits (at
// most kFlushWait) for the queued lines. Call once, early in main. Should the thread not start,
// lines go on being written at once.
void start() noexcept;

// Prints `text` (one or more whole lines) to `fd` (standard output or standard error; tests give a
// pipe), after the lines printed before it. Queued once start() has run, so it never waits for
// the console then; written at once otherwise. A reader that has gone away must not end the
// process: SIGPIPE is held off the writing thread for the write, and one it raised is taken back.
// When the write fails, `on_failure` is told the errno (a line dropped from a full queue is
// counted instead).
void print(int fd, std::string_view text, OnFailure on_failure = {}) noexcept;

// Writes `text` to `fd` now, on the calling thread, after the queued lines (waiting for them at
// most kFlushWait), and returns 0 or the errno of the failed write (the rest of the text is then
// dropped). Waits while the console takes no more: for start-up lines that must be out before the
// program goes on.
[[nodiscard]] int print_now(int fd, std::string_view text) noexcept;

// Waits until every queued line is written, or `wait` has passed; returns whether they were.
// Returns false at once on the console's own thread.
bool flush(std::chrono::milliseconds wait) noexcept;

}  // namespace quorvet::console
