// The local-file scheme: files on disk inside the scope, with byte ranges for the media player.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/pages/http_response.hpp"
#include "shell/pages/path_scope.hpp"

namespace critterpal::shell {

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

enum class RangeResult { Whole, Partial, Unsatisfiable };

// Parses a single "bytes=" range against a file of `size` bytes; several ranges are answered whole.
std::pair<RangeResult, ByteRange> parse_range(std::string_view header, std::uint64_t size);

// "cpfile://localhost/<the whole path percent-encoded as one segment>".
std::string local_file_url(const std::filesystem::path& path);
// The file path of a local-file URL, or nothing when the URL is not one.
std::optional<std::filesystem::path> local_file_path(std::string_view url);

std::string media_type_for_extension(const std::filesystem::path& path);

class LocalFileServer {
 public:
  LocalFileServer(PathScope scope, std::string page_origin);
  // 200/206 with the bytes, 403 outside the scope or unreadable, 404 missing, 416 bad range.
  HttpResponse serve(std::string_view url, std::optional<std::string_view> range_header) const;

 private:
  PathScope scope_;
  std::string origin_;
};

}  // namespace critterpal::shell
