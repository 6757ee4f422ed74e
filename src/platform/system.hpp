#pragma once
// The few system calls that Linux has and other POSIX systems lack, each with a portable path.
// The Linux path is taken on Linux; the portable one elsewhere, on Android versions whose C
// library lacks the call, and everywhere when the build defines QUORVET_PORTABLE (so that the
// portable paths are built and tested on this project's own machines too).

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace quorvet::platform {

#if defined(__linux__) && !defined(QUORVET_PORTABLE)
inline constexpr bool kLinuxCalls = true;
#else
inline constexpr bool kLinuxCalls = false;
#endif

// Fills up to `size` bytes of `buffer` from the system's cryptographic random source: like
// getrandom(2), the count filled (possibly short) or -1 with errno set.
[[nodiscard]] ssize_t random_bytes(void* buffer, std::size_t size) noexcept;

// Sends up to `count` bytes of file `fd` from `*offset` to `socket` without copying them through
// this process, advancing `*offset`: like sendfile(2). Where the system cannot, -1 with errno
// ENOSYS, and the caller copies the bytes itself.
[[nodiscard]] ssize_t send_file(int socket, int fd, off_t* offset, std::size_t count) noexcept;

// Copies up to `count` bytes of file `from`, starting at `*from_offset`, to file `to` at its
// current position, inside the kernel, advancing both: like copy_file_range(2). -1 with errno set
// on failure; where the system has no such call, -1 with errno ENOSYS, and the caller copies the
// bytes itself (as it must too after EXDEV, EOPNOTSUPP or EINVAL: not possible for these files).
[[nodiscard]] ssize_t copy_file_part(int from, off_t* from_offset, int to, std::size_t count) noexcept;

// A file that lives in memory only, opened for reading and writing (close-on-exec), whose content
// can later be sealed against any change: like memfd_create(2) with sealing allowed. `name` is
// only for the system's own listings. Where the system has none, -1 with errno ENOSYS.
[[nodiscard]] int memory_file(const char* name) noexcept;

// A file without a name in `directory`, on that directory's file system, opened for reading and
// writing (close-on-exec, readable and writable by this user only): no other program can find it,
// and it is gone with its last descriptor. Like open(2) with O_TMPFILE. -1 with errno set where the
// directory cannot hold one (its file system lacks them, no room, no right to write there), with
// ENOSYS where the system has no such call.
[[nodiscard]] int unnamed_file(const char* directory) noexcept;

// Seals a memory_file() against writes, growth and shrinking, so that readers handed its
// descriptor may trust its bytes: 0 or -1 with errno.
[[nodiscard]] int seal_memory_file(int fd) noexcept;

// Has the allocator serve every block of kLargeBlockBytes or more from a mapping of its own, given
// back to the system once freed. glibc otherwise raises that bound to the largest block freed so
// far, after which large blocks come from the heap, where memory freed in its middle stays with the
// process: one large request would then hold its size for good. Nothing where the allocator has
// no such setting. Call before any other thread starts.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{128} << 10;
void return_large_blocks_to_system() noexcept;

// Opens `path` (relative to `directory`, or AT_FDCWD) like openat(2) with `flags`, but only if every
// step of the lookup can be answered from the kernel's caches: like openat2(2) with
// RESOLVE_CACHED. -1 with errno EAGAIN when the lookup would have to read the disk; ENOENT and
// ENOTDIR are as final as from openat(2). Where the system cannot look up this way, -1 with errno
// ENOSYS: after the first refusal the system is not asked again. With `symlinks` refused, a path
// that passes through a symbolic link fails with ELOOP (the portable path refuses such opens too).
enum class Symlinks : std::uint8_t { follow, refuse };
[[nodiscard]] int open_cached(int directory, const char* path, int flags,
                              Symlinks symlinks = Symlinks::follow) noexcept;

// Reads up to `size` bytes at `offset` like pread(2), but only bytes already in the page cache:
// like preadv2(2) with RWF_NOWAIT. -1 with errno EAGAIN when the first byte is not cached (a
// short count when a later one is not). Where the system cannot read this way, -1 with errno
// ENOSYS: after the first refusal the system is not asked again.
[[nodiscard]] ssize_t read_cached(int fd, void* buffer, std::size_t size, off_t offset) noexcept;

// Whether every byte of [offset, offset + length) of file `fd` is in the page cache, so that sending
// it cannot wait for the disk: like cachestat(2). False when some page is not, and wherever the
// system cannot tell (after the first refusal it is not asked again).
[[nodiscard]] bool is_cached(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

// Maps the first `size` bytes of the regular file `fd` (opened read-only) for reading, its pages
// read in at once, under a read lease: until release_file_view(), any process that opens the file
// for writing or truncates it waits (up to the system's lease-break time), so the mapped bytes
// cannot change or vanish under the reader, which a truncation would make fault. Like
// fcntl(F_SETLEASE, F_RDLCK) then mmap(MAP_POPULATE); the lease-break signal is one that is
// ignored unless handled (SIGURG), the lease being given up soon anyway. Null, with nothing held,
// where the system cannot (no leases: the file open for writing elsewhere, not this user's file,
// a file system without them) and everywhere without the Linux calls: the caller reads instead.
[[nodiscard]] const char* view_file(int fd, std::size_t size) noexcept;
// Unmaps a view_file() mapping and gives up its lease.
void release_file_view(int fd, const char* data, std::size_t size) noexcept;

// Renames `from` to `to` unless `to` exists (then -1 with errno EEXIST): 0 or -1 with errno.
// The portable path checks first, then renames; only another writer in the same folder in
// between could make it replace a file.
[[nodiscard]] int rename_no_replace(const char* from, const char* to) noexcept;

// The processors this process may run on; 1 if that cannot be learnt.
[[nodiscard]] unsigned processors_available() noexcept;

// Flags to open a directory only to look inside it, even one that may not be listed. Without
// O_PATH or O_SEARCH such a directory cannot be opened at all, and the open fails.
#if defined(O_PATH) && !defined(QUORVET_PORTABLE)
inline constexpr int kOpenSearchOnly = O_PATH;
#elif defined(O_SEARCH)
inline constexpr int kOpenSearchOnly = O_SEARCH;
#else
inline constexpr int kOpenSearchOnly = O_RDONLY;
#endif

// A send flag that holds a short write back until more data joins it, or 0 where there is none.
#if defined(MSG_MORE) && !defined(QUORVET_PORTABLE)
inline constexpr int kSendMore = MSG_MORE;
#else
inline constexpr int kSendMore = 0;
#endif

// A wall clock that is cheap to read and exact to the second.
#if defined(CLOCK_REALTIME_COARSE) && !defined(QUORVET_PORTABLE)
inline constexpr clockid_t kCoarseRealtime = CLOCK_REALTIME_COARSE;
#else
inline constexpr clockid_t kCoarseRealtime = CLOCK_REALTIME;
#endif

}  // namespace quorvet::platform
