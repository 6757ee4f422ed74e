#include "server/host_check.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace quorvet::server {

namespace {

// The loopback names, each as it appears before the optional ":port".
constexpr std::array<std::string_view, 3> kServedHosts{"127.0.0.1", "localhost", "[::1]"};

// Splits host[:port]. An IP literal runs to its "]"; a name or IPv4 address runs to the first
// ":". False when the text after the host is neither empty nor ":" followed by digits only.
bool split_host(std::string_view value, std::string_view& host) noexcept {
  std::size_t host_end;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string_view::npos) return false;
    host_end = close + 1;
  } else {
    host_end = std::min(value.find(':'), value.size());
  }
  host = value.substr(0, host_end);
  std::string_view rest = value.substr(host_end);
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_served_host(std::string_view host_value) noexcept {
  std::string_view host;
  if (!split_host(host_value, host)) return false;
  return std::any_of(kServedHosts.begin(), kServedHosts.end(),
                     [host](std::string_view served) { return iequals(host, served); });
}

bool request_host_served(const Request& request) noexcept {
  // Every `host` field counts: a second one naming another host is refused as well.
  return std::all_of(request.headers.begin(), request.headers.end(), [](const Header& h) {
    return !iequals(h.name, "host") || is_served_host(h.value);
  });
}

Response host_not_served() {
  return Response(403, std::string(kPlainText), std::string(kHostNotServedText));
}

}  // namespace quorvet::server
