/*
 * Rewrites a policy string and its HTML together, so that the inline code a page carries is
 * allowed by the header sent with it. amend_policy splits the policy into an ordered directive
 * list, sorts the hashes by kind, runs amend_directive for scripts and then for styles, and joins
 * the list again. A pass puts each nonce into both the markup and the matching directive, so the
 * two results are only valid as a pair.
 */
#include "shell/pages/csp_amend.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ascii.hpp"

namespace critterpal::shell {

namespace {

using Directive = std::pair<std::string, std::vector<std::string>>;


// Directives in written order; a repeated directive name keeps its first occurrence.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view segment = base::trim(policy.substr(start, end - start), " \t\r\n\f");
    // Stepping past the ";" also ends the loop: the last segment has end == policy.size(), which
    // leaves start one beyond it.
    start = end + 1;
    std::vector<std::string> words;
    std::size_t w = 0;
    while (w < segment.size()) {
      std::size_t sp = segment.find(' ', w);
      if (sp == std::string_view::npos) sp = segment.size();
      if (sp > w) words.emplace_back(segment.substr(w, sp - w));
      w = sp + 1;
    }
    // A blank segment, as after a closing ";", has no words, and words[0] below needs one.
    if (words.empty()) continue;
    const bool seen = std::any_of(out.begin(), out.end(), [&](const Directive& d) { return d.first == words[0]; });
    if (seen) continue;
    std::string name = std::move(words[0]);
    words.erase(words.begin());
    out.emplace_back(std::move(name), std::move(words));
  }
  return out;
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Replaces every occurrence of the token by a fresh decimal nonce; the nonces in order of replacement.
std::vector<std::string> replace_tokens(std::string& html, std::string_view token, const NonceSource& nonce) {
  std::vector<std::string> made;
  std::string out;
  std::size_t from = 0;
  // Searches the old text while building a new one, so an inserted nonce is never scanned again
  // and offsets stay valid.
  for (std::size_t at; (at = html.find(token, from)) != std::string::npos; from = at + token.size()) {
    if (made.empty()) out.reserve(html.size());
    out.append(html, from, at - from);
    made.push_back(std::to_string(nonce()));
    out += made.back();
  }
  if (made.empty()) return made;
  out.append(html, from, std::string::npos);
  html = std::move(out);
  return made;
}

bool is_exempt(const AmendmentExemptions& exemptions, std::string_view directive) {
  return exemptions.all || std::find(exemptions.directives.begin(), exemptions.directives.end(), directive) !=
                               exemptions.directives.end();
}

void amend_directive(std::vector<Directive>& directives, std::string_view name, std::string& html,
                     std::string_view token, const std::vector<std::string_view>& hashes, const NonceSource& nonce) {
  const std::vector<std::string> nonces = replace_tokens(html, token, nonce);
  // A page with no tokens and no hashes of this kind keeps its policy as written; no directive is
  // added for it.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.first == name; });
  // Browsers stop consulting default-src once a specific directive exists, so a directive created
  // here stands on its own, starting from 'self'. The iterator is taken anew because emplace_back
  // may move the elements.
  if (it == directives.end()) {
    directives.emplace_back(std::string(name), std::vector<std::string>{});
    it = std::prev(directives.end());
  }
  std::vector<std::string>& sources = it->second;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  for (std::string_view h : hashes) sources.emplace_back(h);
}

}  // namespace

std::uint64_t system_nonce() {
  // The static makes initialisation run once, even with several threads calling. sodium_init gives
  // 1 when the library was already set up, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return value;
}

AmendedPage amend_policy(std::string_view policy, const AmendmentExemptions& exemptions, std::string html,
                         std::span<const CspHash> hashes, const NonceSource& nonce) {
  std::vector<Directive> directives = parse_policy(policy);
  std::vector<std::string_view> script_hashes, style_hashes;
  for (const CspHash& h : hashes) (h.kind == CspHashKind::Script ? script_hashes : style_hashes).push_back(h.source);

  // An exempt directive skips the whole pass, so its tokens also stay in the HTML unreplaced.
  if (!is_exempt(exemptions, "script-src")) {
    amend_directive(directives, "script-src", html, kScriptNonceToken, script_hashes, nonce);
  }
  if (!is_exempt(exemptions, "style-src")) {
    amend_directive(directives, "style-src", html, kStyleNonceToken, style_hashes, nonce);
  }
  return {std::move(html), write_policy(directives)};
}

}  // namespace critterpal::shell
