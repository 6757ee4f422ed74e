#pragma once
// The listing's encoded bytes: every entry, latest `created_at` first, as the compact JSON text the
// listing answers with, and where those bytes are kept between answers. Knows entries (entry.hpp);
// nothing of HTTP or of where entries are kept.

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "entry.hpp"
#include "fd.hpp"

namespace quorvet {

// The JSON array of `entries` sorted by `created_at`, latest first and stable for equal instants,
// each written as encode_entry() writes it. Sorts small keys, so the entries are neither copied nor
// moved; the text is sized from the first entries before it is written.
[[nodiscard]] std::string encode_listing(std::span<const Entry> entries);

// Listings of at least this many bytes are kept in a memory file.
inline constexpr std::size_t kListingFileMinBytes = std::size_t{64} << 10;

// The listing's bytes as kept for the answers to come. A large listing moves into a sealed memory
// file where the system has them, so that answers hand it to the socket from there (sendfile)
// instead of copying it through this process; a small one, or any where memory files are
// missing or fail, stays in a string. Never changes once made.
class ListingBytes {
 public:
  // Keeps `text`: in a memory file when it is large and one can be made, else as it is.
  [[nodiscard]] static std::shared_ptr<const ListingBytes> keep(std::string text);
  // keep(encode_listing(entries)) to the same bytes, without the whole text in memory at once: a
  // large listing goes into its memory file piece by piece as it is encoded.
  [[nodiscard]] static std::shared_ptr<const ListingBytes> encode(std::span<const Entry> entries);

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // The bytes when kept in memory; null when they are in the memory file.
  [[nodiscard]] const std::shared_ptr<const std::string>& text() const noexcept { return text_; }
  // The sealed memory file holding the bytes from its start, or -1.
  [[nodiscard]] int file() const noexcept { return file_.get(); }

  // The bytes wherever they are kept, copied into a string (for answers that cannot take the file,
  // and for checks), or the errno of a failed read of the file.
  [[nodiscard]] std::expected<std::string, int> copy() const;

 private:
  std::shared_ptr<const std::string> text_;
  UniqueFd file_;
  std::size_t size_ = 0;
};

}  // namespace quorvet
