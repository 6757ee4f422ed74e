#include "model.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>

#include "console.hpp"
#include "data_file.hpp"
#include "listing.hpp"
#include "os_error.hpp"

namespace quorvet {

// ---- The store

namespace {

constexpr std::string_view kSavedLine = "Database saved to ";
constexpr std::string_view kSaveFailedLine = "CRITICAL ERROR: Could not save data.json: ";
constexpr std::string_view kKeptAsideLine = "Kept the data file that could not be loaded as ";
constexpr std::string_view kKeptChangedLine = "Kept the data file as another program left it as ";
constexpr std::string_view kDirectorySyncFailedLine =
    "Saved data.json, but could not sync its folder (will try again at the next save): ";

// The largest save buffer kept for the next save. A larger one is given back once written: the
// indented text is several times the size of the entries it comes from, and keeping it for good
// would hold that memory for as long as the program runs.
constexpr std::size_t kKeptSaveBuffer = std::size_t{1} << 20;

// A generation no list reaches: the save writes whatever the file holds.
constexpr std::uint64_t kAlwaysWrite = UINT64_MAX;

// One whole line to a console stream. A console that cannot be written is no reason to fail, the
// file being written by then.
void print_line(int fd, std::string_view first, std::string_view second) {
  std::string line;
  line.reserve(first.size() + second.size() + 1);
  line.append(first).append(second).push_back('\n');
  console::print(fd, line);
}

bool is_json_whitespace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace

struct AppState::Shared {
  // Orders the saves: taken before `mutex`, held through the file write and the console line.
  std::mutex save_mutex;
  // Guarded by `save_mutex`:
  data_file::Replacement replacement;  // what the data file was, and what the next save must do first
  std::string save_buffer;          // reused by the saves of a small list
  std::uint64_t saved_generation = 0;  // the list generation the file holds, as of the last write

  std::mutex mutex;
  // The thread holding `mutex`, to catch a second lock on the same thread (a deadlock) in debug
  // builds: a handler must release the list before it saves.
  std::atomic<std::thread::id> owner{};
  // Guarded by `mutex`:
  bool poisoned = false;
  std::vector<Entry> entries;
  std::uint64_t generation = 0;     // bumped by every mutable access to `entries`
  // The listing's answer bytes, made from `entries` at `listing_generation`.
  std::shared_ptr<const ListingBytes> listing;
  std::uint64_t listing_generation = 0;
};

AppState::AppState(std::shared_ptr<Shared> shared, std::string file_path) noexcept
    : shared_(std::move(shared)), file_path_(std::move(file_path)) {}

AppState AppState::load(std::string file_path) {
  auto shared = std::make_shared<Shared>();
  // A save cut short by a kill leaves its temporary file; nothing else will ever remove it.
  data_file::remove_stale_temporaries(file_path);
  data_file::ReadResult file = data_file::read_whole(file_path);
  shared->replacement.last_known = file.identity;
  switch (file.outcome) {
    case data_file::ReadOutcome::missing:
    case data_file::ReadOutcome::not_regular:
    case data_file::ReadOutcome::foreign_link:
      break;
    case data_file::ReadOutcome::unreadable:
      shared->replacement.keep_unloadable = true;
      break;
    case data_file::ReadOutcome::read:
      if (auto decoded = decode_entries(file.bytes)) {
        shared->entries = std::move(*decoded);
      } else {
        // A file of white space holds nothing worth keeping.
        shared->replacement.keep_unloadable = !is_json_whitespace(file.bytes);
      }
      break;
  }
  return AppState(std::move(shared), std::move(file_path));
}

std::expected<AppState::Guard, Poisoned> AppState::lock() const {
  Guard guard(*shared_);
  if (shared_->poisoned) return std::unexpected(Poisoned{});
  return guard;
}

std::expected<void, SaveError> AppState::save() const { return save_change(kAlwaysWrite); }

std::expected<void, SaveError> AppState::save_change(std::uint64_t generation) const {
  std::lock_guard order(shared_->save_mutex);
  std::string& buffer = shared_->save_buffer;
  // A save that began after the change and wrote the list has made it durable already.
  const bool covered = generation != kAlwaysWrite && shared_->saved_generation >= generation;
  std::uint64_t written = 0;
  bool out_of_memory = false;
  {
    auto guard = lock();
    if (!guard) return std::unexpected(SaveError{{}, true});
    if (!covered) {
      written = guard->generation();
      buffer.clear();
      // Caught here, inside the guard's scope: running short of memory is no fault of the list,
      // which must not be poisoned for it.
      try {
        json::Writer writer(buffer, json::Layout::indented);
        write_entries(writer, guard->view());
      } catch (const std::bad_alloc&) {
        buffer.clear();
        buffer.shrink_to_fit();
        out_of_memory = true;
      }
    }
  }
  if (out_of_memory) {
    std::string reason = os_error_text(ENOMEM);
    print_line(STDERR_FILENO, kSaveFailedLine, reason);
    return std::unexpected(SaveError{std::move(reason), false});
  }
  if (covered) {
    print_line(STDOUT_FILENO, kSavedLine, file_path_);
    return {};
  }
  data_file::Replacement& replacement = shared_->replacement;
  auto replaced = data_file::replace(file_path_, buffer, replacement);
  if (buffer.capacity() > kKeptSaveBuffer) std::string().swap(buffer);
  if (replacement.kept_as) {
    print_line(STDERR_FILENO, replacement.kept_changed ? kKeptChangedLine : kKeptAsideLine, *replacement.kept_as);
  }
  if (!replaced) {
    print_line(STDERR_FILENO, kSaveFailedLine, replaced.error());
    return std::unexpected(SaveError{std::move(replaced.error()), false});
  }
  shared_->saved_generation = written;
  // The new content is in the file whatever the folder's sync did, so the change counts as saved.
  if (replacement.directory_sync_failure) {
    print_line(STDERR_FILENO, kDirectorySyncFailedLine, *replacement.directory_sync_failure);
  }
  print_line(STDOUT_FILENO, kSavedLine, file_path_);
  return {};
}

AppState::Guard::Guard(Shared& shared)
    : shared_(&shared),
      lock_((assert(shared.owner.load() != std::this_thread::get_id() && "list lock taken twice by one thread"),
             shared.mutex)),
      uncaught_at_start_(std::uncaught_exceptions()) {
  shared.owner.store(std::this_thread::get_id());
}

AppState::Guard::Guard(Guard&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)),
      lock_(std::move(other.lock_)),
      uncaught_at_start_(other.uncaught_at_start_) {}

AppState::Guard::~Guard() {
  if (shared_ == nullptr || !lock_.owns_lock()) return;
  if (std::uncaught_exceptions() > uncaught_at_start_) shared_->poisoned = true;
  shared_->owner.store(std::thread::id());
}

std::vector<Entry>& AppState::Guard::change() const noexcept {
  ++shared_->generation;
  return shared_->entries;
}

const std::vector<Entry>& AppState::Guard::view() const noexcept { return shared_->entries; }

std::uint64_t AppState::Guard::generation() const noexcept { return shared_->generation; }

std::shared_ptr<const ListingBytes> AppState::Guard::cached_listing() const noexcept {
  if (shared_->listing_generation != shared_->generation) return nullptr;
  return shared_->listing;
}

void AppState::Guard::cache_listing(std::uint64_t generation,
                                    std::shared_ptr<const ListingBytes> bytes) const noexcept {
  if (generation != shared_->generation) return;
  shared_->listing = std::move(bytes);
  shared_->listing_generation = generation;
}

void AppState::Guard::poison() noexcept { shared_->poisoned = true; }

}  // namespace quorvet
