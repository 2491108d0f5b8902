// Amends the built-in content security policy for one HTML answer: nonces and hash sources.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shell/pages/asset_source.hpp"
#include "shell/pages/security_policy.hpp"

namespace critterpal::shell {

// Placeholders a page may carry; each occurrence is replaced by a fresh nonce in every answer.
inline constexpr std::string_view kScriptNonceToken = "__CP_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__CP_STYLE_NONCE__";

// Gives 64 random bits per call; must be safe to call from several threads at once.
using NonceSource = std::function<std::uint64_t()>;

// Eight bytes from the system's random source, read as a native-order unsigned 64-bit number.
std::uint64_t system_nonce();

struct AmendedPage {
  std::string html;    // the page with its nonce tokens replaced
  std::string policy;  // the "Content-Security-Policy" header value
};

// `hashes` are the page's hash sources (global first, then the page's own), as policy_hashes gives them.
AmendedPage amend_policy(std::string_view policy, const AmendmentExemptions& exemptions, std::string html,
                         std::span<const CspHash> hashes, const NonceSource& nonce = system_nonce);

}  // namespace critterpal::shell
