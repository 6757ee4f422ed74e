/*
 * Turns identifiers between 16 bytes and text, and makes new ones from random bytes. Parsing picks
 * a reader by the length of the text alone. The readers answer only yes or no, so a rejected text
 * is scanned a second time by describe_failure() to find what to report, and good input never pays
 * for that. Writing goes through put_uuid(), on which append_uuid() and to_string() are built.
 * Nothing here keeps state between calls; the tables are constants.
 */
#include "uuid.hpp"

#include <cerrno>
#include <cstring>

#include "hex.hpp"
#include "os_error.hpp"
#include "platform/system.hpp"

namespace quorvet {
namespace {

// Compared byte for byte, so an upper-case "URN:UUID:" is not accepted.
constexpr std::string_view kUrnPrefix = "urn:uuid:";
// The four accepted lengths, 32, 36, 38 and 45, must stay distinct, because parse_uuid() switches
// on them.
constexpr std::size_t kSimpleLength = 32;
constexpr std::size_t kHyphenatedLength = 36;
constexpr std::size_t kBracedLength = kHyphenatedLength + 2;
constexpr std::size_t kUrnLength = kUrnPrefix.size() + kHyphenatedLength;

// The hyphenated form: groups of 8, 4, 4, 4 and 12 digits, hyphens between them.
constexpr std::size_t kGroupCount = 5;
// Each start after the first is one past a hyphen position (9 = 8 + 1); the three tables must
// change together.
constexpr std::array<std::size_t, kGroupCount> kGroupStarts = {0, 9, 14, 19, 24};
constexpr std::array<std::size_t, kGroupCount> kGroupLengths = {8, 4, 4, 4, 12};
constexpr std::array<std::size_t, kGroupCount - 1> kHyphenPositions = {8, 13, 18, 23};

constexpr char kLowerHexDigits[] = "0123456789abcdef";

// Reads 32 hexadecimal digits, skipping a hyphen at the positions in `hyphens`.
template <std::size_t N>
bool read_hex(std::string_view text, const std::array<std::size_t, N>& hyphens, Uuid& id) noexcept {
  std::size_t next_hyphen = 0;
  std::size_t nibble = 0;
  // The caller must pass a length that leaves at most 32 digits once the hyphens are taken out; a
  // longer text would index past the 16 bytes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next_hyphen < N && i == hyphens[next_hyphen]) {
      if (text[i] != '-') return false;
      ++next_hyphen;
      continue;
    }
    const int value = hex_value(text[i]);
    if (value < 0) return false;
    auto& byte = id.bytes[nibble / 2];
    // The first digit of a pair overwrites the byte and the second is merged in: "a7" gives 0xA0,
    // then 0xA7.
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
    ++nibble;
  }
  return nibble == 2 * id.bytes.size();
}

constexpr std::array<std::size_t, 0> kNoHyphens{};

// Each byte's value as a hexadecimal digit of either case; 0xFF for any other byte.
constexpr std::array<std::uint8_t, 256> kHexDigitValue = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const int value = hex_value(static_cast<char>(c));
    t[c] = value < 0 ? 0xFF : static_cast<std::uint8_t>(value);
  }
  return t;
}();

// Where each byte's two digits start in the hyphenated form.
constexpr std::array<std::uint8_t, 16> kHyphenatedPairs = {0,  2,  4,  6,  9,  11, 14, 16,
                                                           19, 21, 24, 26, 28, 30, 32, 34};

// read_hex() for the hyphenated form, the one every stored entry has: the same answer without a
// branch per digit, as a large data file holds one such id per entry.
bool read_hyphenated(std::string_view text, Uuid& id) noexcept {
  // These indexes are read without a size check, so the text must already be known to have 36
  // characters.
  for (const std::size_t at : kHyphenPositions)
    if (text[at] != '-') return false;
  unsigned invalid = 0;
  for (std::size_t i = 0; i < kHyphenatedPairs.size(); ++i) {
    const unsigned high = kHexDigitValue[static_cast<unsigned char>(text[kHyphenatedPairs[i]])];
    const unsigned low = kHexDigitValue[static_cast<unsigned char>(text[kHyphenatedPairs[i] + 1])];
    // Valid digits only ever set the low four bits, while one 0xFF sets the high ones for good, so
    // a single test after the loop covers all 32 digits.
    invalid |= high | low;
    id.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return invalid <= 0x0F;
}

// ---------------------------------------------------------------------------------------------
// Failure messages. They describe the first thing wrong in the text, scanning it after any
// braces or "urn:uuid:" prefix are set aside, and number positions from 1.

std::string invalid_character(std::string_view character, std::size_t position) {
  std::string text = "invalid character: expected an optional prefix of `urn:uuid:` followed by "
                     "[0-9a-fA-F-], found `";
  text.append(character);
  text += "` at ";
  text += std::to_string(position);
  return text;
}

std::string invalid_simple_length(std::size_t length) {
  return "invalid length: expected length 32 for simple format, found " + std::to_string(length);
}

std::string invalid_group_count(std::size_t count) {
  return "invalid group count: expected 5, found " + std::to_string(count);
}

std::string invalid_group_length(std::size_t group, std::size_t expected, std::size_t found) {
  return "invalid group length in group " + std::to_string(group) + ": expected " +
         std::to_string(expected) + ", found " + std::to_string(found);
}

// The whole UTF-8 character that begins at `pos` (one byte if the lead byte is not a lead byte).
std::string_view character_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // substr() clamps the length, so a sequence cut off by the end of the text yields just the bytes
  // that are there.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.substr(pos, length);
}

