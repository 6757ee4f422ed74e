#pragma once
// A strict JSON pull reader over a byte buffer (RFC 8259: no comments, no trailing commas, no
// leading zeros, escaped controls, valid UTF-8 and surrogate pairs, finite numbers), for decoders
// that know the shape they expect. Failures carry a class (the text is not JSON / the JSON does not
// fit), the reader message, the path to the value being read, and the line and column of the byte
// at which the failure was noticed.
//
// The reader keeps a cursor into the text, which must outlive it. Operations return false on
// failure and leave the failure in error(); after a failure the reader must not be used further,
// except to add path segments to the error while unwinding (the caller that was reading member
// "title" adds the key "title", and so on), then take_error().

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace quorvet::json {

// Arrays and objects nested in one another, counted from the outermost; one more is an error.
inline constexpr std::size_t kMaxNesting = 127;

enum class ErrorClass : std::uint8_t {
  syntax,  // not JSON, ends early, or nests too deep
  data,    // well-formed JSON whose shape or values do not fit the target
};

struct PathSegment {
  enum class Kind : std::uint8_t { key, index, anonymous };
  Kind kind = Kind::anonymous;
  std::string key;        // for Kind::key, unescaped
  std::size_t index = 0;  // for Kind::index, from 0

  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

struct DecodeError {
  ErrorClass error_class = ErrorClass::syntax;
  std::string message;             // the reader message, e.g. "expected value"
  std::vector<PathSegment> path;   // outermost first
  std::size_t line = 1;            // 1 + line feeds before the position
  std::size_t column = 0;          // bytes since the last line feed; the 1-based column of the byte
};

// The error path as text: keys as they are, indexes as "[i]", anonymous segments as "?", a "."
// before every key or anonymous segment but the first (tags[2], details.a.b[0].c, [0]).
[[nodiscard]] std::string render_path(const std::vector<PathSegment>& path);

// "path: message at line L column C"; the "path: " part only when some segment is not anonymous.
[[nodiscard]] std::string render_decode_message(const DecodeError& error);

// "invalid type: {unexpected}, expected {expected}" texts name the JSON value found like this.
[[nodiscard]] std::string describe_string(std::string_view text);  // string "..." (escaped)
[[nodiscard]] std::string describe_double(double value);           // floating point `1.5`

namespace detail {
enum class SyntaxError : std::uint8_t;
struct Number;
}  // namespace detail

class Reader {
 public:
  // `max_depth`: how many arrays and objects may be open at once (kMaxNesting for a request body).
  explicit Reader(std::string_view text, std::size_t max_depth = kMaxNesting) noexcept;

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Skips white space (space, tab, line feed, carriage return) and returns the next byte as
  // unsigned char, or -1 at the end of the text. Nothing is consumed.
  [[nodiscard]] int peek() noexcept;
  // Offset of the cursor from the start of the text.
  [[nodiscard]] std::size_t offset() const noexcept { return static_cast<std::size_t>(p_ - begin_); }

  // ---- Arrays and objects (the caller has seen '[' or '{' with peek()).
  // Opens the container at the cursor, counting one nesting level ("recursion limit exceeded").
  [[nodiscard]] bool enter();
  // Consumes the ']' or '}' that next_element()/next_member() stopped at and closes the level.
  void leave() noexcept;

  // Inside an array: true in `more` when an element follows (its first byte is next), false at
  // ']'. Handles the commas ("expected `,` or `]`", "trailing comma", EOF texts). `first` is true
  // for the call right after enter().
  [[nodiscard]] bool next_element(bool first, bool& more);
  // Inside an object: true in `more` when a member follows (its key's quote is next), false at
  // '}'. A failure here gets an anonymous path segment, as no key was read.
  [[nodiscard]] bool next_member(bool first, bool& more);
  // Reads the member name at the cursor. The view stays valid until the next string is decoded
  // (any other read_* or reject_type()); skip_value() leaves it intact. Failures get an anonymous
  // segment.
  [[nodiscard]] bool read_key(std::string_view& key);
  // The fast way past a member name the caller expects: when the bytes at the cursor are
  // `quoted`, a name between its quotes that holds no '"', '\\', control or non-ASCII byte,
  // consumes them and returns true, leaving the cursor where read_key() would have; otherwise
  // consumes nothing. Cannot fail.
  [[nodiscard]] bool read_expected_key(std::string_view quoted) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < quoted.size() || std::string_view(p_, quoted.size()) != quoted) return false;
    p_ += quoted.size();
    return true;
  }
  // Skips white space; the member's ':' ("expected `:`").
  [[nodiscard]] bool read_colon();
  // After the last element of a fixed-length array: the ']' must follow. A ',' then ']' is a
  // "trailing comma", anything else "trailing characters".
  [[nodiscard]] bool close_fixed_array();

  // ---- Values. `expected` names the target in an invalid-type failure ("a string").
  // A JSON string into `out` (assigned, copied by runs).
  [[nodiscard]] bool read_string(std::string& out, std::string_view expected);
  // A JSON string as a view (into the text, or the reader's scratch when it had escapes).
  [[nodiscard]] bool read_string_view(std::string_view& out, std::string_view expected);
  // If the next value is null, consumes it and sets `is_null`; otherwise consumes nothing.
  [[nodiscard]] bool read_null(bool& is_null);
  // Any JSON value.
  [[nodiscard]] bool read_value(Value& out);
  // Any JSON value, appended to `out` as its canonical compact text: the bytes a compact Writer
  // writes for the Value that read_value() would give (members ordered by name, the last of a
  // repeated name kept, numbers and strings in the writer's forms), made in one pass without that
  // Value. Fails where and as read_value() does, leaving a partial text in `out`.
  [[nodiscard]] bool read_compact(std::string& out);
  // read_compact() into a buffer the reader keeps, then into `out` at its exact size: the way to
  // read many values through one reader with one allocation each.
  [[nodiscard]] bool read_compact_value(std::string& out);
  // Any JSON value, checked as strictly but discarded, without the nesting limit and without
  // recursion (depth costs one byte of heap per level).
  [[nodiscard]] bool skip_value();
  // Only white space remains ("trailing characters").
  [[nodiscard]] bool expect_end();
  // The whole text is one value, with only white space after it.
  [[nodiscard]] bool read_document(Value& out);
  // Fails with "invalid type: {what is next}, expected {expected}" (a data failure), reading the
  // offending scalar first so that syntax failures in it take precedence; at the end of the text,
  // "EOF while parsing a value". Always returns false.
  [[nodiscard]] bool reject_type(std::string_view expected);

  // ---- Failures.
  // A data failure with this reader message at the last consumed byte. Returns false.
  [[nodiscard]] bool fail_data(std::string message);
  // Skips white space, then fail_data(): how a repeated member is reported after its key.
  [[nodiscard]] bool fail_data_after_whitespace(std::string message);
  // Prefix the error path while unwinding.
  void add_key_segment(std::string_view key);
  void add_index_segment(std::size_t index);
  void add_anonymous_segment();

  [[nodiscard]] const DecodeError& error() const noexcept { return error_; }
  [[nodiscard]] DecodeError take_error() noexcept { return std::move(error_); }

 private:
  using SyntaxError = detail::SyntaxError;
  using Number = detail::Number;

  [[nodiscard]] bool fail_syntax_at_peek(SyntaxError code);
  [[nodiscard]] bool fail_syntax_consumed(SyntaxError code);
  void set_error(ErrorClass error_class, std::string message, const char* at);

  template <bool kKeep>
  [[nodiscard]] bool scan_string(std::string_view& out);
  template <bool kKeep>
  [[nodiscard]] bool scan_escape();
  [[nodiscard]] bool read_hex4(unsigned& value);
  [[nodiscard]] bool read_keyword(int first);  // null, true or false, from its first byte
  [[nodiscard]] bool read_literal(const char* rest);
  [[nodiscard]] bool read_number(Number& out);
  [[nodiscard]] bool read_array_value(Value& out);
  [[nodiscard]] bool read_object_value(Value& out);
  [[nodiscard]] bool read_compact_array(std::string& out);
  [[nodiscard]] bool read_compact_object(std::string& out);
  [[nodiscard]] bool read_plain_compact_object(std::string& out, bool& ordered);
  void append_scanned_string(std::string& out, std::string_view scanned) const;
  void order_compact_members(std::string& out, std::size_t object_start, std::size_t first_member);

  // read_compact(): one member of an open object, its name decoded in compact_keys_ and its
  // `"name":value` text in the output.
  struct CompactMember {
    std::size_t key_start;
    std::size_t key_size;
    std::size_t text_start;
    std::size_t text_end;
  };

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::string scratch_;        // decoded text of strings with escapes
  std::string skip_frames_;    // skip_value(): the open brackets
  std::vector<Value> element_stack_;         // read_value(): elements of the open arrays
  std::vector<Value::Member> member_stack_;  // read_value(): members of the open objects
  std::string compact_keys_;                   // read_compact(): names of the open objects' members
  std::vector<CompactMember> compact_members_; // read_compact(): members of the open objects
  std::string compact_reorder_;                // read_compact(): an object's text being reordered
  std::string compact_value_;                  // read_compact_value(): the text before its copy
  DecodeError error_;
};

}  // namespace quorvet::json
