#include "os_error.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quorvet {
namespace {

// The system's message. strerror_r, not strerror: the texts are made on many threads at once.
// The GNU strerror_r returns the text, which is not always in `buffer`.
const char* system_message(int code, std::span<char> buffer) noexcept {
  return ::strerror_r(code, buffer.data(), buffer.size());
}

}  // namespace

std::string_view os_error_text(int code, std::span<char> buffer) noexcept {
  char message[128];
  const int length = std::snprintf(buffer.data(), buffer.size(), "%s (os error %d)",
                                   system_message(code, message), code);
  if (length < 0) return {};
  return {buffer.data(), std::min(static_cast<std::size_t>(length), buffer.size() - 1)};
}

std::string os_error_text(int code) {
  char buffer[256];
  return std::string(os_error_text(code, buffer));
}

std::string os_error_debug(int code) {
  char message[128];
  const char* kind = ::strerrorname_np(code);
  return "{ code: " + std::to_string(code) + ", kind: " + (kind ? kind : "unknown") +
         ", message: \"" + system_message(code, message) + "\" }";
}

}  // namespace quorvet
