#pragma once
// The listing's encoded bytes: every entry, latest `created_at` first, as the compact JSON text the
// listing answers with, and where those bytes are kept between answers. Knows entries (entry.hpp);
// nothing of HTTP or of where entries are kept.

#include <cstddef>
#include <cstdint>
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

// Listings of at least this many bytes are kept in a file.
inline constexpr std::size_t kListingFileMinBytes = std::size_t{64} << 10;

// The listing's bytes as kept for the answers to come. A large listing moves into a file, so that
// answers hand it to the socket from there (sendfile) instead of copying it through this process:
// an unnamed file on the data's own file system where it can hold one, since the kernel sends a
// disk file's cached pages in far fewer steps than a memory file's; else a sealed memory file;
// else, like a small listing, it stays in a string. Never changes once made.
class ListingBytes {
 public:
  // Where the bytes are kept.
  enum class Place : std::uint8_t {
    text,         // in memory, text()
    disk_file,    // file(): unnamed, on a file system, so its pages could in time leave the cache
    memory_file,  // file(): a sealed memory file, whose pages never leave memory
  };

  // Keeps `text`: in a memory file when it is large and one can be made, else as it is.
  [[nodiscard]] static std::shared_ptr<const ListingBytes> keep(std::string text);
  // keep(encode_listing(entries)) to the same bytes, without the whole text in memory at once: a
  // large listing goes into its file piece by piece as it is encoded. The file is an unnamed one
  // in `directory` when it can be made there (and written in full), else a memory file.
  [[nodiscard]] static std::shared_ptr<const ListingBytes> encode(std::span<const Entry> entries,
                                                                 const std::string& directory);

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] Place place() const noexcept { return place_; }
  // The bytes when kept in memory; null when they are in a file.
  [[nodiscard]] const std::shared_ptr<const std::string>& text() const noexcept { return text_; }
  // The file holding the bytes from its start, or -1. Nothing ever writes to it again.
  [[nodiscard]] int file() const noexcept { return file_.get(); }

  // The bytes wherever they are kept, copied into a string (for answers that cannot take the file,
  // and for checks), or the errno of a failed read of the file.
  [[nodiscard]] std::expected<std::string, int> copy() const;

 private:
  [[nodiscard]] static std::shared_ptr<const ListingBytes> in_memory(std::string text);
  // The first `size` bytes of `file`, filled and closed to changes, kept at `place`.
  [[nodiscard]] static std::shared_ptr<const ListingBytes> in_file(UniqueFd file, Place place, std::size_t size);

  std::shared_ptr<const std::string> text_;
  UniqueFd file_;
  std::size_t size_ = 0;
  Place place_ = Place::text;
};

}  // namespace quorvet
