/*
 * Formats the report as one string, its source path shortened first, and prints it with a single
 * call.
 */
#include "fatal.hpp"

#include <unistd.h>

#include <string>

#include "console.hpp"
#include "thread_name.hpp"

namespace quorvet {
namespace {

std::string_view source_relative(std::string_view file) noexcept {
  if (file.starts_with("src/")) return file;
  // The last match wins: "/a/src/b/src/c.cpp" gives "src/c.cpp".
  auto at = file.rfind("/src/");
  return at == std::string_view::npos ? file : file.substr(at + 1);
}

}  // namespace

void report_fatal(std::string_view message, std::string_view file, unsigned line,
                  unsigned column) noexcept {
  // Building the string may throw, and an exception leaving a noexcept function would terminate
  // the process.
  try {
    std::string report = "fatal error in thread '";
    report.append(thread_name()).append("' at ").append(source_relative(file));
    report.append(":").append(std::to_string(line));
    if (column != 0) report.append(":").append(std::to_string(column));
    report.append(":\n").append(message).append("\n");
    console::print(STDERR_FILENO, report);  // a report that cannot be written is lost
  } catch (...) {
  }
}

}  // namespace quorvet
