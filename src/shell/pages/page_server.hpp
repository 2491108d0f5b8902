// The page scheme's request handler: URL to asset key, fallbacks to the page shell, headers and policy.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/pages/asset_source.hpp"
#include "shell/pages/csp_amend.hpp"
#include "shell/pages/http_response.hpp"
#include "shell/pages/security_policy.hpp"

namespace critterpal::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One web-view request of the page scheme. Request headers (a range, for one) do not change the answer.
struct PageRequest {
  std::string url;
  HeaderList headers;
};

// Status, headers in sending order, body.
using PageResponse = HttpResponse;

struct AssetResponse {
  Bytes body;
  std::string content_type;
  std::optional<std::string> policy;  // the "Content-Security-Policy" value, HTML answers only
};

struct AssetNotFound {
  std::string path;
  std::string message() const { return "asset not found: " + path; }
};

// Stateless and const: one instance may serve requests from many threads at once.
class PageServer {
 public:
  // Both referents must outlive the server; neither is copied.
  PageServer(const AssetSource& assets, const SecurityPolicy& policy, NonceSource nonce = system_nonce)
      : assets_(assets), policy_(policy), nonce_(std::move(nonce)) {}

  PageResponse serve_page_request(const PageRequest& request) const;
  PageResponse serve_page_request(std::string_view url) const { return serve_page_request(PageRequest{std::string(url), {}}); }

  std::expected<AssetResponse, AssetNotFound> lookup_asset(std::string_view path) const;

 private:
  const AssetSource& assets_;
  const SecurityPolicy& policy_;
  NonceSource nonce_;
};

// A page URL's asset path: query, fragment, origin and one trailing "/" cut, percent-decoded, UTF-8 repaired.
std::string page_path_of(std::string_view url);

}  // namespace critterpal::shell
