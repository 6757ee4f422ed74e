#pragma once
// Finding the next byte of a string that needs work, and the end of a run of white space, sixteen
// bytes at a time where the processor has SSE2 (every x86-64). Internal to the JSON reader and
// writer.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvet::json::scan {

// Bytes a reader cannot copy blindly: '"', '\\', below 0x20, and 0x80 and above (UTF-8 to check).
// Bytes a writer must escape: '"', '\\', below 0x20.
enum class Stop : std::uint8_t { reader, writer };

// Skips whole 16-byte steps of plain bytes and returns the first byte that `stop` names, or the
// start of the last partial step (or anything without SSE2): callers finish with their own table.
template <Stop kStop>
inline const char* skip_plain(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    if constexpr (kStop == Stop::reader) {
      // Signed comparison: 0x80 and above are negative, so below 0x20 as well.
      hits = _mm_or_si128(hits, _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
    } else {
      // Unsigned x <= 0x1F.
      const __m128i limit = _mm_set1_epi8(0x1F);
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_max_epu8(x, limit), limit));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#else
  (void)end;
#endif
  return p;
}

inline bool is_white_space(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first byte at or after `p` that is not JSON white space (space, tab, line feed, carriage
// return), or `end`. Indented text has a line feed and a run of spaces before most tokens, hence
// the wide steps; a token that follows at once costs one comparison.
inline const char* skip_white_space(const char* p, const char* end) noexcept {
  if (p == end || !is_white_space(*p)) return p;
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(white)) & 0xFFFFu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p != end && is_white_space(*p)) ++p;
  return p;
}

}  // namespace quorvet::json::scan
