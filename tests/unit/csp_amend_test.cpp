/*
 * Checks how amend_policy adds nonces and hashes to a content security policy while it fills the
 * nonce tokens in a page's HTML. The table test passes a counter as the nonce source, so nonces
 * run 1, 2 and so on, and each row can state the whole expected policy and HTML. The last test
 * leaves that source out and checks properties of the nonces instead, because their values cannot
 * be known beforehand.
 */
#include "shell/pages/csp_amend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace critterpal::shell {
namespace {

// The hashes carry their own single quotes, since the expected policies contain these texts
// unchanged.
constexpr std::string_view kH1 = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
constexpr std::string_view kH2 = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";
constexpr std::string_view kS1 = "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='";
// style-src stands before script-src and already holds two sources, so a row shows both that
// additions go to the end of a directive and that the directives keep their order.
constexpr std::string_view kBase = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

// The want fields are compared as exact text, so spacing, separators and the order of sources all
// count.
struct AmendCase {
  std::string name;
  std::string policy;
  AmendmentExemptions exemptions;
  std::string html;
  std::vector<CspHash> hashes;
  std::string want_policy;
  std::string want_html;
};

TEST(CspAmend, Cases) {
  const std::string script_tok(kScriptNonceToken), style_tok(kStyleNonceToken);
  const AmendCase cases[] = {
      {"neither nonce nor hash leaves every directive as written", std::string(kBase), {}, "<p>hi</p>", {},
       std::string(kBase), "<p>hi</p>"},
      {"script hashes follow 'self' in their given order", std::string(kBase), {}, "x",
       {{CspHashKind::Script, kH2}, {CspHashKind::Script, kH1}},
       "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " + std::string(kH2) + " " +
           std::string(kH1),
       "x"},
      {"each token occurrence gets its own nonce, then the hashes", std::string(kBase), {},
       "<script nonce=\"" + script_tok + "\"></script><script nonce=\"" + script_tok + "\"></script>",
       {{CspHashKind::Script, kH1}},
       "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'nonce-1' 'nonce-2' " +
           std::string(kH1),
       "<script nonce=\"1\"></script><script nonce=\"2\"></script>"},
      {"style nonces and style hashes go to style-src only", std::string(kBase), {},
       "<style nonce=\"" + style_tok + "\"></style>", {{CspHashKind::Style, kS1}},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-1' " + std::string(kS1) + "; script-src 'self'",
       "<style nonce=\"1\"></style>"},
      {"a missing script-src is created with 'self'", "default-src 'self'", {}, "x", {{CspHashKind::Script, kH1}},
       "default-src 'self'; script-src 'self' " + std::string(kH1), "x"},
      {"'self' is added when the directive lacks it", "script-src https://cdn.example", {}, script_tok, {},
       "script-src https://cdn.example 'self' 'nonce-1'", "1"},
      {"a missing directive is not created without nonce or hash", "default-src 'self'", {}, "x",
       {}, "default-src 'self'",
       "x"},
      {"exempting everything keeps policy and tokens", std::string(kBase), {.all = true, .directives = {}},
       script_tok + style_tok, {{CspHashKind::Script, kH1}, {CspHashKind::Style, kS1}}, std::string(kBase),
       script_tok + style_tok},
      {"exempting script-src still amends style-src", std::string(kBase), {.all = false, .directives = {"script-src"}},
       script_tok + style_tok, {{CspHashKind::Script, kH1}, {CspHashKind::Style, kS1}},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-1' " + std::string(kS1) + "; script-src 'self'",
       script_tok + "1"},
      {"segments are trimmed, empty ones dropped, sources split at spaces",
       "  default-src  'self' ;; script-src 'self'   https: ;", {}, "x", {}, "default-src 'self'; script-src 'self' https:",
       "x"},
      {"a repeated directive keeps its first occurrence", "script-src 'self'; script-src https:", {}, "x",
       {{CspHashKind::Script, kH1}}, "script-src 'self' " + std::string(kH1), "x"},
  };
  for (const AmendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarting the counter for each row keeps rows independent of their order. It also shows
    // that an exempt directive draws no nonce: with script-src exempt, the script token stays and
    // the style token after it gets 1, not 2.
    std::uint64_t counter = 0;
    const AmendedPage out = amend_policy(c.policy, c.exemptions, c.html, c.hashes, [&] { return ++counter; });
    EXPECT_EQ(out.policy, c.want_policy);
    EXPECT_EQ(out.html, c.want_html);
  }
}

TEST(CspAmend, SystemNoncesAreFreshPerOccurrenceAndDecimal) {
  const std::string tok(kScriptNonceToken);
  // No nonce source is passed here, so amend_policy uses its own.
  const AmendedPage out = amend_policy("script-src 'self'", {}, tok + " " + tok, {});
  // The nonces are digits only, so the single space between the two tokens is still the place to
  // split.
  const std::size_t space = out.html.find(' ');
  ASSERT_NE(space, std::string::npos);
  const std::string a = out.html.substr(0, space), b = out.html.substr(space + 1);
  EXPECT_NE(a, b);
  for (const std::string& n : {a, b}) {
    // The digit check below would pass an empty string, as it finds no foreign character there.
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << n;
    // A leading zero is refused except in "0" itself, so each number has one spelling.
    EXPECT_TRUE(n == "0" || n[0] != '0') << n;
  }
  // The policy lists the nonces in the order of their tokens in the HTML.
  EXPECT_EQ(out.policy, "script-src 'self' 'nonce-" + a + "' 'nonce-" + b + "'");
}

}  // namespace
}  // namespace critterpal::shell
