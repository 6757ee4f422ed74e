#pragma once
// Fatal-error reports on standard error.
//
// A report is two lines, written with one system call:
//   fatal error in thread 'main' at src/main.cpp:210:7:
//   <message>

#include <string_view>

namespace quorvet {

// Writes a report naming the calling thread (see thread_name.hpp) and a source position. `file`
// may be a full path; it is shown from its "src/" directory on. A zero column is left out.
void report_fatal(std::string_view message, std::string_view file, unsigned line,
                  unsigned column = 0) noexcept;

}  // namespace quorvet
