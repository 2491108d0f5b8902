/*
 * Performs one blocking libcurl transfer per call and delivers the body either to a string or,
 * chunk by chunk, to a caller's sink. Both entry points fill a Receiver and pass it to transfer,
 * which sets up the handle and runs it; curl calls receive and check_cancel back on that same
 * thread. A callback can only tell curl to stop, so receive leaves the reason in the Receiver, and
 * transfer reads that before it turns curl's own result into an error code.
 */
#include "shell/plugins/updater/update_transfer.hpp"

#include <curl/curl.h>

#include <memory>

#include "shared/error_codes.hpp"

namespace critterpal::shell {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Exactly one of sink and text is set: receive uses the sink whenever text is null. The handle is
// borrowed and valid only while transfer runs.
struct Receiver {
  CURL* handle = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool started = false;
  const DownloadSink* sink = nullptr;
  std::string* text = nullptr;  // the manifest's body, when no sink
  std::optional<CommandError> failure{};  // why the receiver stopped the transfer
};

CommandError too_large(const Receiver& r) {
  if (r.sink) return {"the update package is larger than allowed", error_code::kUpdateTooLarge};
  return {"the update endpoint's release manifest is too large", error_code::kUpdateServiceUnavailable};
}

std::unexpected<CommandError> service_unavailable(std::string text) {
  return std::unexpected(CommandError(std::move(text), error_code::kUpdateServiceUnavailable));
}

std::unexpected<CommandError> network_failed(std::string text) {
  return std::unexpected(CommandError(std::move(text), error_code::kUpdateNetworkFailed));
}

// Does its work once per transfer, at the first body bytes or, for an empty body, after the
// transfer. The length stays -1 when the server sent none; a length over the limit is refused
// before the sink hears of a start.
void announce(Receiver& r) {
  if (r.started) return;
  r.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(r.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0 && static_cast<std::uint64_t>(length) > r.max_bytes) {
    r.failure = too_large(r);
    return;
  }
  if (r.sink && r.sink->started)
    r.sink->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

size_t receive(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Receiver*>(user);
  const size_t length = size * count;
  announce(r);
  if (r.failure) return 0;
  // The chunk is refused whole, before any of it is delivered: with a limit of 1048576 and 1040000
  // received, 16384 more would make 1056384. Reaching the limit exactly is allowed.
  if (r.received + length > r.max_bytes) {
    r.failure = too_large(r);
    return 0;
  }
  r.received += length;
  if (r.text) {
    r.text->append(data, length);
  } else if (auto done = r.sink->chunk({reinterpret_cast<const std::uint8_t*>(data), length}); !done) {
    r.failure = done.error();
    return 0;
  }
  return length;
}

// A nonzero return ends the transfer as CURLE_ABORTED_BY_CALLBACK. Curl also calls this while no
// data moves, so a stalled transfer can be cancelled.
int check_cancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* flag = static_cast<const std::atomic<bool>*>(cancel);
  return flag && flag->load() ? 1 : 0;
}

std::expected<std::uint64_t, CommandError> transfer(const std::string& url, Receiver& r, const TransferLimits& limits,
                                                    std::string_view what) {
  if (!url.starts_with("https://")) return service_unavailable("the update endpoint is not an https address");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return network_failed("network client could not be created");
  CURL* h = r.handle = curl.get();
  // Curl reads the certificates in place, so the bytes behind trusted_roots must stay alive until
  // the transfer ends.
  curl_blob ca{.data = const_cast<char*>(limits.trusted_roots.data()), .len = limits.trusted_roots.size(),
               .flags = CURL_BLOB_NOCOPY};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_secs);
  // There is no total time limit: a slow transfer may go on for as long as it keeps moving, and
  // only stall_secs below one byte a second ends it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stall_secs);
  // Clears curl's built-in certificate locations, so the blob is the only source of roots.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  if (limits.cancel) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_cancel);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancel));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(h);
  // Comes before the curl codes, because a stop by receive shows there only as a write error.
  if (r.failure) return std::unexpected(*r.failure);
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return service_unavailable("the update endpoint answered HTTP " + std::to_string(status) + " for the " +
                               std::string(what));
  }
  if (code == CURLE_ABORTED_BY_CALLBACK)
    return std::unexpected(CommandError("the update was cancelled", error_code::kUpdateCancelled));
  // The service answered: a redirect to another protocol, or a body that stopped short, is not a failed connection.
  if (code == CURLE_UNSUPPORTED_PROTOCOL)
    return std::unexpected(CommandError("the update service sent the " + std::string(what) +
                                            " to an address that is not https, which is refused",
                                        error_code::kUpdateRedirectRefused));
  // A timeout before the first body byte falls through to the network error below; one after it
  // counts as a cut transfer.
  if (r.started && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT))
    return std::unexpected(CommandError("the " + std::string(what) + " stopped arriving before its end (" +
                                            curl_easy_strerror(code) + ")",
                                        error_code::kUpdateTransferCut));
  // The client's own texts name no address; its error buffer could, so it is not used.
  if (code != CURLE_OK)
    return network_failed("network error while fetching the " + std::string(what) + ": " + curl_easy_strerror(code));
  // Curl may never call receive for an empty body, so the sink gets its start here, while the
  // handle is still open.
  announce(r);
  if (r.failure) return std::unexpected(*r.failure);
  return r.received;
}

}  // namespace

std::expected<std::string, CommandError> fetch_manifest_text(const std::string& url, const TransferLimits& limits) {
  std::string text;
  Receiver r;
  r.max_bytes = kMaxManifestBytes;
  r.text = &text;
  auto done = transfer(url, r, limits, "release manifest");
  if (!done) return std::unexpected(done.error());
  return text;
}

// The limit is a ceiling, not an expected size: a shorter body succeeds, and the caller can
// compare the returned count.
std::expected<std::uint64_t, CommandError> download_package(const std::string& url, std::uint64_t max_bytes,
                                                           const TransferLimits& limits, const DownloadSink& sink) {
  Receiver r;
  r.max_bytes = max_bytes;
  r.sink = &sink;
  return transfer(url, r, limits, "update package");
}

}  // namespace critterpal::shell
