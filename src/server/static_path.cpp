/*
 * Decodes a request path first and splits it afterwards, so encoded dots and inner slashes meet
 * the same component checks as plain ones.
 */
#include "server/static_path.hpp"

#include "server/percent_decode.hpp"
#include "utf8.hpp"

namespace quorvet::server {

std::expected<std::string, PathRejection> map_request_path(std::string_view raw_path) {
  const std::size_t first = raw_path.find_first_not_of('/');
  raw_path.remove_prefix(first == std::string_view::npos ? raw_path.size() : first);

  const std::string decoded = percent_decode(raw_path);
  if (!is_valid_utf8(decoded)) return std::unexpected(PathRejection::not_utf8);
  // Only an encoded slash can survive the removal of the leading ones above.
  if (!decoded.empty() && decoded.front() == '/')
    return std::unexpected(PathRejection::encoded_leading_slash);

  std::string relative;
  relative.reserve(decoded.size());
  std::string_view rest = decoded;
  // "a//./b%2Fc" becomes "a/b/c", while "a/../b" is refused rather than resolved to "b". A
  // trailing slash leaves no trace in the result.
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    // npos + 1 would wrap to 0, so the last component must consume the whole rest or the loop
    // would never end.
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::unexpected(PathRejection::parent_component);
    if (!relative.empty()) relative.push_back('/');
    relative.append(component);
  }
  return relative;
}

std::string_view file_extension(std::string_view path) noexcept {
  // Dots in directories do not count: "v1.2/readme" has no extension, "archive.tar.gz" has "gz".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace quorvet::server
