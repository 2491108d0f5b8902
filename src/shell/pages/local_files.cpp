/*
 * Serves files from disk to the page, whole or as one byte range. A request runs through
 * LocalFileServer::serve: the URL is decoded to a path, the scope admits it and returns its
 * canonical form, that form is opened, and the range is resolved against the size of the open
 * file. The scope check must come before the open, and later steps use the admitted path rather
 * than the requested one. Failures become short plain-text answers that carry the same origin
 * header, so the page can read them.
 */
#include "shell/pages/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>

#include "shell/pages/security_policy.hpp"
#include "base/url_text.hpp"
#include "base/ascii.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;

namespace {

// Accepts digits only, to the very end: "12x", "+5", an empty text and a value beyond 64 bits all
// give nothing.
std::optional<std::uint64_t> to_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A header's optional white space.
constexpr std::string_view kHeaderSpace = " \t";

HttpResponse text_response(int status, std::string text, const std::string& origin) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Access-Control-Allow-Origin", origin}, {"Content-Type", "text/plain"}};
  r.body.assign(text.begin(), text.end());
  return r;
}

}  // namespace

std::pair<RangeResult, ByteRange> parse_range(std::string_view header, std::uint64_t size) {
  // An empty file gives {0, 0}, the same as a one-byte file, so callers must look at the size
  // before counting bytes.
  const ByteRange whole{0, size == 0 ? 0 : size - 1};
  header = base::trim(header, kHeaderSpace);
  if (!header.starts_with("bytes=")) return {RangeResult::Whole, whole};
  std::string_view spec = base::trim(header.substr(6), kHeaderSpace);
  // Malformed or unsupported headers fall back to the whole file instead of an error, as HTTP lets
  // a server ignore a Range header.
  if (spec.find(',') != std::string_view::npos) return {RangeResult::Whole, whole};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {RangeResult::Whole, whole};
  auto a = base::trim(spec.substr(0, dash), kHeaderSpace), b = base::trim(spec.substr(dash + 1), kHeaderSpace);
  if (a.empty()) {  // suffix range: the last n bytes
    auto n = to_u64(b);
    if (!n) return {RangeResult::Whole, whole};
    if (*n == 0 || size == 0) return {RangeResult::Unsatisfiable, whole};
    // With size 1000, "bytes=-200" gives 800 to 999; "bytes=-5000" is capped to 1000 bytes and
    // gives 0 to 999.
    std::uint64_t count = std::min(*n, size);
    return {RangeResult::Partial, {size - count, size - 1}};
  }
  auto first = to_u64(a);
  if (!first) return {RangeResult::Whole, whole};
  // For an empty file size - 1 wraps round, but the first >= size test below then holds for every
  // first, so the wrapped value is not used.
  std::optional<std::uint64_t> last = b.empty() ? std::optional<std::uint64_t>(size - 1) : to_u64(b);
  if (!last) return {RangeResult::Whole, whole};
  if (!b.empty() && *last < *first) return {RangeResult::Whole, whole};  // not a valid range: ignored
  if (*first >= size) return {RangeResult::Unsatisfiable, whole};
  // With size 1000, "bytes=900-5000" is cut to 900 to 999, and "bytes=500-" gives 500 to 999.
  return {RangeResult::Partial, {*first, std::min(*last, size - 1)}};
}

std::string local_file_url(const fs::path& path) {
  return std::string(kLocalFileScheme) + "://localhost/" + base::percent_encode_component(path.string());
}

std::optional<fs::path> local_file_path(std::string_view url) {
  const std::string prefix = std::string(kLocalFileScheme) + "://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  // The query and fragment are cut before decoding, so a "?" or "#" in a file name survives when
  // written as %3F or %23.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string decoded = base::percent_decode(rest);
  // A NUL would end the name at the system call, naming another file than the one checked.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  // Both spellings reach the same file: "%2Fdata%2Fcat.png" decodes with its leading slash,
  // "data/cat.png" gets one here.
  if (decoded[0] != '/') decoded.insert(decoded.begin(), '/');
  return fs::path(decoded);
}

std::string media_type_for_extension(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".mp4", "video/mp4"},   {".webm", "video/webm"},  {".mov", "video/quicktime"},
      {".png", "image/png"},   {".webp", "image/webp"},  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"},    {".svg", "image/svg+xml"},
      {".mp3", "audio/mpeg"},  {".ogg", "audio/ogg"},    {".wav", "audio/wav"},
      {".m4a", "audio/mp4"},   {".glb", "model/gltf-binary"}, {".gltf", "model/gltf+json"},
      {".json", "application/json"}, {".txt", "text/plain"},
  };
  // Lower-casing lets ".PNG" match the table; only the last extension counts, so "a.tar.gz" is
  // looked up as ".gz".
  const std::string ext = base::ascii_lower(path.extension().string());
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

LocalFileServer::LocalFileServer(PathScope scope, std::string page_origin)
    : scope_(std::move(scope)), origin_(std::move(page_origin)) {}

HttpResponse LocalFileServer::serve(std::string_view url, std::optional<std::string_view> range_header) const {
  auto path = local_file_path(url);
  if (!path) return text_response(404, "not found", origin_);
  auto admitted = scope_.admit(*path);
  if (!admitted) return text_response(403, "forbidden path", origin_);

  int fd = ::open(admitted->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The scope can admit a path whose tail does not exist, so a missing file inside it shows up
    // here as 404.
    if (errno == ENOENT || errno == ENOTDIR) return text_response(404, "not found", origin_);
    return text_response(403, "forbidden path", origin_);
  }
  // Asking the descriptor, not the name, ties type and size to the file that will be read, even if
  // the name is replaced meanwhile.
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return text_response(S_ISDIR(st.st_mode) ? 403 : 404, "not a file", origin_);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  auto [kind, range] = range_header ? parse_range(*range_header, size)
                                    : std::pair{RangeResult::Whole, ByteRange{0, size ? size - 1 : 0}};
  if (kind == RangeResult::Unsatisfiable) {
    ::close(fd);
    HttpResponse r = text_response(416, "range not satisfiable", origin_);
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  // Both range ends are inclusive, hence the + 1: 800 to 999 is 200 bytes. An empty file needs its
  // own case, or it would count one.
  const std::uint64_t count = size == 0 ? 0 : range.last - range.first + 1;
  HttpResponse r;
  r.status = kind == RangeResult::Partial ? 206 : 200;
  r.body.resize(count);
  std::uint64_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop continues from done. A result of 0
    // means the file ended early, for instance because it shrank after fstat.
    ssize_t n = ::pread(fd, r.body.data() + done, count - done, static_cast<off_t>(range.first + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // A short read drops the partial body, since its length would contradict the headers built
  // below.
  if (done != count) return text_response(403, "read failed", origin_);
  r.headers = {{"Access-Control-Allow-Origin", origin_},
               {"Content-Type", media_type_for_extension(*admitted)},
               {"Accept-Ranges", "bytes"},
               {"Content-Length", std::to_string(count)}};
  if (kind == RangeResult::Partial)
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" + std::to_string(size));
  return r;
}

}  // namespace critterpal::shell
