#pragma once
// What every fuzz target shares: the input as text, and a property check that stops the run
// with the failing input's story when a property does not hold (libFuzzer then saves the input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvet::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void property_failed(const char* condition, const char* file, int line,
                                         std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n  detail: %.*s\n", file, line, condition,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace quorvet::fuzz

// Checks a property of the code under test; `detail` is any text that helps to read the failure.
#define FUZZ_CHECK(condition, detail)                                                   \
  do {                                                                                  \
    if (!(condition)) ::quorvet::fuzz::property_failed(#condition, __FILE__, __LINE__, detail); \
  } while (false)
