// Static path mapping: whatever the raw path, an accepted mapping never leaves the root. It does
// not start with "/", holds no empty, "." or ".." component, is valid UTF-8, and joined to a root
// and normalised it stays below that root.
#include "check.hpp"
#include "server/static_path.hpp"
#include "utf8.hpp"

#include <filesystem>
#include <string>

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::as_text(data, size);
  (void)server::file_extension(raw);
  const auto mapped = server::map_request_path(raw);
  if (!mapped) return 0;
  const std::string& relative = *mapped;
  FUZZ_CHECK(is_valid_utf8(relative), relative);
  if (relative.empty()) return 0;  // the root itself
  FUZZ_CHECK(relative.front() != '/', relative);

  std::string_view rest = relative;
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    FUZZ_CHECK(!component.empty() && component != "." && component != "..", relative);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  const std::filesystem::path root = "/srv/static";
  const std::string joined = (root / relative).lexically_normal().string();
  FUZZ_CHECK(joined.starts_with("/srv/static/"), joined);
  (void)server::file_extension(relative);
  return 0;
}
