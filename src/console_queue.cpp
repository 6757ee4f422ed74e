#include "console_queue.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace quorvet::console {

bool LineQueue::push(int fd, std::string_view text, OnFailure on_failure) noexcept {
  if (text.size() <= capacity_ - queued_bytes_) {
    try {
      items_.push_back(Item{fd, std::string(text), on_failure, 0});
      queued_bytes_ += text.size();
      // Lines dropped from now on are counted after this one, not before it.
      if (OpenCount* open = open_count(fd)) open->fd = -1;
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  count_drop(fd, text);
  return false;
}

std::optional<LineQueue::Line> LineQueue::pop() noexcept {
  if (items_.empty()) return std::nullopt;
  Item& item = items_.front();
  std::optional<Line> line(std::in_place, Line{item.fd, std::move(item.text), item.on_failure});
  if (item.dropped == 0) {
    queued_bytes_ -= line->text.size();
  } else {
    try {
      line->text.append(kDroppedText).append(std::to_string(item.dropped)).push_back('\n');
    } catch (const std::bad_alloc&) {
      line->text.clear();  // the count is lost, the lines after it are not
    }
  }
  items_.pop_front();
  ++front_number_;
  return line;
}

LineQueue::OpenCount* LineQueue::open_count(int fd) noexcept {
  for (OpenCount& open : open_counts_) {
    if (open.fd == fd && open.number >= front_number_) return &open;
  }
  return nullptr;
}

void LineQueue::count_drop(int fd, std::string_view text) noexcept {
  const auto lines = std::max<std::size_t>(1, static_cast<std::size_t>(std::ranges::count(text, '\n')));
  if (OpenCount* open = open_count(fd)) {
    items_[open->number - front_number_].dropped += lines;
    return;
  }
  for (OpenCount& slot : open_counts_) {
    // Free: never used, closed by a line queued after it, or its count already taken.
    if (slot.fd != -1 && slot.number >= front_number_) continue;
    try {
      items_.push_back(Item{fd, std::string(), OnFailure{}, lines});
    } catch (const std::bad_alloc&) {
      return;
    }
    slot = OpenCount{fd, front_number_ + items_.size() - 1};
    return;
  }
}

}  // namespace quorvet::console
