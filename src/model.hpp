#pragma once
// `AppState`, the entry store: the list shared by all handlers behind one lock, loaded once from the
// data file and written back to it, whole, after every change. Knows entries (entry.hpp); nothing
// of HTTP.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "entry.hpp"

namespace quorvet {

class ListingBytes;

// ---- The store

struct SaveError {
  // Why the file was not written, e.g. "Permission denied (os error 13)"; empty when poisoned.
  std::string reason;
  // The lock was poisoned: nothing was written and nothing printed; the caller ends its request
  // with a fatal error.
  bool poisoned = false;
};

// lock() found the lock poisoned: an earlier holder ended with a fatal error.
struct Poisoned {};

// The store's handle. Copies are cheap and share the one list and its lock (the path is copied).
class AppState {
 public:
  class Guard;

  // Creates the store from the data file at `file_path` (relative paths from the working
  // directory). This is the store's `new`, named `load` since `new` is a C++ keyword. Never fails
  // and prints nothing: a missing, unreadable or invalid file gives an empty list. A regular file
  // that could not be loaded is kept aside by the first save (see save()).
  [[nodiscard]] static AppState load(std::string file_path);

  // Writes the whole list, indented, to `file_path` and prints "Database saved to <path>" on
  // standard output, or on failure "CRITICAL ERROR: Could not save data.json: <reason>" on
  // standard error and returns the reason. The caller must not hold the list lock: the list is
  // encoded under it, through a buffer of bounded size handed to the temporary file as it fills
  // (copies into the page cache), and the file is synced and renamed after releasing it, so that
  // readers and changers do not wait for the disk. Saves never overlap (a second lock orders them, taken before the list
  // lock), and each writes the list as it stands when its turn comes, so the file ends up holding
  // the list as of the last save. The file is replaced atomically and durably (private temporary
  // file in the same directory, fsync, rename, fsync of the directory); a new file is readable by
  // its owner only, and an existing one keeps its permission bits unless they are wider than that.
  // Through a symbolic link of this user or root the link's target is replaced; another user's
  // link fails the save. A file that failed to load is first kept aside in its directory as
  // "<name>.unreadable-YYYYMMDDTHHMMSSZ", and one that another program changed since the last load
  // or save as "<name>.changed-YYYYMMDDTHHMMSSZ" (one line on standard error says where); if that
  // fails, the save fails. A directory sync that fails after the rename does not: the change is in
  // the file, a line on standard error says the folder sync failed, and the next save syncs it
  // again. A poisoned lock returns SaveError{.poisoned = true} and prints nothing.
  // When the list has only grown by append() since this process last wrote the file, and the file
  // is still as written then, the new file starts with a copy of the old one's bytes and only the
  // new entries are encoded; the bytes are the same as a whole encoding would give.
  [[nodiscard]] std::expected<void, SaveError> save() const;

  // The save that follows a change: the same, except that the write is left out when a save that
  // began after the change (Guard::generation() just after it) has already written the list
  // successfully, the file then holding the change. The message is printed either way: one per
  // change. Under many concurrent changes, one write thus makes all of them durable.
  [[nodiscard]] std::expected<void, SaveError> save_change(std::uint64_t generation) const;

  // Takes the lock, waiting while another thread holds it. A poisoned lock is released again and
  // reported as Poisoned. The guard gives the list; see Guard for how it poisons the lock.
  [[nodiscard]] std::expected<Guard, Poisoned> lock() const;

  // Encodes the listing and keeps it (Guard::listing()) ahead of the first request for it, from a
  // thread that has nothing else to do while start-up goes on: a large list is then answered at
  // once. Does nothing with a poisoned lock; short of memory, keeps nothing, and the first listing
  // tries again.
  void prepare_listing() const noexcept;

  [[nodiscard]] const std::string& file_path() const noexcept { return file_path_; }

 private:
  struct Shared;
  AppState(std::shared_ptr<Shared> shared, std::string file_path) noexcept;

  std::shared_ptr<Shared> shared_;  // the list, its lock and poisoned mark
  std::string file_path_;
};

// Holds the list lock for its lifetime. If it is destroyed while an exception unwinds through its
// holder, or poison() was called, the lock is marked poisoned for good.
class AppState::Guard {
 public:
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&&) = delete;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  // The list, to change it. Each call counts as a change (see generation()), whether or not the
  // caller then changes anything: take view() to read, append() to add an entry at the end.
  [[nodiscard]] std::vector<Entry>& change() const noexcept;
  // Adds `entry` at the end of the list: a change that the next save can write by adding to the
  // file's text instead of writing every entry again. Throws std::bad_alloc when the list cannot
  // grow, leaving it as it was.
  void append(Entry&& entry) const;
  // The list, only to read it: not a change.
  [[nodiscard]] const std::vector<Entry>& view() const noexcept;

  // The change count: bumped by every change() call, so two equal readings mean the same list.
  [[nodiscard]] std::uint64_t generation() const noexcept;

  // The listing's answer bytes as last kept by cache_listing(), if they were made from the list as
  // it is now; null otherwise.
  [[nodiscard]] std::shared_ptr<const ListingBytes> cached_listing() const noexcept;
  // Keeps `bytes`, made from the list at `generation`; dropped at once if the list has changed since.
  void cache_listing(std::uint64_t generation, std::shared_ptr<const ListingBytes> bytes) const noexcept;
  // The listing's answer bytes for the list as it is now: those kept, else encoded now and kept.
  // Throws std::bad_alloc when memory runs short; the holder catches it while the guard lives, as
  // an exception passing the guard would poison the lock.
  [[nodiscard]] std::shared_ptr<const ListingBytes> listing() const;

  // A fatal error ends the work done under this guard: mark the lock poisoned.
  void poison() noexcept;

 private:
  friend class AppState;
  explicit Guard(Shared& shared);

  Shared* shared_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_at_start_;
};

}  // namespace quorvet
