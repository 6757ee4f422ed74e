#pragma once
// The response head on the wire: status line, the response's own fields (names lower case, as
// stored), then the framing and connection fields the server owns. Pure code over bytes.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "server/message.hpp"

namespace quorvet::server::http1 {

enum class Persistence : std::uint8_t { keep_alive, close };

// Appends the head of `response` for a request of `version`. Framing is the writer's alone: the
// content-length is the response's content_length() (none when that is empty), and a
// content-length among the response's own fields is never written. A `date` field is added when
// the response has none. The body is not written.
void append_response_head(std::string& out, const Response& response, HttpVersion version,
                          Persistence persistence);

// The current time in IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT"), formatted at most once
// per second per thread. The view stays valid until the next call on the same thread.
[[nodiscard]] std::string_view http_date_now();

}  // namespace quorvet::server::http1
