#include "server/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "time/instant.hpp"
#include "fd.hpp"
#include "os_error.hpp"
#include "log/log.hpp"
#include "platform/system.hpp"
#include "server/byte_range.hpp"
#include "server/file_cache.hpp"
#include "server/http1/chars.hpp"
#include "server/mime_table.hpp"
#include "server/static_path.hpp"

namespace quorvet::server {
namespace {

constexpr std::string_view kAllowedMethods = "GET,HEAD";
constexpr std::string_view kIndexFile = "index.html";
constexpr std::string_view kMultipartRefusal = "Cannot serve multipart range requests";
constexpr std::string_view kNulInPath = "file name contains a NUL byte";
// 9999-12-31T23:59:59Z, the last second an HTTP date can express.
constexpr std::int64_t kLatestHttpDate = 253'402'300'799;
// Non-blocking so that opening a FIFO cannot hold a pool thread; it changes nothing for reads of
// regular files.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A body up to this size (one streaming piece) is read here, in the same turn on the blocking pool
// as the open, so that a small file costs one trip to the pool rather than two.
constexpr std::uint64_t kInlineBodyBytes = 65'536;
// No other site may show these pages in a frame: a page that frames the organiser could trick a
// click onto delete or import. The older header covers browsers without frame-ancestors.
constexpr std::string_view kFramePolicy = "frame-ancestors 'none'";
constexpr std::string_view kFrameOptions = "DENY";
// A browser may ask again, with the file's date, before it uses a copy it holds: without this it
// reuses a copy for a tenth of its age unasked, so after the page's files are updated it would
// open the new page with some old modules.
constexpr std::string_view kCacheControl = "no-cache";

// A file or directory opened by path, with the metadata of exactly what was opened.
struct OpenFile {
  UniqueFd fd;
  struct stat metadata {};
};

// Why opening failed: the errno, or a text of our own for names the system cannot be given; or
// that it gave up rather than wait (see Calls).
struct OpenError {
  int code = 0;
  std::string_view text;  // set only when `code` alone does not describe the failure
  bool would_wait = false;
};

// Which file calls an answer may make. `may_wait` is for the blocking pool: calls may wait for
// the disk. `never_wait` is for the connection's own thread: only calls the kernel answers from
// its caches, and a request they cannot answer is given up and goes to the pool.
enum class Calls : std::uint8_t { may_wait, never_wait };

std::expected<OpenFile, OpenError> open_at(int directory, const char* path, int flags,
                                           Calls calls) {
  OpenFile file;
  file.fd = UniqueFd(calls == Calls::may_wait ? ::openat(directory, path, flags)
                                              : platform::open_cached(directory, path, flags));
  if (file.fd.get() < 0) {
    // Without waiting, only a name that is plainly not there is a final answer; everything else
    // (a lookup the cache cannot finish, a forbidden directory, no such call) is left to the pool.
    if (calls == Calls::never_wait && errno != ENOENT && errno != ENOTDIR)
      return std::unexpected(OpenError{errno, {}, true});
    return std::unexpected(OpenError{errno, {}});
  }
  if (::fstat(file.fd.get(), &file.metadata) != 0) return std::unexpected(OpenError{errno, {}});
  return file;
}

// Opens `path` for reading. A directory the process may search but not list cannot be opened for
// reading, yet it is still a directory to redirect or to look for an index in; a path-only handle
// serves for that.
std::expected<OpenFile, OpenError> open_path(const std::string& path, Calls calls) {
  auto file = open_at(AT_FDCWD, path.c_str(), kOpenFlags, calls);
  if (file || file.error().code != EACCES) return file;
  auto directory =
      open_at(AT_FDCWD, path.c_str(), platform::kOpenSearchOnly | O_CLOEXEC | O_DIRECTORY, calls);
  if (directory) return directory;
  return file;
}

bool is_directory(const OpenFile& file) noexcept { return S_ISDIR(file.metadata.st_mode); }

// Missing files, forbidden ones and paths through a non-directory are simply not there; anything
// else is a failure of the server, logged with the system's description.
Response failure_response(const OpenError& error) {
  if (error.text.empty() && (error.code == ENOENT || error.code == EACCES || error.code == ENOTDIR))
    return Response(404);
  std::string text;
  if (!error.text.empty()) {
    text = error.text;
  } else {
    text = os_error_text(error.code);
  }
  QUORVET_LOG(log::Level::error, "static_files", "Failed to read file", {"error", text});
  return Response(500);
}

// Reads `length` bytes at `offset` into `out`. False when the read fails or comes short (the file
// changed since it was examined, or with `never_wait` not all of it is cached); the caller then
// streams the file or gives up, which deals with that.
bool read_exactly(int fd, std::uint64_t offset, std::uint64_t length, std::string& out,
                  Calls calls) {
  out.resize(static_cast<std::size_t>(length));
  const ssize_t got = calls == Calls::may_wait
                          ? read_at(fd, out.data(), out.size(), offset)
                          : platform::read_cached(fd, out.data(), out.size(),
                                                  static_cast<off_t>(offset));
  if (got == static_cast<ssize_t>(length)) return true;
  out.clear();
  return false;
}

// The modification time in whole seconds, when an HTTP date can express it and its second is
// over by `now`. Within that second the date could not tell this content from a change made later
// in the same second: a browser asking again with it would be told its old copy is current. Such a
// file is answered as one without a modification time until the second has passed.
std::optional<std::int64_t> last_modified(const struct stat& metadata, std::int64_t now) noexcept {
  const std::int64_t seconds = metadata.st_mtim.tv_sec;
  if (seconds < 0 || seconds > kLatestHttpDate || seconds >= now) return std::nullopt;
  return seconds;
}

// A conditional date header; a value that is not an HTTP date counts as absent.
std::optional<std::int64_t> date_header(const Request& request, std::string_view name) {
  const std::string* value = request.header(name);
  if (value == nullptr) return std::nullopt;
  return time::parse_http_date(*value);
}

// The range header, if every byte of it is a tab or visible ASCII or a space.
std::optional<std::string_view> range_header(const Request& request) {
  const std::string* value = request.header("range");
  if (value == nullptr) return std::nullopt;
  if (!http1::is_visible_ascii(*value)) return std::nullopt;
  return *value;
}

// The fields of every answer that carries the file's content (or a part of it), in order.
void append_content_fields(std::vector<Header>& out, std::string_view content_type,
                           std::optional<std::int64_t> modified) {
  out.push_back({"content-type", std::string(content_type)});
  out.push_back({"accept-ranges", "bytes"});
  if (modified) {
    std::string date;
    time::append_http_date(date, *modified);
    out.push_back({"last-modified", std::move(date)});
  }
  out.push_back({"content-security-policy", std::string(kFramePolicy)});
  out.push_back({"x-frame-options", std::string(kFrameOptions)});
  out.push_back({"cache-control", std::string(kCacheControl)});
}

// The redirect target for a directory named without its trailing "/": the path as sent (still
// percent-encoded) with "/" appended, then the query if there was one. Leading slashes are
// collapsed to one, so that "//host" cannot turn into a link to another host.
std::string directory_location(const Request& request) {
  std::string_view path = request.path();
  while (path.starts_with("//")) path.remove_prefix(1);
  std::string location(path);
  location.push_back('/');
  if (const auto query = request.query()) location.append("?").append(*query);
  return location;
}

// The regular file a request names, open, with the media type its name gives; or, for a file
// kept in the cache, its metadata and kept bytes without a descriptor.
struct Target {
  OpenFile file;
  std::string_view content_type;  // static storage
  std::shared_ptr<const std::string> kept;  // the whole file, when it came from the cache
  std::string path;  // what the cache may keep it under; empty for a directory's index
  std::shared_ptr<const SharedFields> fields = nullptr;  // its content fields, when kept with them
};

// The answer that ends a request before its file is read, or nothing when the request was given
// up without waiting (see Calls).
using Stop = std::optional<Response>;

Stop stop_for(const OpenError& error) {
  if (error.would_wait) return std::nullopt;
  return failure_response(error);
}

// Steps from the request path to an open regular file, or the answer that ends the request
// there: 404 for a path that is refused or names nothing servable, 307 for a directory named
// without its trailing "/", 500 for a failure of the file system.
std::expected<Target, Stop> open_target(const std::string& root, const Request& request,
                                        Calls calls, FileCache* cache) {
  const auto relative = map_request_path(request.path());
  if (!relative) return std::unexpected(Response(404));
  // The system reads a name up to its first NUL, so such a name would open a different file.
  if (relative->find('\0') != std::string::npos)
    return std::unexpected(failure_response({EINVAL, kNulInPath}));

  std::string file_path = root;
  if (!relative->empty()) file_path.append("/").append(*relative);
  // While the change watch reports nothing on its way, a kept file or a missing path is answered
  // without opening anything.
  if (cache != nullptr) {
    Recollection known = cache->recall(file_path, request.arrived);
    switch (known.kind) {
      case Recollection::Kind::unknown:
        break;
      case Recollection::Kind::missing:
        return std::unexpected(Response(404));
      case Recollection::Kind::file: {
        Target target;
        target.file.metadata = known.file.metadata;
        target.content_type = known.file.content_type;
        target.kept = std::move(known.file.bytes);
        target.fields = std::move(known.file.fields);
        return target;
      }
    }
  }
  auto file = open_path(file_path, calls);
  if (!file) {
    if (cache != nullptr) {
      // A kept file whose path is gone is dropped, and its descriptor with it.
      if (cache->holds(file_path)) (void)cache->find(file_path, nullptr);
      const int code = file.error().code;
      if (!file.error().would_wait && (code == ENOENT || code == ENOTDIR))
        cache->remember_missing(file_path);
    }
    return std::unexpected(stop_for(file.error()));
  }
  // A kept file is answered from its kept bytes when the file just opened is the very one that was
  // read: the open and its fstat (which never wait, see open_path) stand in for the read. The
  // cache holds the file open, so the path's directory entries stay in the kernel's cache and the
  // lookup does not fall back to the pool.
  if (cache != nullptr && S_ISREG(file->metadata.st_mode) && cache->holds(file_path)) {
    if (auto kept = cache->find(file_path, &file->metadata)) {
      Target target;
      target.file.metadata = file->metadata;
      target.content_type = kept->content_type;
      target.kept = std::move(kept->bytes);
      target.fields = std::move(kept->fields);
      return target;
    }
  }

  std::string_view file_name = file_path;
  if (is_directory(*file)) {
    if (!request.path().ends_with('/')) {
      Response response(307);
      response.headers.push_back({"location", directory_location(request)});
      return std::unexpected(std::move(response));
    }
    auto index = open_at(file->fd.get(), kIndexFile.data(), kOpenFlags, calls);
    if (!index) return std::unexpected(stop_for(index.error()));
    file = std::move(index);
    file_name = kIndexFile;
  }
  // Directories (an "index.html" that is one) and special files are not served as content.
  if (!S_ISREG(file->metadata.st_mode)) return std::unexpected(Response(404));
  const std::string_view content_type = media_type_for_extension(file_extension(file_name));
  if (file_name != kIndexFile) return Target{std::move(*file), content_type, {}, std::move(file_path)};
  return Target{std::move(*file), content_type, {}, {}};
}

// The answer for an open regular file: the conditional requests first, then the range. Nothing
// when a small body is not all cached and `calls` may not wait for it. A whole small file read
// here is offered to `cache` (when given).
Stop file_response(Target target, const Request& request, bool head, Calls calls,
                   FileCache* cache) {
  const auto size = static_cast<std::uint64_t>(target.file.metadata.st_size);
  timespec now{};
  clock_gettime(platform::kCoarseRealtime, &now);
  const auto modified = last_modified(target.file.metadata, now.tv_sec);
  if (const auto limit = date_header(request, "if-unmodified-since")) {
    if (!modified || *modified > *limit) return Response(412);
  }
  if (const auto since = date_header(request, "if-modified-since")) {
    if (modified && *modified <= *since) {
      // The copy the browser holds stays one to ask about again.
      Response not_modified(304);
      not_modified.headers.push_back({"cache-control", std::string(kCacheControl)});
      return not_modified;
    }
  }

  Response response;
  // A kept file's fields were made when it was kept; any other's are made here.
  if (target.fields) {
    response.shared_fields = std::move(target.fields);
  } else {
    // Room for every field at once (content-range included), rather than growing field by field.
    response.headers.reserve(7);
    append_content_fields(response.headers, target.content_type, modified);
  }

  std::uint64_t offset = 0;
  std::uint64_t length = size;
  if (const auto value = range_header(request)) {
    const RangeResolution resolution = resolve_range_header(*value, size);
    std::string content_range;
    switch (resolution.outcome) {
      case RangeOutcome::single:
        offset = resolution.range.start;
        length = resolution.range.length();
        append_content_range(content_range, resolution.range, size);
        response.status = 206;
        break;
      case RangeOutcome::multiple:
        response.body = kMultipartRefusal;
        [[fallthrough]];
      case RangeOutcome::unsatisfiable:
        append_unsatisfied_content_range(content_range, size);
        response.status = 416;
        break;
    }
    response.headers.push_back({"content-range", std::move(content_range)});
  }

  // A HEAD announces the length of the same GET without reading a byte of the file.
  if (response.status == 416) {
    if (head) response.omit_body();
    return response;
  }
  if (head) {
    response.omitted_length = length;
    return response;
  }
  if (length == 0) return response;
  if (target.kept) {
    if (length == size) {
      response.shared_body = std::move(target.kept);
    } else {
      response.body.assign(std::string_view(*target.kept).substr(offset, length));
    }
    return response;
  }
  if (length <= kInlineBodyBytes) {
    if (read_exactly(target.file.fd.get(), offset, length, response.body, calls)) {
      if (cache != nullptr && length == size && !target.path.empty()) {
        if (FileCache::may_keep(target.file.metadata, now.tv_sec)) {
          auto bytes = std::make_shared<const std::string>(std::move(response.body));
          response.body.clear();
          response.shared_body = bytes;
          std::vector<Header> fields;
          append_content_fields(fields, target.content_type, modified);
          cache->keep(target.path, target.file.metadata, std::move(target.file.fd),
                      std::move(bytes), target.content_type,
                      std::make_shared<const SharedFields>(std::move(fields)));
        }
      }
      return response;
    }
    if (calls == Calls::never_wait) return std::nullopt;
  }
  response.file.emplace(std::move(target.file.fd), offset, length);
  return response;
}

}  // namespace

StaticFileService::StaticFileService(std::filesystem::path root)
    : root_(root.native()), cache_(std::make_unique<FileCache>()) {}

StaticFileService::~StaticFileService() = default;

namespace {

Stop answer(const std::string& root, const Request& request, Calls calls, FileCache* cache) {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") {
    Response response(405);
    response.headers.push_back({"allow", std::string(kAllowedMethods)});
    return response;
  }
  auto target = open_target(root, request, calls, cache);
  if (!target) return std::move(target.error());
  return file_response(std::move(*target), request, head, calls, cache);
}

}  // namespace

Response StaticFileService::serve(const Request& request) const {
  return std::move(*answer(root_, request, Calls::may_wait, nullptr));
}

std::optional<Response> StaticFileService::serve_without_waiting(const Request& request) const {
  return answer(root_, request, Calls::never_wait, cache_.get());
}

}  // namespace quorvet::server
