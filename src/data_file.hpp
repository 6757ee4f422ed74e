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

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::missing;
  std::string bytes;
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
[[nodiscard]] std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                                       Replacement& replacement);

// Removes the temporary files that replace() left beside the file at `path` when its process was
// killed mid-save: "." + name + ".tmp-<pid>-<hex digits>" whose process no longer exists. Files
// of this process and of living ones are kept (another instance may be saving); anything else is
// left alone. Best effort: returns how many were removed.
std::size_t remove_stale_temporaries(const std::string& path);

}  // namespace quorvet::data_file
