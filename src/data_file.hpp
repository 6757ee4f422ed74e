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

enum class ReadOutcome : std::uint8_t {
  read,         // `bytes` holds the whole file
  missing,      // nothing at the path
  not_regular,  // a directory, FIFO, device... (left alone, never opened for reading data)
  unreadable,   // a regular file that could not be read (no permission, I/O error)
};

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::missing;
  std::string bytes;
};

// Reads the file at `path` (through symbolic links) whole.
[[nodiscard]] ReadResult read_whole(const std::string& path);

// What replace() is to do with the file it replaces before that.
struct KeepAside {
  // In: keep the current file under another name first. Cleared once that is done, or once there
  // turned out to be no file to keep.
  bool pending = false;
  // Out: the path it was kept under, set as soon as it is kept (even if a later step fails).
  std::optional<std::string> kept_as;
};

// Replaces the file at `path` with `bytes`. Through symbolic links the final target is replaced,
// not the link. Steps: a temporary file in the target's directory (created exclusively, with the
// old file's permission bits, or 0666 less the creation mask for a new file) is written and
// fsync'ed; the old file is kept aside if asked, as "<name>.unreadable-YYYYMMDDTHHMMSSZ" (a counter
// added if taken; never replacing a file); the temporary file is renamed over the target and the
// directory fsync'ed. On failure the temporary file is removed and the reason returned in the
// form "<system message> (os error <n>)"; a directory or other non-regular file at the path fails
// without being touched.
[[nodiscard]] std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                                       KeepAside& keep_aside);

// Removes the temporary files that replace() left beside the file at `path` when its process was
// killed mid-save: "." + name + ".tmp-<pid>-<n>" whose process no longer exists. Files of this
// process and of living ones are kept (another instance may be saving); anything else is left
// alone. Best effort: returns how many were removed.
std::size_t remove_stale_temporaries(const std::string& path);

}  // namespace quorvet::data_file
