// An absolute URL split into its parts, and its parser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace critterpal::base {

// An absolute URL split into its parts; `path` is never empty for http and https.
struct Url {
  std::string scheme;                  // lower case, without ":"
  std::optional<std::string> userinfo; // text before "@" in the authority
  std::optional<std::string> host;     // present when the URL has an authority ("//"); lower case for http(s)
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment; // without "#"

  // The URL written back as text.
  std::string to_string() const;
  bool operator==(const Url&) const = default;
};

// Parses an absolute URL ("scheme:rest"); a relative reference or a malformed authority is an error.
std::expected<Url, std::string> parse_url(std::string_view text);

}  // namespace critterpal::base
