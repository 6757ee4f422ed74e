#pragma once
// The name of the calling thread, as fatal reports show it and the system lists it.

#include <string_view>

namespace quorvet {

// Names the calling thread (for the system, cut to 15 bytes).
void set_thread_name(std::string_view name);
// The calling thread's name; "<unnamed>" for a thread never named.
[[nodiscard]] std::string_view thread_name() noexcept;

}  // namespace quorvet
