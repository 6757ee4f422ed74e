#pragma once
// Percent-decoding of request-target text, as the static path mapping and the entry identifier
// read it.

#include <string>
#include <string_view>

namespace quorvet::server {

// Replaces each "%" followed by two hexadecimal digits with that byte; every other byte, a stray
// "%" included, is kept as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace quorvet::server
