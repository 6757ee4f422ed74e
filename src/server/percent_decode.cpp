/*
 * Decodes in a single left-to-right pass, so the bytes it produces are not decoded again: "%2541"
 * becomes "%41".
 */
#include "server/percent_decode.hpp"

#include "hex.hpp"

namespace quorvet::server {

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
    // Guards the reads at i + 1 and i + 2; a "%4" ending the text fails it.
    const bool two_follow = text.size() - i > 2;
    const int high = two_follow ? hex_value(text[i + 1]) : -1;
    const int low = two_follow ? hex_value(text[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 3;
    } else {
      // Consumes just the "%", so what follows is examined afresh: "%%41" gives "%A".
      out.push_back('%');
      i += 1;
    }
  }
  return out;
}

}  // namespace quorvet::server
