// Placeholder until the console log lands: error events only, a plain line each.
#include "log/log.hpp"

#include <unistd.h>

#include <string>

namespace quorvet::log {

void init() {}

bool level_may_be_enabled(Level level) noexcept { return level >= Level::info; }

bool Site::enabled(std::span<const Field>, bool) const noexcept { return level_ >= Level::info; }

void emit(const Site& site, std::string_view message, std::span<const Field> fields) noexcept {
  try {
    std::string line;
    line.append(site.target()).append(": ").append(message);
    for (const auto& f : fields) line.append(" ").append(f.name).append("=").append(f.value);
    line.push_back('\n');
    (void)!::write(1, line.data(), line.size());
  } catch (...) {
  }
}

}  // namespace quorvet::log
