#pragma once
// The guard against DNS rebinding. The server listens on 127.0.0.1 only, yet a web page the user
// visits can point a name of its own at 127.0.0.1 and make the browser send requests here that
// carry that name in their `host` field. Such requests are refused before routing; requests that
// name this machine's loopback, and requests without a `host` field (HTTP/1.0), are served.

#include <string_view>

#include "server/message.hpp"

namespace quorvet::server {

// The body of the refusal.
inline constexpr std::string_view kHostNotServedText =
    "Host not served: only 127.0.0.1, localhost and [::1] reach this server.";

// True when a `host` field value is host[:port] with host one of "127.0.0.1", "localhost" or
// "[::1]" (ASCII case ignored) and port any run of digits, possibly empty. Anything else (another
// name or address, an unbracketed IPv6 address, a port with a non-digit, an empty value) is false.
[[nodiscard]] bool is_served_host(std::string_view host_value) noexcept;

// True when the request has no `host` field, or when every `host` field it has is served.
[[nodiscard]] bool request_host_served(const Request& request) noexcept;

// The refusal: 403, "text/plain; charset=utf-8", kHostNotServedText.
[[nodiscard]] Response host_not_served();

}  // namespace quorvet::server
