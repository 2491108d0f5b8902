#include "base/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "base/ascii.hpp"

namespace critterpal::base {
namespace {

using Result = std::expected<void, std::string>;

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Refuses control characters, space and DEL. The cast matters where char is signed: bytes from
// 0x80 up would be negative and count as forbidden.
bool is_forbidden_url_char(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

bool is_forbidden_host_char(char c) {
  constexpr std::string_view forbidden = "<>\\^|%\"`{}";
  return is_forbidden_url_char(c) || forbidden.find(c) != std::string_view::npos;
}

std::string to_lower(std::string_view text) { return ascii_lower(text); }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

// Fills userinfo, host and port from the text between "//" and the path.
Result parse_authority(std::string_view authority, bool http_like, Url& url) {
  // Splits at the last "@", so in "a@b@host" the userinfo is "a@b" and the host is "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::optional<std::string_view> port_text;
  // A bracketed address holds colons of its own, so the port is looked for only after the closing
  // bracket.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
    host = authority.substr(0, close + 1);
    const auto rest = authority.substr(close + 1);
    if (rest.starts_with(':')) {
      port_text = rest.substr(1);
    } else if (!rest.empty()) {
      return std::unexpected("invalid IPv6 address");
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (http_like && host.empty()) return std::unexpected("empty host");
  if (std::ranges::any_of(host.starts_with('[') ? std::string_view{} : host, is_forbidden_host_char)) {
    return std::unexpected("invalid host character");
  }
  url.host = http_like ? to_lower(host) : std::string(host);
  // A colon with nothing after it is accepted and means no port.
  if (port_text && !port_text->empty()) {
    unsigned value = 0;
    const auto* end = port_text->data() + port_text->size();
    const auto [ptr, ec] = std::from_chars(port_text->data(), end, value);
    // `value` is wider than 16 bits, so 70000 is read in full and then refused by the range check
    // instead of wrapping.
    if (ec != std::errc{} || ptr != end || value > std::numeric_limits<std::uint16_t>::max()) {
      return std::unexpected("invalid port number");
    }
    // Drops port 443 for https but keeps it for http. Other schemes have no default, and an empty
    // optional differs from every number, so their port is kept.
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }
  return {};
}

}  // namespace

std::string Url::to_string() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (userinfo) out += *userinfo + "@";
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  if (std::ranges::any_of(text, is_forbidden_url_char)) return std::unexpected("invalid character in URL");
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::ranges::all_of(text.substr(0, colon), is_scheme_char)) {
    return std::unexpected("relative URL without a base");
  }
  Url url;
  url.scheme = to_lower(text.substr(0, colon));
  const bool http_like = url.scheme == "http" || url.scheme == "https";
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because a "?" after "#" belongs to it: "a#b?c" has no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    // Without a slash, `slash` is npos and the authority is all that remains.
    const auto authority = rest.substr(0, slash);
    if (auto ok = parse_authority(authority, http_like, url); !ok) return std::unexpected(ok.error());
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  } else if (http_like) {
    return std::unexpected("empty host");
  }
  url.path = std::string(rest);
  if (http_like && url.path.empty()) url.path = "/";
  return url;
}

}  // namespace critterpal::base
