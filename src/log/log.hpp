#pragma once
// The process-wide console log: leveled events with a target, a message and named fields,
// one line each on standard output, filtered by the directives read once at start-up.
//
// Emit events through QUORVET_LOG so that a disabled event costs one comparison and each call
// site decides once:
//   QUORVET_LOG(log::Level::error, "server::accept", message);
//   QUORVET_LOG(log::Level::trace, "request_rejection", "rejecting request",
//               {"status", "415"}, {"body", text, log::Style::quoted});

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace quorvet::log {

enum class Level : std::uint8_t { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// How a field value is written: as it is, or in double quotes with the escapes of a quoted string.
enum class Style : std::uint8_t { plain, quoted };

struct Field {
  std::string_view name;
  std::string_view value;
  Style style = Style::plain;
};

// One emitting site (an event or a span). The filter's decision for it is computed on first use
// and remembered; the filter never changes after start-up.
class Site {
 public:
  constexpr Site(Level level, std::string_view target) noexcept : level_(level), target_(target) {}
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  [[nodiscard]] Level level() const noexcept { return level_; }
  [[nodiscard]] std::string_view target() const noexcept { return target_; }
  // `fields` are the site's field names as it emits them (events only; spans pass none).
  [[nodiscard]] bool enabled(std::span<const Field> fields, bool is_span = false) const noexcept;

 private:
  Level level_;
  std::string_view target_;
  mutable std::atomic<std::uint8_t> decision_{0};  // 0 not yet decided, 1 disabled, 2 enabled
};

// Reads the log-filter variable QUORVET_LOG and NO_COLOR, builds the filter and installs the
// formatter. Writes the filter warnings to standard error. Call once, first thing at start-up.
void init();

namespace detail {
// The severity rank of the most verbose level the installed filter enables; 5 (above every
// level) until init() has run and when the filter enables nothing.
inline constexpr std::uint8_t kNothingEnabled = 5;
extern std::atomic<std::uint8_t> g_most_verbose;
}  // namespace detail

// True when some directive could enable an event of this level: the one comparison that
// every disabled event pays.
[[nodiscard]] inline bool level_may_be_enabled(Level level) noexcept {
  return static_cast<std::uint8_t>(level) >= detail::g_most_verbose.load(std::memory_order_relaxed);
}

// Formats and writes one event line (with the current thread's span context, if any).
void emit(const Site& site, std::string_view message, std::span<const Field> fields) noexcept;

}  // namespace quorvet::log

#define QUORVET_LOG(level, target, message, ...)                                           \
  do {                                                                                     \
    if (::quorvet::log::level_may_be_enabled(level)) {                                     \
      static const ::quorvet::log::Site quorvet_log_site_{level, target};                  \
      const std::initializer_list<::quorvet::log::Field> quorvet_log_fields_{__VA_ARGS__}; \
      if (quorvet_log_site_.enabled(quorvet_log_fields_))                                  \
        ::quorvet::log::emit(quorvet_log_site_, message, quorvet_log_fields_);             \
    }                                                                                      \
  } while (false)
