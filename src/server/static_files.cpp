#include "server/static_files.hpp"

#include <utility>

namespace quorvet::server {

StaticFileService::StaticFileService(std::filesystem::path root) : root_(std::move(root)) {}

// Until the file lookup is written, every path is not found.
Response StaticFileService::serve(const Request&) const { return Response(404); }

}  // namespace quorvet::server
