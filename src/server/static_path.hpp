#pragma once
// How the static file service turns a raw request path into a file below its root directory.
// Pure text work: nothing here touches the file system.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvet::server {

// Why a request path cannot name a file below the root. Every rejection is answered 404.
enum class PathRejection : std::uint8_t {
  not_utf8,               // the percent-decoded path is not valid UTF-8
  parent_component,       // a ".." component
  encoded_leading_slash,  // the decoded path starts with "/" (an encoded "%2F" first)
};

// Maps a raw request path (still percent-encoded, without the query) to a path relative to the
// root: leading "/" removed, percent-decoded, split at "/" (decoded "%2F" included), empty and "."
// components dropped, the rest joined with single "/" ("" names the root itself). The result never
// starts with "/" and holds no "." or ".." component, so it cannot leave the root. It may hold NUL
// bytes, which the caller must refuse before handing the path to the operating system.
[[nodiscard]] std::expected<std::string, PathRejection> map_request_path(std::string_view raw_path);

// The extension of the last component of `path`: the text after its last ".", or "" when the
// component has no "." or begins with its only one (".profile").
[[nodiscard]] std::string_view file_extension(std::string_view path) noexcept;

}  // namespace quorvet::server
