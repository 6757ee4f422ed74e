#pragma once
// An operating-system error number as the texts this program shows: in save failures, file
// failures, log complaints and start-up reports.

#include <span>
#include <string>
#include <string_view>

namespace quorvet {

// "Too many open files (os error 24)".
[[nodiscard]] std::string os_error_text(int code);
// The same text made in `buffer` without allocating, for a complaint made when memory may be what
// ran out; cut short to fit the buffer.
[[nodiscard]] std::string_view os_error_text(int code, std::span<char> buffer) noexcept;
// The same with its symbolic kind, for start-up reports:
// "{ code: 98, kind: EADDRINUSE, message: \"Address already in use\" }".
[[nodiscard]] std::string os_error_debug(int code);

}  // namespace quorvet
