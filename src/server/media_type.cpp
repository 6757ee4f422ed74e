#include "server/media_type.hpp"

#include <array>

#include "server/http1/chars.hpp"
#include "server/message.hpp"

namespace quorvet::server {
namespace {

// A cursor over the value, one function per part of the grammar.
class MediaTypeParser {
 public:
  explicit MediaTypeParser(std::string_view text) noexcept : text_(text) {}

  std::optional<MediaType> parse() noexcept {
    MediaType result;
    result.type = consume_token();
    if (result.type.empty() || !consume('/')) return std::nullopt;
    std::string_view subtype = consume_token();
    if (subtype.empty()) return std::nullopt;
    // A "+" that is not the subtype's first character marks a suffix; the last one counts.
    auto plus = subtype.rfind('+');
    if (plus != std::string_view::npos && plus > 0) {
      result.subtype = subtype.substr(0, plus);
      result.suffix = subtype.substr(plus + 1);
    } else {
      result.subtype = subtype;
    }
    while (!at_end()) {
      if (!consume(';') || !parameter()) return std::nullopt;
    }
    return result;
  }

 private:
  // After a ";": spaces, then either the end of the value or name=value.
  bool parameter() noexcept {
    while (consume(' ')) {
    }
    if (at_end()) return true;
    if (consume_token().empty() || !consume('=')) return false;
    if (consume('"')) {
      while (!at_end() && text_[pos_] != '"') {
        if (text_[pos_] < ' ' || text_[pos_] > '~') return false;
        ++pos_;
      }
      if (!consume('"')) return false;
      while (consume(' ')) {
      }
      return at_end() || peek(';');
    }
    // A token value may be empty only at the very end of the value.
    std::string_view value = consume_token();
    if (at_end()) return true;
    return !value.empty() && peek(';');
  }

  std::string_view consume_token() noexcept {
    std::size_t start = pos_;
    while (!at_end() && http1::is_token_char(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  bool consume(char c) noexcept {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  [[nodiscard]] bool peek(char c) const noexcept { return !at_end() && text_[pos_] == c; }
  [[nodiscard]] bool at_end() const noexcept { return pos_ == text_.size(); }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view value) noexcept {
  if (value == "*/*") return MediaType{"*", "*", ""};
  return MediaTypeParser(value).parse();
}

bool is_json(const MediaType& media_type) noexcept {
  return iequals(media_type.type, "application") &&
         (iequals(media_type.subtype, "json") || iequals(media_type.suffix, "json"));
}

}  // namespace quorvet::server
