#pragma once
// Fatal-error reports on standard error, and the thread names they carry.
//
// A report is two lines, written with one system call:
//   fatal error in thread 'main' at src/main.cpp:210:7:
//   <message>

#include <string>
#include <string_view>

namespace quorvet {

// Names the calling thread for reports (and for the system, cut to 15 bytes). Threads never
// named report as "<unnamed>".
void set_thread_name(std::string_view name);
[[nodiscard]] std::string_view thread_name() noexcept;

// Writes a report naming the calling thread and a source position. `file` may be a full path;
// it is shown from its "src/" directory on. A zero column is left out.
void report_fatal(std::string_view message, std::string_view file, unsigned line,
                  unsigned column = 0) noexcept;

// An operating-system error as text: "Too many open files (os error 24)".
[[nodiscard]] std::string os_error_text(int code);
// The same with its symbolic kind, for start-up reports:
// "{ code: 98, kind: EADDRINUSE, message: \"Address already in use\" }".
[[nodiscard]] std::string os_error_debug(int code);

}  // namespace quorvet
