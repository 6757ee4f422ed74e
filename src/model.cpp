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
#include <filesystem>
#include <new>
#include <optional>
#include <span>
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

// The save lays the file's text out in a buffer of about this size, written to the temporary file
// each time it fills: the indented text is several times the size of the entries it comes from
// (9 bytes for each `0` of an array of zeros), so a whole-file buffer would cost memory in
// proportion to the list. Each write is a copy into the page cache; at this size their count
// stays small (about 720 for a 46 MB file, a few milliseconds of a save that takes a quarter of a
// second), and a larger buffer saved no time measurably.
constexpr std::size_t kSaveChunk = std::size_t{64} << 10;
// The largest save buffer kept for the next save. One piece of text (a long string member) can
// make it grow past the chunk; it is then given back once written.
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

// Hands a save's text to its temporary file as the writer's buffer fills.
class FileDrain final : public json::Drain {
 public:
  explicit FileDrain(data_file::Replacing& file) noexcept : file_(file) {}
  void take(std::string_view bytes) override { file_.write(bytes); }

 private:
  data_file::Replacing& file_;
};

// The bytes that close the file's text when the list is not empty: what a save that goes on from
// the previous file's text takes off before adding the new entries.
const std::string& list_end() {
  static const std::string end = [] {
    std::string text;
    json::Writer writer(text, json::Layout::indented);
    writer.resume_array();
    writer.end_array();
    return text;
  }();
  return end;
}

}  // namespace

struct AppState::Shared {
  // Orders the saves: taken before `mutex`, held through the file write and the console line.
  std::mutex save_mutex;
  // Guarded by `save_mutex`:
  data_file::Replacement replacement;  // what the data file was, and what the next save must do first
  std::string save_buffer;          // reused by the saves of a small list
  std::uint64_t saved_generation = 0;  // the list generation the file holds, as of the last write
  std::size_t saved_count = 0;         // the entries it holds
  // The last save wrote the file, and none has failed since: unless another program changed it
  // (see `replacement.last_known`), the file holds the list at `saved_generation` as this process
  // lays it out.
  bool file_is_saved_list = false;

  std::mutex mutex;
  // The thread holding `mutex`, to catch a second lock on the same thread (a deadlock) in debug
  // builds: a handler must release the list before it saves.
  std::atomic<std::thread::id> owner{};
  // Guarded by `mutex`:
  bool poisoned = false;
  std::vector<Entry> entries;
  std::uint64_t generation = 0;     // bumped by every mutable access to `entries`
  // The generation of the last change other than an append(). Written under `mutex`; a save reads
  // it without the lock first, to judge whether starting from the old file is worth trying.
  std::atomic<std::uint64_t> rewrite_generation{0};
  // The listing's answer bytes, made from `entries` at `listing_generation`.
  std::shared_ptr<const ListingBytes> listing;
  std::uint64_t listing_generation = 0;
  // Where a large listing's file is made: the data file's directory. Set once at load.
  std::string listing_directory;
};

AppState::AppState(std::shared_ptr<Shared> shared, std::string file_path) noexcept
    : shared_(std::move(shared)), file_path_(std::move(file_path)) {}

