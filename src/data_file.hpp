#pragma once
// The data file on disk: reading it whole, and replacing it whole so that a crash or kill at any
// instant leaves either the old or the new content, never a truncated file. Knows nothing of what
// the file holds.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fd.hpp"

namespace quorvet::data_file {

// What a file was at one moment: enough to tell that another program replaced or rewrote it.
// Equal identities are taken to mean the same content.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class ReadOutcome : std::uint8_t {
  read,          // `bytes` holds the whole file
  missing,       // nothing at the path
  not_regular,   // a directory, FIFO, device... (left alone, never opened for reading data)
  unreadable,    // a regular file that could not be read (no permission, I/O error)
  foreign_link,  // a symbolic link on the way belongs to another user: not followed
};

struct ReadResult;

// A file's whole content. A large file is mapped under a read lease where the system allows
// (platform::view_file(): no other process can change it while it is held), else read into
// memory. Holds the mapping and the lease until destroyed.
class FileText {
 public:
  FileText() = default;
  FileText(FileText&& other) noexcept;
  FileText& operator=(FileText&&) = delete;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText();

  [[nodiscard]] std::string_view view() const noexcept {
    return mapped_ != nullptr ? std::string_view(mapped_, size_) : std::string_view(copy_);
  }
  [[nodiscard]] bool mapped() const noexcept { return mapped_ != nullptr; }

 private:
  friend ReadResult read_whole(const std::string& path);
  std::string copy_;
  UniqueFd file_;  // the mapped file, open for its lease
  const char* mapped_ = nullptr;
  std::size_t size_ = 0;
};

// Files at least this large are mapped rather than read, where they can be: no copy, and no page
// of memory to fault in per page of file.
inline constexpr std::size_t kMapMinBytes = std::size_t{1} << 20;

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::missing;
  FileText bytes;
  // The regular file found (read or unreadable); empty otherwise.
  std::optional<FileIdentity> identity;
};

// Reads the file at `path` whole, through symbolic links owned by this process's user or root.
[[nodiscard]] ReadResult read_whole(const std::string& path);

// What replace() knows of the file it replaces and is to do with it before that. Kept by the
// caller from one replace() to the next.
struct Replacement {
  // In: the file as last read or written (none: there was no regular file). A file found different
  // is kept aside as "<name>.changed-YYYYMMDDTHHMMSSZ" before it is replaced: another program
  // wrote it. Out: the file as now written, once the rename is done.
  std::optional<FileIdentity> last_known;
  // In: keep the current file aside as "<name>.unreadable-YYYYMMDDTHHMMSSZ" first (it could not
  // be loaded). Cleared once the file is kept (under either name) or turned out to be gone.
  bool keep_unloadable = false;
  // In/out: an earlier rename is in place but its directory was not synced; replace() syncs the
  // directory before anything else, and sets this again when its own sync fails.
  bool directory_sync_pending = false;

  // Out, for one call: where the file was kept aside, set as soon as it is (even if a later
  // step fails); whether it was kept as changed by another program; and, when the new content
  // is in place but the directory could not be synced, why ("<system message> (os error <n>)").
  std::optional<std::string> kept_as;
  bool kept_changed = false;
  std::optional<std::string> directory_sync_failure;
};

// Replaces the file at `path` with `bytes`. Through symbolic links (owned by this process's user or
// root; any other fails the call untouched) the final target is replaced, not the link. Steps: a
// temporary file ".<name>.tmp-<pid>-<16 random hex digits>" in the target's directory (created
// exclusively, never through a link, readable by its owner only) is written and fsync'ed, and gets
// the old file's permission bits when they give no more than owner read and write (a new file
// stays 0600); the old file is kept aside if `replacement` asks or finds it changed (a counter
// added to a taken name; never replacing a file); the temporary file is renamed over the target
// and the directory fsync'ed. A failed directory sync after the rename does not fail the call: the
// content is in place (see Replacement). On failure the temporary file is removed and the reason
// returned in the form "<system message> (os error <n>)", or a sentence for a refused link; a
// directory or other non-regular file at the path fails without being touched.
// The same as begin_replace(), Replacing::write() of `bytes`, then finish_replace().
[[nodiscard]] std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                                       Replacement& replacement);

// A replace() under way, for content made and written piece by piece: the temporary file is made
// and has its permissions; the content goes in with write(). Destroyed without finish_replace(),
// it closes and removes the temporary file, leaving the target as it was.
class Replacing {
 public:
  Replacing(Replacing&& other) noexcept;
  Replacing& operator=(Replacing&&) = delete;
  Replacing(const Replacing&) = delete;
  Replacing& operator=(const Replacing&) = delete;
  ~Replacing();

  // Appends `bytes` to the temporary file (a copy into the page cache: no wait for the disk).
  // Once a write has failed, the rest is ignored and finish_replace() fails with its reason.
  void write(std::string_view bytes) noexcept;
  [[nodiscard]] bool failed() const noexcept { return error_ != 0; }

  // The regular file begin_replace() found at the target, as it was then; none if there was none.
  [[nodiscard]] const std::optional<FileIdentity>& found() const noexcept { return old_; }

  // Starts the content with the file found(), all but its last end.size() bytes, which must be
  // `end`: for content that is the old file's with a new ending. The bytes are copied inside the
  // kernel where the system can, else read and written here. Call before anything else is written.
  // False when the file is not the one found (replaced, rewritten or removed since), does not end
  // with `end`, or could not be copied: the temporary file is then emptied again (see rewind()).
  [[nodiscard]] bool copy_found_except_end(std::string_view end) noexcept;

  // Empties the temporary file, so that the content is written again from its start. A failure
  // to do so fails the replacement: finish_replace() returns its reason.
  void rewind() noexcept;

 private:
  friend std::expected<Replacing, std::string> begin_replace(const std::string&, Replacement&);
  friend std::expected<void, std::string> finish_replace(Replacing, Replacement&);
  Replacing() = default;

  std::string target_;  // the file replaced, symbolic links followed
  std::string temp_;    // the temporary file; empty once renamed or removed
  UniqueFd fd_;
  std::optional<FileIdentity> old_;  // the regular file found at the target, if any
  int error_ = 0;                    // the errno of the first failed write
};

// The first steps of replace(): resolves the links, syncs the directory of an earlier save if
// `replacement` asks, checks what is at the target, and makes the temporary file with its
// permissions. Fails, leaving nothing behind, as replace() does.
[[nodiscard]] std::expected<Replacing, std::string> begin_replace(const std::string& path,
                                                                  Replacement& replacement);

// The last steps of replace() for the content written: fsync of the temporary file, the old file
// kept aside if need be, the rename and the directory sync. Fails as replace() does, a failed
// write with its reason.
[[nodiscard]] std::expected<void, std::string> finish_replace(Replacing replacing, Replacement& replacement);

// Removes the temporary files that replace() left beside the file at `path` when its process was
// killed mid-save: "." + name + ".tmp-<pid>-<hex digits>" whose process no longer exists. Files
// of this process and of living ones are kept (another instance may be saving); anything else is
// left alone. Best effort: returns how many were removed.
std::size_t remove_stale_temporaries(const std::string& path);

}  // namespace quorvet::data_file
