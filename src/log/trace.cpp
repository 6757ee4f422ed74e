/*
 * Follows one request from construction to its response or body failure, emitting an event at each
 * point. Every event asks the filter first, and only then are its latency and other field values
 * put into text. The events take their context straight from the span text the constructor
 * rendered, whether or not a Scope is entered. A Scope lends that same text to other events on the
 * thread.
 */
#include "log/trace.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "log/log.hpp"
#include "log/output.hpp"

namespace quorvet::log {
namespace {

constinit const Site kSpanSite{Level::debug, "request_trace::span"};
constinit const Site kStartedSite{Level::debug, "request_trace::request"};
constinit const Site kFinishedSite{Level::debug, "request_trace::response"};
constinit const Site kFailureSite{Level::error, "request_trace::failure"};

// The field names each event carries, for the filter's decision.
constexpr Field kFinishedFields[] = {{"latency", ""}, {"status", ""}};
constexpr Field kFailureFields[] = {{"classification", ""}, {"latency", ""}};

constexpr std::string_view kSpanName = "request";
constexpr std::string_view kStarted = "started processing request";
constexpr std::string_view kFinished = "finished processing request";
constexpr std::string_view kFailed = "response failed";

// Responses with these statuses count as failures.
constexpr std::uint16_t kFirstFailureStatus = 500;
constexpr std::uint16_t kLastFailureStatus = 599;

// Standard reason phrases of the server-error statuses, indexed by status - 500 ("" where the
// code has none).
constexpr std::string_view kServerErrorPhrases[] = {
    "Internal Server Error", "Not Implemented",         "Bad Gateway",   "Service Unavailable",
    "Gateway Timeout",       "HTTP Version Not Supported", "Variant Also Negotiates",
    "Insufficient Storage",  "Loop Detected",           "",              "Not Extended",
    "Network Authentication Required",
};

// The level test comes first, so site.enabled() is asked only about levels that pass it.
bool site_enabled(const Site& site, std::span<const Field> fields, bool is_span = false) noexcept {
  return level_may_be_enabled(site.level()) && site.enabled(fields, is_span);
}

// A short text built on the stack, for field values that must not allocate.
class ShortText {
 public:
  // Text beyond the 96 bytes is cut off. size_ never exceeds the array, so the subtraction cannot
  // wrap.
  void append(std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), sizeof data_ - size_);
    std::copy_n(text.data(), n, data_ + size_);
    size_ += n;
  }
  // A number that does not fit is left out whole: size_ moves only on success.
  void append_number(std::uint64_t value) noexcept {
    auto [end, ec] = std::to_chars(data_ + size_, data_ + sizeof data_, value);
    if (ec == std::errc()) size_ = static_cast<std::size_t>(end - data_);
  }
  // The view points into this object, so callers keep the ShortText in a named local until the
  // event is written.
  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }

 private:
  char data_[96];
  std::size_t size_ = 0;
};

// Whole milliseconds since `start`, truncated: "12 ms".
ShortText latency_since(std::chrono::steady_clock::time_point start) noexcept {
  // The steady clock never runs backwards, so the difference is not negative and the unsigned cast
  // below is sound.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ShortText text;
  text.append_number(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  text.append(" ms");
  return text;
}

// "Status code: 500 Internal Server Error".
ShortText status_classification(std::uint16_t status) noexcept {
  ShortText text;
  text.append("Status code: ");
  text.append_number(status);
  // Below 500 this wraps to a huge index, which the range test rejects. 503 gives index 3,
  // "Service Unavailable"; 509 finds an empty phrase and 520 lies past the table, so both show the
  // number alone.
  const std::size_t index = status - kFirstFailureStatus;
  if (status >= kFirstFailureStatus && index < std::size(kServerErrorPhrases) &&
      !kServerErrorPhrases[index].empty()) {
    text.append(" ");
    text.append(kServerErrorPhrases[index]);
  }
  return text;
}

}  // namespace

RequestTrace::RequestTrace(std::string_view method, std::string_view uri, std::string_view version)
    : start_(std::chrono::steady_clock::now()) {
  if (site_enabled(kSpanSite, {}, true)) {
    const Field fields[] = {{"method", method}, {"uri", uri}, {"version", version}};
    try {
      append_span_context(span_, detail::colours(), kSpanName, fields);
    } catch (...) {
      // Also removes whatever part of the text was appended before the failure.
      span_.clear();  // no memory for the span: its events go without context
    }
  }
  // Decided apart from the span: with the span disabled, this event can still go out, without
  // context.
  if (site_enabled(kStartedSite, {}))
    detail::write_event({kStartedSite.level(), kStartedSite.target(), span_, kStarted, {}});
}

RequestTrace::~RequestTrace() = default;

void RequestTrace::response_ready(std::uint16_t status) noexcept {
  if (site_enabled(kFinishedSite, kFinishedFields)) {
    const ShortText latency = latency_since(start_);
    ShortText status_text;
    status_text.append_number(status);
    const Field fields[] = {{"latency", latency.view()}, {"status", status_text.view()}};
    detail::write_event({kFinishedSite.level(), kFinishedSite.target(), span_, kFinished, fields});
  }
  // Independent of the event above: a 503 can log both, a 404 only the first. This one is at error
  // level, so it can appear where debug events are filtered out.
  if (status >= kFirstFailureStatus && status <= kLastFailureStatus &&
      site_enabled(kFailureSite, kFailureFields)) {
    const ShortText classification = status_classification(status);
    const ShortText latency = latency_since(start_);
    const Field fields[] = {{"classification", classification.view()}, {"latency", latency.view()}};
    detail::write_event({kFailureSite.level(), kFailureSite.target(), span_, kFailed, fields});
  }
}

void RequestTrace::body_failed(std::string_view error_text) noexcept {
  if (!site_enabled(kFailureSite, kFailureFields)) return;
  // A string rather than a ShortText, which would cut a long error text at 96 bytes. Each thread
  // reuses its own.
  thread_local std::string classification;
  try {
    classification.assign("Error: ").append(error_text);
  } catch (...) {
    // Without memory for the text, the failure event is dropped.
    return;
  }
  const ShortText latency = latency_since(start_);
  const Field fields[] = {{"classification", classification}, {"latency", latency.view()}};
  detail::write_event({kFailureSite.level(), kFailureSite.target(), span_, kFailed, fields});
}

// `trace` must not be null and must outlive the Scope, since the entered context is a view of its
// span text. A disabled span enters an empty context, hiding any outer one until the Scope ends.
RequestTrace::Scope::Scope(const RequestTrace* trace) noexcept
    : previous_(detail::swap_span_context(trace->span_text())) {}
// Nested scopes must end in reverse order, on the thread that entered them: leaving B inside A
// brings back A's context, and leaving A the one before it.
RequestTrace::Scope::~Scope() { (void)detail::swap_span_context(previous_); }

}  // namespace quorvet::log
