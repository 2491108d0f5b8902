/*
 * Answers page requests from the asset source. serve_page_request turns the URL into a path,
 * lookup_asset finds the asset through a chain of fallbacks and amends the policy for HTML, and
 * the result is wrapped with headers. Unknown paths usually end at the root index page, so
 * client-side routes load the application instead of failing.
 */
#include "shell/pages/page_server.hpp"

#include <spdlog/spdlog.h>

#include "shell/pages/content_type.hpp"
#include "base/url_text.hpp"
#include "base/utf8_lossy.hpp"

namespace critterpal::shell {

namespace {

std::string key_of(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

}  // namespace

std::string page_path_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::string_view origin = kPageOrigin;
  std::string_view path;
  if (url.size() > origin.size() && url.starts_with(origin)) path = url.substr(origin.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  return base::utf8_lossy(base::percent_decode(path));
}

std::expected<AssetResponse, AssetNotFound> PageServer::lookup_asset(std::string_view requested) const {
  const std::string path = requested.empty() ? std::string("index.html")
                                             : std::string(requested.starts_with('/') ? requested.substr(1) : requested);
  // served follows the key that was found. For "docs" the order is "/docs", "/docs.html",
  // "/docs/index.html", "/index.html".
  std::string served = key_of(path);
  std::optional<Bytes> bytes = assets_.read_asset(served);
  if (!bytes) {
    spdlog::debug("Asset `{}` not found; fallback to {}.html", path, path);
    served = key_of(path) + ".html";
    bytes = assets_.read_asset(served);
  }
  if (!bytes) {
    spdlog::debug("Asset `{}` not found; fallback to {}/index.html", path, path);
    served = key_of(path) + "/index.html";
    bytes = assets_.read_asset(served);
  }
  if (!bytes) {
    spdlog::debug("Asset `{}` not found; fallback to index.html", path);
    served = "/index.html";
    bytes = assets_.read_asset(served);
  }
  if (!bytes) return std::unexpected(AssetNotFound{path});

  AssetResponse response;
  // Tests the key found, not the path asked for, so a route that fell back to a page is still
  // treated as HTML.
  if (served.ends_with(".html")) {
    std::string html = base::utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    if (policy_.csp) {
      const std::vector<CspHash> hashes = assets_.policy_hashes(served);
      // Hashes are looked up under the served key too, as they must match the page really sent.
      AmendedPage page = amend_policy(*policy_.csp, policy_.exemptions, std::move(html), hashes, nonce_);
      html = std::move(page.html);
      response.policy = std::move(page.policy);
    }
    response.body.assign(html.begin(), html.end());
  } else {
    response.body = std::move(*bytes);
  }
  // Must follow the body assignment, because the type is sniffed from the final bytes before the
  // requested path's extension is tried.
  response.content_type = std::string(content_type_for(response.body, path));
  return response;
}

PageResponse PageServer::serve_page_request(const PageRequest& request) const {
  const std::string path = page_path_of(request.url);
  auto found = lookup_asset(path);
  PageResponse response;
  // Reached only when even "/index.html" is absent, so it is reported as a server error, not as
  // 404.
  if (!found) {
    const std::string message = found.error().message();
    spdlog::error("{}", message);
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", kPageOrigin}};
    response.body.assign(message.begin(), message.end());
    return response;
  }
  response.status = 200;
  response.headers = policy_.extra_headers;
  response.headers.emplace_back("Access-Control-Allow-Origin", kPageOrigin);
  response.headers.emplace_back("Content-Type", std::move(found->content_type));
  if (found->policy) response.headers.emplace_back("Content-Security-Policy", std::move(*found->policy));
  response.body = std::move(found->body);
  return response;
}

}  // namespace critterpal::shell
