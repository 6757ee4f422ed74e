#pragma once
// The listing's encoded bytes: every entry, latest `created_at` first, as the compact JSON text the
// listing answers with. Knows entries (entry.hpp); nothing of HTTP or of where entries are kept.

#include <span>
#include <string>

#include "entry.hpp"

namespace quorvet {

// The JSON array of `entries` sorted by `created_at`, latest first and stable for equal instants,
// each written as encode_entry() writes it. Sorts pointers, so the entries are neither copied nor
// moved; the text is sized from the first entries before it is written.
[[nodiscard]] std::string encode_listing(std::span<const Entry> entries);

}  // namespace quorvet
