#pragma once
// JSON text out: the string escaping, the double text, and a Writer that lays out values compactly
// (no white space at all) or indented by two spaces per level. Everything appends to one caller-owned
// buffer, which a Writer may hand on in pieces as it fills (see Drain); writing never fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace quorvet::json {

enum class Layout : std::uint8_t { compact, indented };

// Appends `text` as a JSON string: '"' and '\' escaped with a backslash, \b \t \n \f \r for those
// five controls, \u00xx (lower-case hex) for the other bytes below 0x20, everything else (solidus,
// DEL, non-ASCII bytes) as it is. Plain runs are copied whole.
void append_string(std::string& out, std::string_view text);

// The most bytes put_string() writes for a text of `size` bytes: every byte as \u00xx, and quotes.
[[nodiscard]] constexpr std::size_t string_bound(std::size_t size) noexcept { return 6 * size + 2; }
// Writes `text` as append_string() appends it, at `out` with string_bound(text.size()) bytes of
// room (it may write anywhere in that room), and returns the end of what it wrote.
char* put_string(char* out, std::string_view text) noexcept;

// Appends a double: "-" for negatives (minus zero too), "0.0" for zero, otherwise the shortest
// round-trip digits D with decimal point position p (value = 0.D x 10^p), laid out as D000.0 when
// n <= p <= 16, D.D when 0 < p <= 16, 0.000D when -4 <= p <= 0, and d.dddeX otherwise (1e16,
// 1.5e-7). Non-finite values never come from the reader; they are written as "null".
void append_double(std::string& out, double value);

// Appends an integer in plain decimal.
void append_uint(std::string& out, std::uint64_t value);
void append_int(std::string& out, std::int64_t value);

// Where a Writer made with one hands its text, in order, as its buffer fills: so that a document of
// any size is written through a buffer of bounded size. A drain that cannot pass the bytes on keeps
// its failure to itself; the writer does not stop.
class Drain {
 public:
  virtual void take(std::string_view bytes) = 0;

 protected:
  ~Drain() = default;
};

// Writes one JSON document into `out`, placing separators, line breaks and indentation. In the
// indented layout each element or member starts a new line indented two spaces per depth, a member
// is `"name": value`, and an empty array or object is "[]" or "{}". The caller keeps the calls
// balanced (begin/end pairs, key before each member value).
class Writer {
 public:
  Writer(std::string& out, Layout layout) noexcept : out_(out), layout_(layout) {}
  // A writer that hands `out`'s bytes to `drain` and clears it whenever it holds `chunk` bytes or
  // more at the start of a value, a member or a closing bracket, or a run of a compact_value()
  // text would take it there. `out` then exceeds `chunk` by at most one piece of text: a number,
  // a member name, a string member's escaped text (up to its size), a line break with its
  // indentation. A run of compact text as long as `chunk` goes to the drain whole, without a
  // copy. What is left when the document ends stays in `out`: see flush().
  Writer(std::string& out, Layout layout, Drain& drain, std::size_t chunk) noexcept
      : out_(out), layout_(layout), drain_(&drain), chunk_(chunk) {}

  // Hands what `out` holds to the drain and clears it (nothing without a drain).
  void flush();

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Goes on with an array whose start and first elements, at least one, were written elsewhere
  // (the text this writer's output follows): the next element gets its separator, as after any
  // element, and end_array() closes it. Only as a document's first call.
  void resume_array();
  void key(std::string_view name);

  void null_value();
  void bool_value(bool b);
  void uint_value(std::uint64_t n);
  void int_value(std::int64_t n);
  void double_value(double d);
  void string_value(std::string_view text);
  void value(const Value& v);
  // A value given as its canonical compact text (as Reader::read_compact() makes it): copied in
  // the compact layout; in the indented one laid out by one pass over the text, to the same bytes
  // value() writes for that value.
  void compact_value(std::string_view text);

  // A string whose characters need no escaping (timestamps, identifiers): `append_chars(out)` is
  // called between the quotes.
  template <class AppendChars>
  void plain_string_value(AppendChars&& append_chars) {
    before_value();
    out_.push_back('"');
    append_chars(out_);
    out_.push_back('"');
  }

  [[nodiscard]] std::string& buffer() noexcept { return out_; }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void new_line(std::size_t depth);
  void flush_if_full() {
    if (out_.size() >= chunk_) flush();
  }
  void append_run(const char* begin, const char* end);

  std::string& out_;
  Layout layout_;
  Drain* drain_ = nullptr;
  std::size_t chunk_ = SIZE_MAX;  // never reached without a drain
  std::size_t depth_ = 0;
  bool empty_ = true;       // no element written yet in the innermost open array/object
  bool after_key_ = false;  // a member name was written; its value comes next
};

}  // namespace quorvet::json
