#pragma once
// The static file service: answers every request the API routes do not claim from one directory.
// GET and HEAD only; directory paths without a trailing "/" are redirected, with one they get the
// directory's "index.html"; conditional requests by modification date and single byte ranges.
// Nothing outside the root directory can be named by a request path. One instance may serve any
// number of threads at once: the only state kept between requests is the cache of small files
// and of paths found missing (file_cache.hpp), which the no-wait path uses and which takes its own
// lock.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "server/message.hpp"

namespace quorvet::server {

class FileCache;

class StaticFileService {
 public:
  // `root` is neither created nor examined here; a missing root makes every request a 404.
  explicit StaticFileService(std::filesystem::path root);
  ~StaticFileService();

  // Answers one request completely: status, headers in the order they are sent, and either a text
  // body or, for a GET of a non-empty file or range, its bytes: read into the text body when they
  // fit in one streaming piece (64 KiB), else a FileBody whose offset is the first byte to send. A
  // HEAD gets the headers of the same GET and no body, its length kept as the omitted length.
  // Blocking: opens, stats and reads files, so callers run it on the pool for blocking work. A
  // failure other than a missing or forbidden file is answered 500 and logged at error level
  // (target "static_files").
  [[nodiscard]] Response serve(const Request& request) const;

  // The same answer as serve(), given only when it can be had without waiting for the disk: every
  // file call is one the kernel answers from its caches (a lookup in the directory cache, a read
  // from the page cache), so that it may run on a connection's own thread. Nothing when some call
  // would have to wait, or when the system offers no such calls; serve() then answers on the pool.
  // A body too large to read here is left to stream, as serve() leaves it. A small file read
  // whole here is kept (when it has not changed for a few seconds) and answered again from memory,
  // its answer sharing the kept bytes: while the change watch reports nothing on its way, or else
  // while opening its path finds the same file unchanged. A path found missing here is answered
  // 404 without a look at the disk while the change watch reports nothing on its way.
  [[nodiscard]] std::optional<Response> serve_without_waiting(const Request& request) const;

 private:
  std::string root_;
  std::unique_ptr<FileCache> cache_;
};

}  // namespace quorvet::server
