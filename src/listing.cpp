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
  std::vector<const Entry*> sorted;
  sorted.reserve(entries.size());
  for (const Entry& entry : entries) sorted.push_back(&entry);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry* a, const Entry* b) { return a->created_at > b->created_at; });
  std::string text;
  json::Writer writer(text, json::Layout::compact);
  writer.begin_array();
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i == kSizingSample) {
      // Entries of one list are alike in size: growing the text by doubling would copy it a
      // dozen times over for a large list.
      text.reserve(text.size() / i * sorted.size() + text.size() / i * sorted.size() / 8);
    }
    write_entry(writer, *sorted[i]);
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
