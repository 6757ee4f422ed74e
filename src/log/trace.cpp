// Placeholder until the request-tracing layer lands.
#include "log/trace.hpp"

namespace quorvet::log {
namespace {
thread_local const RequestTrace* t_current = nullptr;
}

RequestTrace::RequestTrace(std::string_view, std::string_view, std::string_view)
    : start_(std::chrono::steady_clock::now()) {}
RequestTrace::~RequestTrace() = default;
void RequestTrace::response_ready(std::uint16_t) noexcept {}
void RequestTrace::body_failed(std::string_view) noexcept {}
RequestTrace::Scope::Scope(const RequestTrace* trace) noexcept : previous_(t_current) { t_current = trace; }
RequestTrace::Scope::~Scope() { t_current = previous_; }
const RequestTrace* current_span() noexcept { return t_current; }

}  // namespace quorvet::log
