#include "server/static_path.hpp"

#include "hex.hpp"

namespace quorvet::server {
namespace {

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the run up to the next "%" in one go.
    const std::size_t percent = text.find('%', i);
    const std::size_t run_end = percent == std::string_view::npos ? text.size() : percent;
    out.append(text.substr(i, run_end - i));
    i = run_end;
    if (i == text.size()) break;
    const bool two_follow = text.size() - i > 2;
    const int high = two_follow ? hex_value(text[i + 1]) : -1;
    const int low = two_follow ? hex_value(text[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 3;
    } else {
      out.push_back('%');
      i += 1;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The allowed range of the second byte narrows for the leads that could otherwise start an
    // overlong form (E0, F0), a surrogate (ED) or a value past U+10FFFF (F4).
    std::size_t length = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return false;
    }
    if (n - i < length) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < second_min || second > second_max) return false;
    for (std::size_t k = 2; k < length; ++k)
      if (!is_continuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    i += length;
  }
  return true;
}

std::expected<std::string, PathRejection> map_request_path(std::string_view raw_path) {
  const std::size_t first = raw_path.find_first_not_of('/');
  raw_path.remove_prefix(first == std::string_view::npos ? raw_path.size() : first);

  const std::string decoded = percent_decode(raw_path);
  if (!is_valid_utf8(decoded)) return std::unexpected(PathRejection::not_utf8);
  // Only an encoded slash can survive the removal of the leading ones above.
  if (!decoded.empty() && decoded.front() == '/')
    return std::unexpected(PathRejection::encoded_leading_slash);

  std::string relative;
  relative.reserve(decoded.size());
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::unexpected(PathRejection::parent_component);
    if (!relative.empty()) relative.push_back('/');
    relative.append(component);
  }
  return relative;
}

std::string_view file_extension(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace quorvet::server