std::string describe_failure(std::string_view text) {
  std::string_view examined = text;
  // A wrapper of exactly the accepted length is dropped with offset left at 0, so positions count
  // from inside it.
  if (text.size() == kBracedLength && text.front() == '{' && text.back() == '}') {
    examined = text.substr(1, kHyphenatedLength);
  } else if (text.size() == kUrnLength && text.starts_with(kUrnPrefix)) {
    examined = text.substr(kUrnPrefix.size());
  }

  // With any other length the wrapper still counts towards positions: in "{12x}" the x has index 2
  // in rest and offset 1, so it is reported at 4.
  std::string_view rest = examined;
  std::size_t offset = 0;
  if (examined.size() >= 2 && examined.front() == '{' && examined.back() == '}') {
    rest = examined.substr(1, examined.size() - 2);
    offset = 1;
  } else if (examined.starts_with(kUrnPrefix)) {
    rest = examined.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
  }
  if (offset != 0 && rest.empty()) return invalid_group_count(1);

  std::size_t hyphens = 0;
  std::array<std::size_t, kGroupCount - 1> hyphen_positions{};
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '-') {
      // Hyphens past the fourth are counted for the message but not stored, which keeps the write
      // inside the array.
      if (hyphens < hyphen_positions.size()) hyphen_positions[hyphens] = i;
      ++hyphens;
    } else if (hex_value(rest[i]) < 0) {
      // Every byte before this one was a hex digit or a hyphen, so the byte index is also the
      // character index.
      return invalid_character(character_at(rest, i), i + offset + 1);
    }
  }

  // Bare "12ab" is reported as a simple form of length 4, but "{12ab}" as one group, since its
  // offset is 1.
  if (hyphens == 0 && offset == 0) return invalid_simple_length(examined.size());
  if (hyphens != kGroupCount - 1) return invalid_group_count(hyphens + 1);
  // Groups are numbered from 0. Earlier hyphens have already matched, so the subtraction cannot
  // wrap: hyphens at 8 and 12 give group 1, expected 4, found 12 - 9 = 3.
  for (std::size_t group = 0; group < kHyphenPositions.size(); ++group) {
    if (hyphen_positions[group] != kHyphenPositions[group]) {
      return invalid_group_length(group, kGroupLengths[group],
                                  hyphen_positions[group] - kGroupStarts[group]);
    }
  }
  // All four hyphens are in place here, the last at index 23, so rest has at least 24 characters
  // and only the final group can be wrong.
  return invalid_group_length(kGroupCount - 1, kGroupLengths.back(),
                              rest.size() - kGroupStarts.back());
}

}  // namespace

// A default-constructed Uuid is nil, as its bytes start at zero.
bool Uuid::is_nil() const noexcept {
  for (const std::uint8_t byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

std::expected<Uuid, std::string> new_uuid_v4() {
  Uuid id;
  std::size_t filled = 0;
  // One call may deliver fewer bytes than asked for, so each round requests only the remainder.
  while (filled < id.bytes.size()) {
    const ssize_t got = platform::random_bytes(id.bytes.data() + filled, id.bytes.size() - filled);
    if (got < 0) {
      // errno is copied at once, before building the message can change it.
      const int error = errno;
      if (error == EINTR) continue;
      return std::unexpected("could not retrieve random bytes for uuid: " + os_error_text(error));
    }
    filled += static_cast<std::size_t>(got);
  }
  // Only the high four bits are replaced: 0xAB becomes 0x4B, so the third group starts with 4.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are replaced: 0xFF becomes 0xBF, so the fourth group starts with 8, 9, a
  // or b.
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
  return id;
}

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
  Uuid id;
  bool read = false;
  switch (text.size()) {
    case kSimpleLength:
      read = read_hex(text, kNoHyphens, id);
      break;
    case kHyphenatedLength:
      read = read_hyphenated(text, id);
      break;
    case kBracedLength:
      read = text.front() == '{' && text.back() == '}' &&
             read_hex(text.substr(1, kHyphenatedLength), kHyphenPositions, id);
      break;
    case kUrnLength:
      read = text.starts_with(kUrnPrefix) &&
             read_hex(text.substr(kUrnPrefix.size()), kHyphenPositions, id);
      break;
    default:
      break;
  }
  // A failed reader may have filled part of id, which is dropped here.
  if (!read) return std::unexpected(describe_failure(text));
  return id;
}

char* put_uuid(char* out, const Uuid& id) noexcept {
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    // Two digits per byte put the hyphens after 8, 12, 16 and 20 digits. No terminating zero is
    // written.
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kLowerHexDigits[id.bytes[i] >> 4];
    *out++ = kLowerHexDigits[id.bytes[i] & 0x0F];
  }
  return out;
}

void append_uuid(std::string& out, const Uuid& id) {
  // Ties the public length to the buffer below, which put_uuid() fills exactly.
  static_assert(kUuidTextLength == kHyphenatedLength);
  char buffer[kHyphenatedLength];
  out.append(buffer, put_uuid(buffer, id));
}

std::string to_string(const Uuid& id) {
  std::string text;
  text.reserve(kHyphenatedLength);
  append_uuid(text, id);
  return text;
}

}  // namespace quorvet
