#include "listing.hpp"

#include <algorithm>
#include <vector>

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

}  // namespace quorvet
