#include "listing.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system.hpp"

namespace quorvet {
namespace {

// Entries written before the text's final size is estimated from them.
constexpr std::size_t kSizingSample = 64;

}  // namespace

std::string encode_listing(std::span<const Entry> entries) {
  // The sort orders small keys held side by side rather than pointers to the entries: comparing
  // through pointers would reach into a different entry at nearly every step. The position breaks
  // ties, which keeps equal instants in list order.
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
  std::string text;
  json::Writer writer(text, json::Layout::compact);
  writer.begin_array();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i == kSizingSample) {
      // Entries of one list are alike in size: growing the text by doubling would copy it a
      // dozen times over for a large list.
      text.reserve(text.size() / i * keys.size() + text.size() / i * keys.size() / 8);
    }
    write_entry(writer, entries[keys[i].position]);
  }
  writer.end_array();
  return text;
}

namespace {

constexpr const char* kListingFileName = "listing";

// The text in a sealed memory file, or an invalid descriptor when the system cannot make one.
UniqueFd move_to_memory_file(std::string_view text) {
  UniqueFd file(platform::memory_file(kListingFileName));
  if (!file) return {};
  if (write_all(file.get(), text) != 0 || platform::seal_memory_file(file.get()) != 0) return {};
  return file;
}

}  // namespace

std::shared_ptr<const ListingBytes> ListingBytes::keep(std::string text) {
  auto kept = std::make_shared<ListingBytes>();
  kept->size_ = text.size();
  if (text.size() >= kListingFileMinBytes) kept->file_ = move_to_memory_file(text);
  if (!kept->file_) kept->text_ = std::make_shared<const std::string>(std::move(text));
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
