#include "fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvet {
namespace {

thread_local std::string t_thread_name;

std::string_view source_relative(std::string_view file) noexcept {
  if (file.starts_with("src/")) return file;
  auto at = file.rfind("/src/");
  return at == std::string_view::npos ? file : file.substr(at + 1);
}

}  // namespace

void set_thread_name(std::string_view name) {
  t_thread_name.assign(name);
  std::string system_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), system_name.c_str());
}

std::string_view thread_name() noexcept {
  return t_thread_name.empty() ? std::string_view("<unnamed>") : t_thread_name;
}

void report_fatal(std::string_view message, std::string_view file, unsigned line,
                  unsigned column) noexcept {
  try {
    std::string report = "fatal error in thread '";
    report.append(thread_name()).append("' at ").append(source_relative(file));
    report.append(":").append(std::to_string(line));
    if (column != 0) report.append(":").append(std::to_string(column));
    report.append(":\n").append(message).append("\n");
    std::string_view rest = report;
    while (!rest.empty()) {
      ssize_t n = ::write(2, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  } catch (...) {
  }
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_debug(int code) {
  const char* kind = strerrorname_np(code);
  return "{ code: " + std::to_string(code) + ", kind: " + (kind ? kind : "unknown") +
         ", message: \"" + std::strerror(code) + "\" }";
}

}  // namespace quorvet
