// The content type of a page-scheme answer: leading-signature sniffing, then the path's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace critterpal::shell {

enum class SignatureMatch : std::uint8_t {
  Bytes,      // exact bytes at fixed offsets
  Markup,     // after leading white space, ASCII case-insensitive
  MarkupTag,  // as Markup, and followed by a space or ">"
};

struct ContentSignature {
  std::string_view mime;
  std::string_view magic;
  SignatureMatch match = SignatureMatch::Bytes;
  std::uint16_t offset = 0;
  std::string_view extra = {};         // a second part that must also be present
  std::uint16_t extra_offset = 0;      // where the second part lies
  std::uint16_t extra_scan = 0;        // when non-zero: anywhere in the first extra_scan bytes instead
};

// The signature table, most specific first.
std::span<const ContentSignature> content_signatures();

// The first matching signature's type, or nothing.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body);

// The type for the text after the path's last "." (the whole path without one); "text/html" when unknown.
std::string_view content_type_for_extension(std::string_view path);

// ".svg" paths by extension; otherwise a sniffed type unless it is "text/plain"; otherwise by extension.
std::string_view content_type_for(std::span<const std::uint8_t> body, std::string_view path);

}  // namespace critterpal::shell
