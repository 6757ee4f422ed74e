#include "listing.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.hpp"

namespace quorvet {
namespace {

// Entries written before the text's final size is estimated from them.
constexpr std::size_t kSizingSample = 64;

// How much of a listing is encoded before it goes into the memory file. Small enough that the
// piece stays in the processor's caches and its pages are reused from piece to piece, large enough
// that the file is written in few calls.
constexpr std::size_t kListingPieceBytes = std::size_t{256} << 10;

// Instants of one list lie close together: when the spread of their seconds fits in 33 bits
// (some 270 years), an instant packs into one 64-bit key, seconds above nanoseconds (below 2^31,
// a leap second included), that orders as the instant does.
constexpr unsigned kPackedNanosBits = 31;
constexpr std::uint64_t kPackedSecondsSpread = std::uint64_t{1} << (64 - kPackedNanosBits);

struct PackedKey {
  std::uint64_t key;  // the packed instant, inverted so that ascending keys are latest first
  std::uint32_t position;
};

// Sorts `keys` ascending by key, list order among equals (a least significant digit radix sort,
// which is stable), through `spare` of the same size. Digits that every key shares take no pass.
void radix_sort(std::vector<PackedKey>& keys, std::vector<PackedKey>& spare) {
  constexpr unsigned kDigitBits = 8;
  constexpr std::size_t kDigits = 64 / kDigitBits;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  std::vector<std::array<std::uint32_t, kBuckets>> counts(kDigits);
  for (const PackedKey& k : keys)
    for (std::size_t d = 0; d < kDigits; ++d) ++counts[d][k.key >> (d * kDigitBits) & (kBuckets - 1)];
  for (std::size_t d = 0; d < kDigits; ++d) {
    std::array<std::uint32_t, kBuckets>& count = counts[d];
    const unsigned shift = static_cast<unsigned>(d * kDigitBits);
    if (count[keys.front().key >> shift & (kBuckets - 1)] == keys.size()) continue;
    std::uint32_t at = 0;
    for (std::uint32_t& c : count) at += std::exchange(c, at);
    for (const PackedKey& k : keys) spare[count[k.key >> shift & (kBuckets - 1)]++] = k;
    keys.swap(spare);
  }
}

// The positions of `entries` sorted by `created_at`, latest first, list order among equals.
std::vector<std::size_t> listing_order(std::span<const Entry> entries) {
  std::vector<std::size_t> order;
  order.reserve(entries.size());
  if (entries.empty()) return order;
  const auto [low, high] = std::minmax_element(
      entries.begin(), entries.end(),
      [](const Entry& a, const Entry& b) { return a.created_at.seconds < b.created_at.seconds; });
  const std::uint64_t spread =
      static_cast<std::uint64_t>(high->created_at.seconds) - static_cast<std::uint64_t>(low->created_at.seconds);
  if (spread < kPackedSecondsSpread && entries.size() <= UINT32_MAX) {
    const std::int64_t origin = low->created_at.seconds;
    std::vector<PackedKey> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const time::Instant at = entries[i].created_at;
      const std::uint64_t packed =
          static_cast<std::uint64_t>(at.seconds - origin) << kPackedNanosBits | at.nanos;
      keys.push_back(PackedKey{~packed, static_cast<std::uint32_t>(i)});
    }
    std::vector<PackedKey> spare(keys.size());
    radix_sort(keys, spare);
    for (const PackedKey& key : keys) order.push_back(key.position);
    return order;
  }
  // Instants too far apart to pack: small keys held side by side rather than pointers to the
  // entries, since comparing through pointers would reach into a different entry at nearly every
  // step. The position breaks ties, which keeps equal instants in list order.
  struct Key {
    time::Instant created_at;
    std::size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.push_back(Key{entries[i].created_at, i});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.position < b.position;
  });
  for (const Key& key : keys) order.push_back(key.position);
  return order;
}

// How far ahead of the entry being written the next ones are fetched into the cache. The listing
// visits entries in time order, which in a large list is no order in memory: without fetching
// ahead, writing an entry waits first for the entry itself, then for each text it points to.
constexpr std::size_t kFetchEntryAhead = 16;
constexpr std::size_t kFetchTextsAhead = 8;

constexpr std::size_t kCacheLine = 64;

void fetch_entry(const Entry& entry) {
  const char* const start = reinterpret_cast<const char*>(&entry);
  for (std::size_t at = 0; at < sizeof(Entry); at += kCacheLine) __builtin_prefetch(start + at);
}

// The texts kept outside the entry (short ones live inside it).
void fetch_texts(const Entry& entry) {
  for (const std::string* text : {&entry.title, &entry.description, &entry.details}) __builtin_prefetch(text->data());
  if (!entry.tags.empty()) __builtin_prefetch(entry.tags.data());
}

