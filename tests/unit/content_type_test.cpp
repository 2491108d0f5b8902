/*
 * Checks how a body and its path become a content type: the leading bytes are matched against a
 * signature table, and the extension decides when nothing matches or the match is only plain text.
 * An svg extension wins even over a matching signature. One test uses hand-made bodies, one builds
 * a body from each table entry, and one reads fixture pages from disk. Bodies pass through a
 * helper that only lends a view of the string, so the string must live until the call is over.
 */
#include "shell/pages/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixture_assets.hpp"
#include "test_support.hpp"

namespace critterpal::shell {
namespace {

using namespace std::string_literals;

// Takes the length from size(), so zero bytes inside a body are kept and do not end it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Puts a signature behind a run of zero bytes. For example, at(4, "ftypavif") gives 4 zeros, the 8
// characters and the default tail of 16 zeros, 28 bytes in all.
std::string at(std::size_t offset, std::string_view magic, std::string tail = std::string(16, '\0')) {
  return std::string(offset, '\0') + std::string(magic) + tail;
}

struct TypeCase {
  std::string body;
  std::string path;
  std::string type;
};

// The extension is what follows the last dot, and its case matters: "A.JS" is unknown and becomes
// text/html, as does "folder.v2/file". A path without a dot is taken whole, so "js" is typed as a
// script.
TEST(ContentType, SniffsThenFallsBackToTheExtension) {
  // The s suffix keeps zero bytes inside a literal. Some literals are split, as in "\x7f" "ELF",
  // because a hex escape would otherwise swallow the E as another digit.
  const TypeCase cases[] = {
      // signatures win over the extension
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "media/icon.png", "image/png"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "assets/x.js", "image/png"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "flags/uk.webp", "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "a.bin", "audio/wav"},
      {"RIFF\x10\0\0\0AVI LIST"s, "a", "video/x-msvideo"},
      {"\xFF\xD8\xFF\xE0"s, "a.jpg", "image/jpeg"},
      {"GIF89a\1\0"s, "a", "image/gif"},
      {at(4, "ftypavif"), "a", "image/avif"},
      {at(4, "ftypheic"), "a", "image/heic"},
      {at(4, "ftypisom"), "clip", "video/mp4"},
      {at(4, "ftypM4A "), "a", "audio/mp4"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "a", "video/webm"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s, "a", "video/x-matroska"},
      {at(0, "OggS", std::string(24, '\0') + "OpusHead"), "a", "audio/ogg"},
      {at(0, "OggS", std::string(24, '\0') + "\x80theora"), "a", "video/ogg"},
      {at(0, "OggS", std::string(40, '\0')), "a", "application/ogg"},
      {"ID3\4\0"s, "a", "audio/mpeg"},
      {"fLaC\0"s, "a", "audio/flac"},
      {"MThd\0\0\0\6"s, "a", "audio/midi"},
      {"wOF2\0\1"s, "a", "font/woff2"},
      {"\0\1\0\0\0\x10"s, "a", "font/ttf"},
      {"%PDF-1.7\n"s, "a", "application/pdf"},
      {"\x7f" "ELF\2\1\1"s, "a", "application/x-executable"},
      {"MZ\x90\0"s, "a", "application/vnd.microsoft.portable-executable"},
      {"\xCF\xFA\xED\xFE"s, "a", "application/x-mach-binary"},
      {at(0, "PK\x03\x04", std::string(26, 'x') + "[Content_Types].xml...word/document.xml"), "a",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {at(0, "PK\x03\x04", std::string(26, 'x') + "mimetypeapplication/vnd.oasis.opendocument.text"), "a",
       "application/vnd.oasis.opendocument.text"},
      {at(0, "PK\x03\x04", std::string(26, 'x') + "hello.txt"), "a", "application/zip"},
      {"\x1F\x8B\x08\0"s, "a", "application/gzip"},
      {"\xFD" "7zXZ\0\0"s, "a", "application/x-xz"},
      {at(257, "ustar\x00" "00"), "a", "application/x-tar"},
      {"\x28\xB5\x2F\xFD\x24"s, "a", "application/zstd"},
      {"!<arch>\ndebian-binary   "s, "a", "application/vnd.debian.binary-package"},
      {"!<arch>\nfoo.o/          "s, "a", "application/x-archive"},
      {"#!/bin/sh\necho hi\n"s, "run", "text/x-shellscript"},
      {"#!AMR\n"s, "a", "audio/amr"},
      // text signatures: leading white space, any case, a tag-terminating byte
      {"<!doctype html>\n<html>"s, "setting", "text/html"},
      {" \t\r\n<!DOCTYPE HTML>"s, "x.js", "text/html"},
      {"<HTML lang=en>"s, "a.css", "text/html"},
      {"<script>1</script>"s, "a.json", "text/html"},
      {"<!-- c -->"s, "a.txt", "text/html"},
      {"<htmlx>"s, "a.txt", "text/plain"},
      {"<html"s, "a.css", "text/css"},
      {"<?xml version=\"1.0\"?>"s, "feed.xml", "text/xml"},
      {"<?xml version=\"1.0\"?><svg/>"s, "media/logo.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1A\n"s, "disguised.svg", "image/svg+xml"},
      // a text/plain signature is ignored: the extension decides
      {"\xEF\xBB\xBF" "body{}"s, "a.css", "text/css"},
      {"\xEF\xBB\xBF" "plain"s, "README.md", "text/html"},
      // the extension table
      {"x", "a.bin", "application/octet-stream"},
      {"x", "a.less", "text/css"},
      {"x", "a.sass", "text/css"},
      {"x", "a.styl", "text/css"},
      {"x", "a.csv", "text/csv"},
      {"x", "a.html", "text/html"},
      {"x", "favicon.ico", "image/vnd.microsoft.icon"},
      {"x", "assets/index.js", "text/javascript"},
      {"x", "m.mjs", "text/javascript"},
      {"{}", "a.json", "application/json"},
      {"{}", "a.jsonld", "application/ld+json"},
      {"x", "a.mp4", "video/mp4"},
      {"x", "a.rtf", "application/rtf"},
      {"x", "a.txt", "text/plain"},
      {"x", "a.md", "text/html"},
      {"x", "A.JS", "text/html"},
      {"x", "js", "text/javascript"},
      {"x", "folder.v2/file", "text/html"},
      {"", "", "text/html"},
      {"", "empty.css", "text/css"},
  };
  for (const TypeCase& c : cases) {
    // The body is printed in escaped form, since many of them are binary.
    EXPECT_EQ(content_type_for(bytes_of(c.body), c.path), c.type) << c.path << " / " << testing::PrintToString(c.body);
  }
}

// Every signature is reachable: a body made of it alone is typed by it, not by an earlier entry.
TEST(ContentType, NoSignatureIsShadowedByAnEarlierOne) {
  const auto table = content_signatures();
  // Pins the table's size, so adding or removing a signature means changing this number too.
  EXPECT_EQ(table.size(), 96u);
  for (const ContentSignature& sig : table) {
    std::string body = std::string(sig.offset, '\0') + std::string(sig.magic);
    if (!sig.extra.empty()) {
      // A second pattern that is searched for may stand anywhere in its range, so it is placed 8
      // bytes after the first; otherwise it has one fixed offset. For a searched pattern after a
      // 4-byte magic, the body is padded to 12 bytes and the pattern is appended there.
      const std::size_t where = sig.extra_scan != 0 ? body.size() + 8 : sig.extra_offset;
      if (body.size() < where) body.resize(where, '\0');
      // The length is clamped to what the body has left, so a pattern reaching past the end
      // overwrites the rest and extends it.
      body.replace(where, std::min(sig.extra.size(), body.size() - where), sig.extra);
    }
    // A markup signature matches only when a terminating byte follows the tag, as "<html" alone in
    // the table above shows.
    if (sig.match == SignatureMatch::MarkupTag) body += ">";
    // Pads to at least 300 bytes, so a short body cannot be the reason for a missed match.
    body.resize(std::max<std::size_t>(body.size(), 300), '\0');
    // Text signatures must not be followed by zero bytes here, so the body is cut back at the
    // first one and the padding disappears again.
    if (sig.match != SignatureMatch::Bytes) body.resize(body.find('\0') == std::string::npos ? body.size() : body.find('\0'));
    // Calls the sniffer directly, which keeps the extension fallback from hiding a signature that
    // does not match.
    EXPECT_EQ(sniff_content_type(bytes_of(body)), sig.mime) << testing::PrintToString(std::string(sig.magic));
  }
}

TEST(ContentType, FixtureFilesAreTypedAsServed) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "text/html"},        {"about.html", "text/html"},     {"media/icon.png", "image/png"},
      {"media/logo.svg", "image/svg+xml"}, {"media/readme.md", "text/html"}, {"assets/index-Mini01.js", "text/javascript"},
      {"assets/index-Mini01.css", "text/css"},
  };
  for (const auto& [rel, type] : cases) {
    // The body is held in a named string because the view passed on the next line points into it.
    // The same relative name serves as the disk path and as the path whose extension is judged.
    const std::string body = test::read_file(test::fixture_pages_dir() / rel);
    EXPECT_EQ(content_type_for(bytes_of(body), rel), type) << rel;
  }
}

}  // namespace
}  // namespace critterpal::shell