AppState AppState::load(std::string file_path) {
  auto shared = std::make_shared<Shared>();
  shared->listing_directory = std::filesystem::path(file_path).parent_path().native();
  if (shared->listing_directory.empty()) shared->listing_directory = ".";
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
      if (auto decoded = decode_entries(file.bytes.view())) {
        shared->entries = std::move(*decoded);
      } else {
        // A file of white space holds nothing worth keeping.
        shared->replacement.keep_unloadable = !is_json_whitespace(file.bytes.view());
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
  Shared& shared = *shared_;
  std::string& buffer = shared.save_buffer;
  data_file::Replacement& replacement = shared.replacement;
  auto fail = [&](std::string reason) -> std::expected<void, SaveError> {
    shared.file_is_saved_list = false;
    print_line(STDERR_FILENO, kSaveFailedLine, reason);
    return std::unexpected(SaveError{std::move(reason), false});
  };
  // A save that began after the change and wrote the list has made it durable already.
  const bool covered = generation != kAlwaysWrite && shared.saved_generation >= generation;
  // The temporary file is made before the list is taken, so that the list waits for no file
  // system call but the writes of the text.
  std::optional<data_file::Replacing> file;
  std::optional<std::string> not_begun;
  if (!covered) {
    auto begun = data_file::begin_replace(file_path_, replacement);
    if (begun) {
      file.emplace(std::move(*begun));
    } else {
      not_begun = std::move(begun.error());
    }
  }
  // When the list has only grown at its end since the last save, the file's text up to its
  // closing bracket stays as it is: copied before the list is taken, it is checked under the lock
  // that no other change came in the meantime.
  bool goes_on = file && shared.file_is_saved_list && shared.saved_count > 0 && file->found() &&
                 file->found() == replacement.last_known && !replacement.keep_unloadable &&
                 shared.rewrite_generation.load(std::memory_order_relaxed) <= shared.saved_generation &&
                 file->copy_found_except_end(list_end());
  std::uint64_t written = 0;
  std::size_t count = 0;
  bool out_of_memory = false;
  {
    auto guard = lock();
    if (!guard) return std::unexpected(SaveError{{}, true});
    // The list is encoded under its lock, each full buffer written as it fills; what is left
    // once the list is laid out is written after the lock is released.
    if (file) {
      written = guard->generation();
      std::span<const Entry> entries = guard->view();
      count = entries.size();
      if (goes_on && shared.rewrite_generation.load(std::memory_order_relaxed) > shared.saved_generation) {
        file->rewind();
        goes_on = false;
      }
      buffer.clear();
      FileDrain drain(*file);
      // Caught here, inside the guard's scope: running short of memory is no fault of the list,
      // which must not be poisoned for it.
      try {
        // Room for the chunk and the piece of text that may pass its end.
        if (buffer.capacity() < kSaveChunk) buffer.reserve(kSaveChunk + kSaveChunk / 4);
        json::Writer writer(buffer, json::Layout::indented, drain, kSaveChunk);
        if (goes_on) {
          writer.resume_array();
          entries = entries.subspan(shared.saved_count);
        } else {
          writer.begin_array();
        }
        for (const Entry& entry : entries) {
          write_entry(writer, entry);
          if (file->failed()) break;  // the save fails: the rest need not be laid out
        }
        writer.end_array();
      } catch (const std::bad_alloc&) {
        buffer.clear();
        buffer.shrink_to_fit();
        out_of_memory = true;
      }
    }
  }
  if (not_begun) return fail(std::move(*not_begun));
  if (out_of_memory) {
    file.reset();
    return fail(os_error_text(ENOMEM));
  }
  if (covered) {
    print_line(STDOUT_FILENO, kSavedLine, file_path_);
    return {};
  }
  file->write(buffer);
  if (buffer.capacity() > kKeptSaveBuffer) std::string().swap(buffer);
  auto replaced = data_file::finish_replace(std::move(*file), replacement);
  if (replacement.kept_as) {
    print_line(STDERR_FILENO, replacement.kept_changed ? kKeptChangedLine : kKeptAsideLine, *replacement.kept_as);
  }
  if (!replaced) return fail(std::move(replaced.error()));
  shared.saved_generation = written;
  shared.saved_count = count;
  shared.file_is_saved_list = true;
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
  shared_->rewrite_generation.store(shared_->generation, std::memory_order_relaxed);
  return shared_->entries;
}

void AppState::Guard::append(Entry&& entry) const {
  // Counted before the growth, which may throw: a change that did not happen costs one save.
  ++shared_->generation;
  shared_->entries.push_back(std::move(entry));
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

std::shared_ptr<const ListingBytes> AppState::Guard::listing() const {
  if (auto kept = cached_listing()) return kept;
  auto bytes = ListingBytes::encode(shared_->entries, shared_->listing_directory);
  cache_listing(shared_->generation, bytes);
  return bytes;
}

void AppState::prepare_listing() const noexcept {
  auto guard = lock();
  if (!guard) return;
  try {
    (void)guard->listing();
  } catch (const std::bad_alloc&) {
  }
}

void AppState::Guard::poison() noexcept { shared_->poisoned = true; }

}  // namespace quorvet