// Writes the listing into `text`, calling `full(text)` after each entry that leaves it at
// `piece_bytes` or more; `full` may take the bytes out of the text (and clear it) or leave them.
template <class Full>
void write_listing(std::span<const Entry> entries, std::string& text, std::size_t piece_bytes, Full&& full) {
  const std::vector<std::size_t> order = listing_order(entries);
  text.push_back('[');
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == kSizingSample) {
      // Entries of one list are alike in size: growing the text by doubling would copy it a
      // dozen times over for a large list.
      const std::size_t estimate = text.size() / i * order.size() + text.size() / i * order.size() / 8;
      const std::size_t piece_room = piece_bytes > SIZE_MAX / 2 ? SIZE_MAX : piece_bytes / 4 * 5;
      text.reserve(std::min(estimate, piece_room));
    }
    if (i + kFetchEntryAhead < order.size()) fetch_entry(entries[order[i + kFetchEntryAhead]]);
    if (i + kFetchTextsAhead < order.size()) fetch_texts(entries[order[i + kFetchTextsAhead]]);
    if (i != 0) text.push_back(',');
    append_entry(text, entries[order[i]]);
    if (text.size() >= piece_bytes) full(text);
  }
  text.push_back(']');
}

}  // namespace

std::string encode_listing(std::span<const Entry> entries) {
  std::string text;
  write_listing(entries, text, SIZE_MAX, [](std::string&) {});
  return text;
}

namespace {

constexpr const char* kListingFileName = "listing";

// A file being filled with a listing, and where it lives.
struct ListingFile {
  UniqueFd fd;
  ListingBytes::Place place = ListingBytes::Place::text;
};

// An empty file for a listing: an unnamed one in `directory`, else a memory file, else none
// (place `text`).
ListingFile open_listing_file(const std::string& directory) {
  if (!directory.empty()) {
    if (UniqueFd file(platform::unnamed_file(directory.c_str())); file)
      return {std::move(file), ListingBytes::Place::disk_file};
  }
  if (UniqueFd file(platform::memory_file(kListingFileName)); file)
    return {std::move(file), ListingBytes::Place::memory_file};
  return {};
}

// Closes a filled file to changes: a memory file is sealed; an unnamed file needs nothing, since
// no other program can reach it and this one never writes to it again.
bool close_to_changes(const ListingFile& file) {
  return file.place != ListingBytes::Place::memory_file ||
         platform::seal_memory_file(file.fd.get()) == 0;
}

}  // namespace

std::shared_ptr<const ListingBytes> ListingBytes::encode(std::span<const Entry> entries,
                                                         const std::string& directory) {
  std::string text;
  ListingFile file;
  std::size_t written = 0;
  bool no_file = false;       // none can be made: the text stays whole, in memory
  bool write_failed = false;  // the file took only part of the listing
  write_listing(entries, text, kListingPieceBytes, [&](std::string& piece) {
    if (no_file || write_failed) return;
    if (!file.fd) file = open_listing_file(directory);
    if (!file.fd) {
      no_file = true;
      return;
    }
    if (write_all(file.fd.get(), piece) != 0) {
      write_failed = true;
      return;
    }
    written += piece.size();
    piece.clear();
  });
  // A listing of one piece gets its file only now.
  if (!file.fd && !no_file && text.size() >= kListingFileMinBytes) file = open_listing_file(directory);
  if (!file.fd) return in_memory(std::move(text));
  if (write_failed || write_all(file.fd.get(), text) != 0 || !close_to_changes(file)) {
    // The pieces written are lost with the file (a full disk, say): the listing is made again
    // whole, and kept as keep() can.
    text = std::string();
    file.fd.reset();
    return keep(encode_listing(entries));
  }
  return in_file(std::move(file.fd), file.place, written + text.size());
}

std::shared_ptr<const ListingBytes> ListingBytes::keep(std::string text) {
  if (text.size() >= kListingFileMinBytes) {
    ListingFile file{UniqueFd(platform::memory_file(kListingFileName)), Place::memory_file};
    if (file.fd && write_all(file.fd.get(), text) == 0 && close_to_changes(file)) {
      return in_file(std::move(file.fd), file.place, text.size());
    }
  }
  return in_memory(std::move(text));
}

std::shared_ptr<const ListingBytes> ListingBytes::in_file(UniqueFd file, Place place, std::size_t size) {
  auto kept = std::make_shared<ListingBytes>();
  kept->size_ = size;
  kept->file_ = std::move(file);
  kept->place_ = place;
  return kept;
}

std::shared_ptr<const ListingBytes> ListingBytes::in_memory(std::string text) {
  // Entries are written into room made for their longest possible text: what is kept for the
  // answers to come is only the text.
  if (text.capacity() > text.size() + text.size() / 4) text.shrink_to_fit();
  auto kept = std::make_shared<ListingBytes>();
  kept->size_ = text.size();
  kept->text_ = std::make_shared<const std::string>(std::move(text));
  return kept;
}

std::expected<std::string, int> ListingBytes::copy() const {
  if (text_) return *text_;
  std::string bytes(size_, '\0');
  std::size_t done = 0;
  while (done < size_) {
    const ssize_t n = read_at(file_.get(), bytes.data() + done, size_ - done, done);
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);  // a sealed file cannot shrink; never expected
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace quorvet
