#pragma once
// The request-tracing layer: a span per request and the started / finished / failed events.
// The connection creates one RequestTrace per routed request and reports what happens to it;
// the layer only observes, it never changes a request or a response. Under a filter that leaves
// the debug events off (the default), a successful request opens no span and formats nothing.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvet::log {

class RequestTrace {
 public:
  // Notes the start instant and opens the "request" span (if enabled), then emits
  // "started processing request" inside it.
  RequestTrace(std::string_view method, std::string_view uri, std::string_view version);
  RequestTrace(const RequestTrace&) = delete;
  RequestTrace& operator=(const RequestTrace&) = delete;
  ~RequestTrace();

  // The response head is ready: "finished processing request", and "response failed" for 5xx.
  void response_ready(std::uint16_t status) noexcept;
  // The response body failed while being sent: "response failed" with "Error: " + text.
  void body_failed(std::string_view error_text) noexcept;

  // While a Scope lives, events emitted on this thread carry the request span's context. A
  // request's task enters its trace again each time it resumes, on whichever thread.
  class Scope {
   public:
    explicit Scope(const RequestTrace* trace) noexcept;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    std::string_view previous_;  // the context entered before
  };
  [[nodiscard]] Scope enter() const noexcept { return Scope(this); }

  // The span context as it precedes an event's target, trailing space included
  // ("request{method=GET uri=/ version=HTTP/1.1}: ", with colour codes when they are on);
  // empty when the span is disabled.
  [[nodiscard]] std::string_view span_text() const noexcept { return span_; }

 private:
  std::chrono::steady_clock::time_point start_;
  std::string span_;
};

}  // namespace quorvet::log
