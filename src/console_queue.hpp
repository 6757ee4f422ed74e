#pragma once
// The lines waiting for the console: a queue of bounded size that keeps their order and drops
// whole texts when full, remembering in their place how many lines were dropped. Not locked: the
// console (console.cpp) guards it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quorvet::console {

// What to do when a line could not be written: `report(context, errno)` runs on the thread that
// wrote, and may print (the line that failed is gone by then). No report when `report` is null.
struct OnFailure {
  void (*report)(int context, int error) noexcept = nullptr;
  int context = -1;
};

// Starts the line written in place of the lines that found the queue full, followed by their number.
inline constexpr std::string_view kDroppedText = "Console lines dropped while the console was not reading: ";

class LineQueue {
 public:
  struct Line {
    int fd = -1;
    std::string text;
    OnFailure on_failure;
  };

  // At most `capacity` bytes of text wait at once.
  explicit LineQueue(std::size_t capacity) noexcept : capacity_(capacity) {}

  // Queues `text` (whole lines) for `fd` and returns true, or, when the text waiting would then
  // pass the capacity (or there is no memory for it), drops it whole, counts its lines and
  // returns false. Where lines for `fd` were dropped, pop() gives one line saying how many, after
  // the lines queued before them and before any queued for `fd` after them.
  bool push(int fd, std::string_view text, OnFailure on_failure) noexcept;

  // Takes the next line to write, or nothing when none waits. Its bytes no longer count against
  // the capacity.
  std::optional<Line> pop() noexcept;

  [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
  [[nodiscard]] std::size_t queued_bytes() const noexcept { return queued_bytes_; }

 private:
  struct Item {
    int fd;
    std::string text;
    OnFailure on_failure;
    std::size_t dropped;  // non-zero: the place of this many dropped lines, `text` unused
  };
  // The count of dropped lines for one descriptor that later drops for it still join.
  struct OpenCount {
    int fd = -1;
    std::uint64_t number = 0;  // of the item holding it
  };

  void count_drop(int fd, std::string_view text) noexcept;
  OpenCount* open_count(int fd) noexcept;

  std::size_t capacity_;
  std::size_t queued_bytes_ = 0;
  std::deque<Item> items_;
  std::uint64_t front_number_ = 0;  // items are numbered in order of queueing
  // Two are enough for standard output and standard error; drops for further descriptors while
  // both are in use are not counted.
  std::array<OpenCount, 2> open_counts_{};
};

}  // namespace quorvet::console
