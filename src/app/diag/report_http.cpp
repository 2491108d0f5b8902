#include "app/diag/report_http.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "app/diag/ca_bundle.hpp"

namespace critterpal::app {
namespace {

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

int check_cancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* flag = static_cast<const std::atomic<bool>*>(cancel);
  return flag && flag->load() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void init_report_http() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::expected<long, std::string> post_json(const std::string& url, std::string_view body, std::uint64_t timeout_secs,
                                           const std::atomic<bool>* cancel) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected("the HTTP client could not be created");
  curl_slist* raw_headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // curl would otherwise wait for "100 Continue" before sending a larger body.
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, HeaderDeleter> headers(raw_headers);

  const std::string_view bundle = trusted_root_certificates();
  curl_blob ca{.data = const_cast<char*>(bundle.data()), .len = bundle.size(), .flags = CURL_BLOB_NOCOPY};
  const bool secure = url.starts_with("https://");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_secs));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard_body);
  if (cancel) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_cancel);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace critterpal::app
