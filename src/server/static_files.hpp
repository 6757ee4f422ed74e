#pragma once
// The static-file service: answers every request that no API route takes, from a directory.

#include <filesystem>

#include "server/message.hpp"

namespace quorvet::server {

class StaticFileService {
 public:
  explicit StaticFileService(std::filesystem::path root);

  // Answers one request from the directory. BLOCKING: it examines and opens files, so the
  // connection calls it on the pool for blocking work. The response may carry a FileBody, which
  // the connection streams in pieces; a file that yields fewer bytes than promised cuts the
  // response short and closes the connection. Safe to call from several threads at once.
  [[nodiscard]] Response serve(const Request& request) const;

 private:
  std::filesystem::path root_;
};

}  // namespace quorvet::server
