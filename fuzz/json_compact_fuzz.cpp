// JSON values read as canonical compact text against the tree of values: both readers accept the
// same texts and fail with the same error (class, message, path, position); what they accept
// writes the same bytes in either layout; and the compact text reads back as itself.
#include "check.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <string>

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  json::Reader tree_reader(text);
  json::Value value;
  const bool tree_ok = tree_reader.read_document(value);
  json::Reader text_reader(text);
  std::string compact;
  const bool text_ok = text_reader.read_compact(compact) && text_reader.expect_end();
  FUZZ_CHECK(tree_ok == text_ok, text);
  if (!tree_ok) {
    const json::DecodeError& a = tree_reader.error();
    const json::DecodeError& b = text_reader.error();
    FUZZ_CHECK(a.error_class == b.error_class, text);
    FUZZ_CHECK(a.path == b.path, text);
    FUZZ_CHECK(a.message == b.message && a.line == b.line && a.column == b.column, text);
    return 0;
  }
  for (const auto layout : {json::Layout::compact, json::Layout::indented}) {
    std::string from_tree, from_text;
    json::Writer(from_tree, layout).value(value);
    json::Writer(from_text, layout).compact_value(compact);
    FUZZ_CHECK(from_tree == from_text, text);
  }
  json::Reader again(compact);
  std::string compact_again;
  FUZZ_CHECK(again.read_compact(compact_again) && again.expect_end(), compact);
  FUZZ_CHECK(compact_again == compact, compact);
  return 0;
}
