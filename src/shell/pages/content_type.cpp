/*
 * Chooses the MIME type for a body of bytes and the path it goes by. content_type_for asks the
 * signature scan first and the extension table second, and text/html is the last answer, so a type
 * always comes back. The scan walks one constant table from the top and stops at the first row
 * that fits, which makes the order of the rows part of the logic. No state is kept between calls.
 */
#include "shell/pages/content_type.hpp"
#include "base/ascii.hpp"

#include <array>

namespace critterpal::shell {

namespace {

using namespace std::string_view_literals;
using M = SignatureMatch;

constexpr std::string_view kOle = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;
constexpr std::string_view kZip = "PK\x03\x04"sv;
constexpr std::string_view kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr std::string_view kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::string_view kPptx = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// Specific rows must stay above general ones with the same start: "#!AMR\n" before "#!", webm
// before Matroska, the Ogg codecs before application/ogg, the ZIP-based documents before
// application/zip, the Debian package before the plain archive. The sv suffix matters where a
// magic contains a zero byte: "\0asm" without it would become an empty view.
constexpr std::array kSignatures = std::to_array<ContentSignature>({
    // executables
    {.mime = "application/x-executable", .magic = "\x7f" "ELF"sv},
    {.mime = "application/vnd.microsoft.portable-executable", .magic = "MZ"sv},
    {.mime = "application/x-mach-binary", .magic = "\xFE\xED\xFA\xCF"sv},
    {.mime = "application/x-mach-binary", .magic = "\xCF\xFA\xED\xFE"sv},
    {.mime = "application/x-mach-binary", .magic = "\xCA\xFE\xBA\xBE"sv},
    {.mime = "application/wasm", .magic = "\0asm"sv},
    {.mime = "audio/amr", .magic = "#!AMR\n"sv},
    {.mime = "text/x-shellscript", .magic = "#!"sv},
    // images
    {.mime = "image/png", .magic = "\x89PNG\r\n\x1A\n"sv},
    {.mime = "image/jpeg", .magic = "\xFF\xD8\xFF"sv},
    {.mime = "image/gif", .magic = "GIF87a"sv},
    {.mime = "image/gif", .magic = "GIF89a"sv},
    {.mime = "image/webp", .magic = "RIFF"sv, .extra = "WEBPVP"sv, .extra_offset = 8},
    {.mime = "image/bmp", .magic = "BM"sv},
    {.mime = "image/vnd.microsoft.icon", .magic = "\0\0\1\0"sv},
    {.mime = "image/tiff", .magic = "II*\0"sv},
    {.mime = "image/tiff", .magic = "MM\0*"sv},
    {.mime = "image/avif", .magic = "ftypavif"sv, .offset = 4},
    {.mime = "image/avif", .magic = "ftypavis"sv, .offset = 4},
    {.mime = "image/heic", .magic = "ftypheic"sv, .offset = 4},
    {.mime = "image/heic", .magic = "ftypheix"sv, .offset = 4},
    {.mime = "image/heif", .magic = "ftypmif1"sv, .offset = 4},
    {.mime = "image/jxl", .magic = "\xFF\x0A"sv},
    {.mime = "image/jxl", .magic = "\0\0\0\x0CJXL \x0D\x0A\x87\x0A"sv},
    {.mime = "image/jp2", .magic = "\0\0\0\x0CjP  \x0D\x0A\x87\x0A"sv},
    {.mime = "image/vnd.adobe.photoshop", .magic = "8BPS"sv},
    // video
    {.mime = "video/mp4", .magic = "ftypisom"sv, .offset = 4},
    {.mime = "video/mp4", .magic = "ftypiso2"sv, .offset = 4},
    {.mime = "video/mp4", .magic = "ftypmp41"sv, .offset = 4},
    {.mime = "video/mp4", .magic = "ftypmp42"sv, .offset = 4},
    {.mime = "video/mp4", .magic = "ftypavc1"sv, .offset = 4},
    {.mime = "video/mp4", .magic = "ftypdash"sv, .offset = 4},
    {.mime = "video/quicktime", .magic = "ftypqt  "sv, .offset = 4},
    {.mime = "video/x-m4v", .magic = "ftypM4V"sv, .offset = 4},
    {.mime = "video/3gpp", .magic = "ftyp3gp"sv, .offset = 4},
    {.mime = "video/webm", .magic = "\x1A\x45\xDF\xA3"sv, .extra = "webm"sv, .extra_scan = 64},
    {.mime = "video/x-matroska", .magic = "\x1A\x45\xDF\xA3"sv},
    {.mime = "video/x-msvideo", .magic = "RIFF"sv, .extra = "AVI "sv, .extra_offset = 8},
    {.mime = "video/x-flv", .magic = "FLV\x01"sv},
    {.mime = "video/mpeg", .magic = "\0\0\1\xBA"sv},
    {.mime = "video/mpeg", .magic = "\0\0\1\xB3"sv},
    {.mime = "video/x-ms-asf", .magic = "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv},
    {.mime = "video/ogg", .magic = "OggS"sv, .extra = "\x80theora"sv, .extra_offset = 28},
    // audio
    {.mime = "audio/ogg", .magic = "OggS"sv, .extra = "\x01vorbis"sv, .extra_offset = 28},
    {.mime = "audio/ogg", .magic = "OggS"sv, .extra = "OpusHead"sv, .extra_offset = 28},
    {.mime = "application/ogg", .magic = "OggS"sv},
    {.mime = "audio/mpeg", .magic = "ID3"sv},
    {.mime = "audio/mpeg", .magic = "\xFF\xFB"sv},
    {.mime = "audio/mpeg", .magic = "\xFF\xF3"sv},
    {.mime = "audio/mpeg", .magic = "\xFF\xF2"sv},
    {.mime = "audio/aac", .magic = "\xFF\xF1"sv},
    {.mime = "audio/aac", .magic = "\xFF\xF9"sv},
    {.mime = "audio/wav", .magic = "RIFF"sv, .extra = "WAVE"sv, .extra_offset = 8},
    {.mime = "audio/aiff", .magic = "FORM"sv, .extra = "AIFF"sv, .extra_offset = 8},
    {.mime = "audio/flac", .magic = "fLaC"sv},
    {.mime = "audio/midi", .magic = "MThd"sv},
    {.mime = "audio/mp4", .magic = "ftypM4A"sv, .offset = 4},
    // fonts
    {.mime = "font/woff", .magic = "wOFF"sv},
    {.mime = "font/woff2", .magic = "wOF2"sv},
    {.mime = "font/ttf", .magic = "\0\1\0\0\0"sv},
    {.mime = "font/otf", .magic = "OTTO"sv},
    {.mime = "font/collection", .magic = "ttcf"sv},
    // documents
    {.mime = "application/pdf", .magic = "%PDF-"sv},
    {.mime = "application/postscript", .magic = "%!PS-Adobe-"sv},
    {.mime = "application/rtf", .magic = "{\\rtf"sv},
    {.mime = "application/x-ole-storage", .magic = kOle},
    {.mime = "application/vnd.oasis.opendocument.text", .magic = kZip,
     .extra = "mimetypeapplication/vnd.oasis.opendocument.text"sv, .extra_offset = 30},
    {.mime = "application/vnd.oasis.opendocument.spreadsheet", .magic = kZip,
     .extra = "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"sv, .extra_offset = 30},
    {.mime = "application/vnd.oasis.opendocument.presentation", .magic = kZip,
     .extra = "mimetypeapplication/vnd.oasis.opendocument.presentation"sv, .extra_offset = 30},
    {.mime = "application/epub+zip", .magic = kZip, .extra = "mimetypeapplication/epub+zip"sv, .extra_offset = 30},
    {.mime = kDocx, .magic = kZip, .extra = "word/"sv, .extra_scan = 4096},
    {.mime = kXlsx, .magic = kZip, .extra = "xl/"sv, .extra_scan = 4096},
    {.mime = kPptx, .magic = kZip, .extra = "ppt/"sv, .extra_scan = 4096},
    // archives
    {.mime = "application/zip", .magic = kZip},
    {.mime = "application/zip", .magic = "PK\x05\x06"sv},
    {.mime = "application/gzip", .magic = "\x1F\x8B"sv},
    {.mime = "application/x-bzip2", .magic = "BZh"sv},
    {.mime = "application/x-xz", .magic = "\xFD" "7zXZ\0"sv},
    {.mime = "application/x-7z-compressed", .magic = "7z\xBC\xAF\x27\x1C"sv},
    {.mime = "application/vnd.rar", .magic = "Rar!\x1A\x07"sv},
    {.mime = "application/x-tar", .magic = "ustar"sv, .offset = 257},
    {.mime = "application/zstd", .magic = "\x28\xB5\x2F\xFD"sv},
    {.mime = "application/vnd.debian.binary-package", .magic = "!<arch>\ndebian-binary"sv},
    {.mime = "application/x-archive", .magic = "!<arch>\n"sv},
    {.mime = "application/vnd.ms-cab-compressed", .magic = "MSCF"sv},
    {.mime = "application/x-rpm", .magic = "\xED\xAB\xEE\xDB"sv},
    // text
    {.mime = "text/plain", .magic = "\xEF\xBB\xBF"sv},
    {.mime = "text/plain", .magic = "\xFE\xFF"sv},
    {.mime = "text/plain", .magic = "\xFF\xFE"sv},
    {.mime = "text/xml", .magic = "<?xml"sv, .match = M::Markup},
    {.mime = "text/html", .magic = "<!doctype html"sv, .match = M::MarkupTag},
    {.mime = "text/html", .magic = "<html"sv, .match = M::MarkupTag},
    {.mime = "text/html", .magic = "<head"sv, .match = M::MarkupTag},
    {.mime = "text/html", .magic = "<body"sv, .match = M::MarkupTag},
    {.mime = "text/html", .magic = "<script"sv, .match = M::MarkupTag},
    {.mime = "text/html", .magic = "<!--"sv, .match = M::MarkupTag},
});
// A row added or removed has to change this count too, or the build stops; the order of the rows
// is not checked here.
static_assert(kSignatures.size() == 96);

// The largest size_t cannot be mistaken for a real result, since an end position is at most the
// body's size.
constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

using base::ascii_lower;

bool is_white(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// A view of the same bytes, not a copy, so it is valid only as long as the body is.
std::string_view as_text(std::span<const std::uint8_t> body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

bool bytes_at(std::string_view body, std::size_t offset, std::string_view magic) {
  // The offset is compared first so that the subtraction cannot wrap: with 3 bytes and offset 4, 3
  // - 4 would be a huge number and substr would then throw. The tar row, 5 bytes at 257, thus
  // needs a body of at least 262 bytes.
  return body.size() >= offset && body.size() - offset >= magic.size() && body.substr(offset, magic.size()) == magic;
}

// Position just after a markup signature (white space skipped, case ignored), or kNoMatch.
std::size_t markup_end(std::string_view body, std::string_view magic) {
  std::size_t i = 0;
  while (i < body.size() && is_white(static_cast<std::uint8_t>(body[i]))) ++i;
  // The loop above stops at the body's end at the latest, so this cannot wrap, and it keeps body[i
  // + j] in range below.
  if (body.size() - i < magic.size()) return kNoMatch;
  for (std::size_t j = 0; j < magic.size(); ++j) {
    // Only the body's character is lowered, so markup magics must be written in lower case in the
    // table.
    if (ascii_lower(body[i + j]) != magic[j]) return kNoMatch;
  }
  // For "  <HTML>" and "<html" this is 2 + 5 = 7, the index of the '>'.
  return i + magic.size();
}

bool matches(const ContentSignature& sig, std::string_view body) {
  switch (sig.match) {
    case M::Markup:
      return markup_end(body, sig.magic) != kNoMatch;
    case M::MarkupTag: {
      const std::size_t end = markup_end(body, sig.magic);
      // The character after the name must end it, so "<header>" does not pass for "<head"; a body
      // that stops right after the name does not match either.
      return end != kNoMatch && end < body.size() && (body[end] == ' ' || body[end] == '>');
    }
    case M::Bytes:
      break;
  }
  // The magic is required in every case; the extra text can only narrow the match.
  if (!bytes_at(body, sig.offset, sig.magic)) return false;
  if (sig.extra.empty()) return true;
  // extra_offset counts from the start of the body, not from the end of the magic: a WAV file has
  // "RIFF" at 0 and "WAVE" at 8.
  if (sig.extra_scan == 0) return bytes_at(body, sig.extra_offset, sig.extra);
  // The extra text must lie wholly inside the first extra_scan bytes: with 64, "webm" may start at
  // 60 at the latest. A shorter body is searched as far as it goes.
  return body.substr(0, sig.extra_scan).find(sig.extra) != std::string_view::npos;
}

struct ExtensionType {
  std::string_view extension;
  std::string_view mime;
};

// Extensions are written without the dot and compared exactly, case included.
constexpr ExtensionType kExtensions[] = {
    {"bin", "application/octet-stream"}, {"css", "text/css"},       {"less", "text/css"},
    {"sass", "text/css"},                {"styl", "text/css"},      {"csv", "text/csv"},
    {"html", "text/html"},               {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},           {"mjs", "text/javascript"}, {"json", "application/json"},
    {"jsonld", "application/ld+json"},   {"mp4", "video/mp4"},      {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},            {"txt", "text/plain"},
};

}  // namespace

// The span refers to a constant array that lives as long as the program.
std::span<const ContentSignature> content_signatures() { return kSignatures; }

// Gives nothing for an empty body, as no row can match zero bytes. The returned view points into
// the table's literals and so outlives the body.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body) {
  const std::string_view text = as_text(body);
  for (const ContentSignature& sig : kSignatures) {
    if (matches(sig, text)) return sig.mime;
  }
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // Without a dot the whole path is looked up: "json" gives application/json, while "/about" finds
  // no row. The last dot may also stand in a directory name: "/a.b/c" looks up "b/c" and ends at
  // text/html.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const ExtensionType& e : kExtensions) {
    if (e.extension == ext) return e.mime;
  }
  return "text/html";
}

std::string_view content_type_for(std::span<const std::uint8_t> body, std::string_view path) {
  // SVG is text, and its opening would mislead the scan: a file starting with "<?xml" would come
  // out as text/xml, so the extension decides alone.
  if (!path.ends_with(".svg")) {
    // A text/plain result rests on a byte-order mark alone and says little, so the extension is
    // asked instead: "/a.js" starting with EF BB BF is still text/javascript. Other results win
    // over the path: PNG bytes under "/a.js" give image/png.
    if (auto sniffed = sniff_content_type(body); sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return content_type_for_extension(path);
}

}  // namespace critterpal::shell
