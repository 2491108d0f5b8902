/*
 * Sends URLs to a PageServer and checks the full answer: status, body, headers with their order,
 * and the security policy. A URL is cut down to a path and looked up through several fallbacks
 * that end at index.html, so an unknown path still gets a 200 with that page, and a 500 appears
 * only when it can't be had either. Most tests use the table of the fixture build; the failure
 * tests put together smaller tables from its entries. The cutting of the path is also tested by
 * itself at the end.
 */
#include "shell/pages/page_server.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "fixture_assets.hpp"
#include "test_support.hpp"

namespace critterpal::shell {
namespace {

namespace fs = std::filesystem;

// Serves as the policy put in and as the expected value for directives that must come out
// unchanged.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' cpfile: http://cpfile.localhost https://cpfile.localhost data: blob: "
    "https:; media-src 'self' cpfile: http://cpfile.localhost https://cpfile.localhost blob: https:; "
    "connect-src 'self' cpipc: http://cpipc.localhost http://localhost:3300 http://127.0.0.1:3300 https:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

using test::as_string;
using test::HandTable;
using test::sha256_source;

std::string fixture(std::string_view rel) { return test::read_file(test::fixture_pages_dir() / rel); }

// Header names are compared with exact letter case, and an absent header stays distinct from an
// empty one.
std::optional<std::string> header(const PageResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Keeps order and repeats, so comparing the list also catches a header sent twice or in another
// place.
std::vector<std::string> header_names(const PageResponse& r) {
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.first);
  return names;
}

// The sources of one directive of a policy header, or nothing when the directive is absent.
std::optional<std::vector<std::string>> directive(std::string_view policy, std::string_view name) {
  // Splits at semicolons and then at blanks; reading words skips the blank after a semicolon.
  // "img-src 'self' data:" gives the name img-src and two sources. A directive without sources
  // gives an empty list, not nothing.
  std::istringstream in{std::string(policy)};
  for (std::string segment; std::getline(in, segment, ';');) {
    std::istringstream words(segment);
    std::string first;
    words >> first;
    // The whole first word has to match, so asking for script-src doesn't find a longer name that
    // starts the same way.
    if (first != name) continue;
    std::vector<std::string> sources;
    for (std::string w; words >> w;) sources.push_back(w);
    return sources;
  }
  return std::nullopt;
}

SecurityPolicy test_policy() {
  SecurityPolicy p;
  p.csp = std::string(kPolicy);
  return p;
}

constexpr std::string_view kOrigin = "critterpal://localhost";

struct RequestCase {
  std::string url;
  HeaderList headers;
  std::string served;  // fixture file whose bytes make the body
  std::string content_type;
  // True in exactly the rows answered with index.html. The content type doesn't decide it:
  // media/readme.md is sent as text/html too, but without a policy.
  bool policy;
  // Lets the test framework name a failing row by its URL instead of dumping the bytes of the
  // struct.
  friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.url; }
};

class PageServerFixture : public ::testing::TestWithParam<RequestCase> {};

TEST_P(PageServerFixture, AnswersFromTheFixtureBuild) {
  const RequestCase& c = GetParam();
  const AssetTable table = fixture_asset_table();
  const SecurityPolicy policy = test_policy();
  const PageServer server(table, policy);
  const PageResponse r = server.serve_page_request(PageRequest{c.url, c.headers});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(as_string(r.body), fixture(c.served));
  EXPECT_EQ(header(r, "Content-Type"), c.content_type);
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), std::string(kOrigin));
  EXPECT_EQ(header(r, "Content-Security-Policy").has_value(), c.policy);
  // The policy header, where there is one, comes last.
  std::vector<std::string> names{"Access-Control-Allow-Origin", "Content-Type"};
  if (c.policy) names.emplace_back("Content-Security-Policy");
  EXPECT_EQ(header_names(r), names);
}

// Joins the text as given, so an empty path leaves the bare origin and a double slash stays
// double.
std::string page(std::string_view path) { return std::string(kOrigin) + std::string(path); }

// Escapes are decoded before the lookup, so "icon%2Epng" finds icon.png, while letter case has to
// match and "/MEDIA" ends at the shell. A lone %E9 isn't valid UTF-8 and "%zz" isn't an escape, so
// neither names an asset. A URL of another origin counts as an empty path, even where its path
// would fit an asset. The Range header in the last row changes nothing: the answer is still a 200
// with the whole file.
INSTANTIATE_TEST_SUITE_P(
    Requests, PageServerFixture,
    ::testing::Values(
        RequestCase{page("/"), {}, "index.html", "text/html", true},
        RequestCase{page(""), {}, "index.html", "text/html", true},
        RequestCase{page("/setting"), {}, "index.html", "text/html", true},
        RequestCase{page("/setting/"), {}, "index.html", "text/html", true},
        RequestCase{page("/setting?tab=2"), {}, "index.html", "text/html", true},
        RequestCase{page("/setting#about"), {}, "index.html", "text/html", true},
        RequestCase{page("/index"), {}, "index.html", "text/html", true},
        RequestCase{page("/assets/x.js"), {}, "index.html", "text/html", true},
        RequestCase{page("/media/icon%2Epng"), {}, "media/icon.png", "image/png", false},
        RequestCase{page("/MEDIA/icon.png"), {}, "index.html", "text/html", true},
        RequestCase{page("//media/icon.png"), {}, "media/icon.png", "image/png", false},
        RequestCase{"https://example.com/media/icon.png", {}, "index.html", "text/html", true},
        RequestCase{"critterpal://elsewhere/media/icon.png", {}, "index.html", "text/html", true},
        RequestCase{page("/media/readme.md"), {}, "media/readme.md", "text/html", false},
        RequestCase{page("/media/logo.svg"), {}, "media/logo.svg", "image/svg+xml", false},
        RequestCase{page("/assets/index-Mini01.js"), {}, "assets/index-Mini01.js", "text/javascript", false},
        RequestCase{page("/assets/index-Mini01.css?v=1"), {}, "assets/index-Mini01.css", "text/css", false},
        RequestCase{page("/media/caf%C3%A9.txt"), {}, "media/café.txt", "text/plain", false},
        RequestCase{page("/media/caf%c3%a9.txt"), {}, "media/café.txt", "text/plain", false},
        RequestCase{page("/media/caf%E9.txt"), {}, "index.html", "text/html", true},
        RequestCase{page("/media/%zz"), {}, "index.html", "text/html", true},
        RequestCase{page("/media/icon.png"), {{"Range", "bytes=0-9"}}, "media/icon.png", "image/png", false}));

TEST(PageServer, ShellPolicyCarriesTheDigestsOfTheServedScripts) {
  const AssetTable table = fixture_asset_table();
  const SecurityPolicy policy = test_policy();
  const PageServer server(table, policy);
  const PageResponse shell = server.serve_page_request(page("/setting"));
  const std::string csp = *header(shell, "Content-Security-Policy");

  std::set<std::string> served;
  for (std::string_view js : {"/assets/index-Mini01.js", "/assets/chunk-Mini02.js"}) {
    // The digests are computed from the bodies actually served, since a browser hashes what it
    // receives; a digest of any other form of the script would block it.
    served.insert(sha256_source(as_string(server.serve_page_request(page(js)).body)));
  }
  const auto script = *directive(csp, "script-src");
  // 'self' plus one digest for each of the two scripts. The check is fatal because the next lines
  // index into the list.
  ASSERT_EQ(script.size(), 3u);
  EXPECT_EQ(script[0], "'self'");
  // Compared as sets, so the order of the two digests is left open.
  EXPECT_EQ((std::set<std::string>{script[1], script[2]}), served);
  EXPECT_EQ(directive(csp, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(csp.find("nonce"), std::string::npos);
  // Every directive of the stored policy survives with its sources in order.
  EXPECT_EQ(directive(csp, "connect-src"), directive(kPolicy, "connect-src"));
  EXPECT_EQ(directive(csp, "img-src"), directive(kPolicy, "img-src"));
}

TEST(PageServer, PageWithInlineElementsGetsNoncesAndItsOwnHashes) {
  const AssetTable table = fixture_asset_table();
  const SecurityPolicy policy = test_policy();
  // A fixed number source makes the nonce predictable. This is the largest unsigned 64-bit value;
  // passed through a signed type it would come out as -1.
  const PageServer server(table, policy, [] { return std::uint64_t{18446744073709551615ull}; });
  const PageResponse r = server.serve_page_request(page("/about"));
  std::string expected = fixture("about.html");
  // Only the first token is replaced, so the comparison below also expects the page to hold just
  // one. Without a token, replace would throw.
  expected.replace(expected.find(kScriptNonceToken), kScriptNonceToken.size(), "18446744073709551615");
  EXPECT_EQ(as_string(r.body), expected);
  const std::string csp = *header(r, "Content-Security-Policy");
  const auto script = *directive(csp, "script-src");
  // 'self', the nonce, two sources not looked at here, and the digest of the inline script at the
  // end.
  ASSERT_EQ(script.size(), 5u);
  EXPECT_EQ(script[0], "'self'");
  EXPECT_EQ(script[1], "'nonce-18446744073709551615'");
  EXPECT_EQ(script[4], sha256_source("window.about = 1;"));
  // The inline style adds its digest after the stored sources, and no nonce appears in this
  // directive.
  EXPECT_EQ(directive(csp, "style-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'", sha256_source("body{color:#333}")}));
}

TEST(PageServer, NoPolicyMeansNoPolicyHeaderAndExtraHeadersComeFirst) {
  const AssetTable table = fixture_asset_table();
  SecurityPolicy policy;
  // With csp left unset there is no policy header at all, and the extra headers keep the order
  // given here.
  policy.extra_headers = {{"X-One", "1"}, {"X-Two", "2"}};
  const PageServer server(table, policy);
  const PageResponse r = server.serve_page_request(page("/"));
  EXPECT_EQ(header_names(r),
            (std::vector<std::string>{"X-One", "X-Two", "Access-Control-Allow-Origin", "Content-Type"}));
  EXPECT_EQ(as_string(r.body), fixture("index.html"));
}

TEST(PageServer, CorruptStreamWithIntactShellAnswersTheShell) {
  const AssetTable fixture_table = fixture_asset_table();
  // These references point into fixture_table, which therefore has to stay alive while they are
  // used.
  const AssetEntry& shell_page = *fixture_table.find_entry("/index.html");
  const AssetEntry& icon = *fixture_table.find_entry("/media/icon.png");
  // The icon's entry is still found, but its stored stream lacks the last three bytes while the
  // promised size stays the same, so it can't be decoded in full.
  const HandTable small({shell_page, {"/media/icon.png", icon.stored.first(icon.stored.size() - 3), icon.decoded_size}});
  const AssetTable table = small.table();
  const SecurityPolicy policy = test_policy();
  const PageServer server(table, policy);
  const PageResponse r = server.serve_page_request(page("/media/icon.png"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(as_string(r.body), fixture("index.html"));
  // The type and the policy are those of the page really sent, not those of the icon asked for.
  EXPECT_EQ(header(r, "Content-Type"), "text/html");
  EXPECT_TRUE(header(r, "Content-Security-Policy").has_value());
}

TEST(PageServer, MissingShellAnswers500WithThePath) {
  const AssetTable fixture_table = fixture_asset_table();
  // Holds one good asset but no index.html, so the last fallback has nothing to give.
  const HandTable small({*fixture_table.find_entry("/media/icon.png")});
  const AssetTable missing_shell = small.table();
  const AssetTable empty{0, {}, {}, {}};
  const SecurityPolicy policy = test_policy();
  struct Case {
    const AssetTable* table;
    std::string url;
    std::string body;
  };
  // The message names the path that was asked for, not the last fallback tried. One leading slash
  // is dropped, so "//twice" reads "/twice"; an empty path, also the one left by a foreign origin,
  // reads "index.html".
  const Case cases[] = {
      {&missing_shell, page("/"), "asset not found: index.html"},
      {&missing_shell, page("/assets/x.js"), "asset not found: assets/x.js"},
      {&missing_shell, page("//twice"), "asset not found: /twice"},
      {&missing_shell, "https://example.com/", "asset not found: index.html"},
      {&empty, page("/media/icon.png"), "asset not found: media/icon.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const PageServer server(*c.table, policy);
    const PageResponse r = server.serve_page_request(c.url);
    EXPECT_EQ(r.status, 500);
    // Here Content-Type comes before the origin header, the reverse of a 200, and no policy is
    // sent although one is set.
    EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(kOrigin)}}));
    EXPECT_EQ(as_string(r.body), c.body);
  }
  // The icon itself is still there.
  EXPECT_EQ(PageServer(missing_shell, policy).serve_page_request(page("/media/icon.png")).status, 200);
}

TEST(PageServer, LookupLogsEachFallbackAndTheFailure) {
  // Room for 16 lines where eight are expected, so nothing is pushed out and a surplus line would
  // show.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // Level and text only; a time would make the lines impossible to compare.
  sink->set_pattern("%l %v");
  // The default logger is shared by the whole process, so it is kept here and put back before the
  // checks.
  auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("page-server-test", sink);
  // The fallbacks are logged at debug, which a new logger drops at its usual level.
  logger->set_level(spdlog::level::debug);
  spdlog::set_default_logger(logger);

  const AssetTable table = fixture_asset_table();
  const SecurityPolicy policy = test_policy();
  PageServer(table, policy).serve_page_request(page("/setting"));
  PageServer(table, policy).serve_page_request(page("/index"));
  const AssetTable empty{0, {}, {}, {}};
  PageServer(empty, policy).serve_page_request(page("/"));
  spdlog::set_default_logger(previous);

  // "/setting" tries three names and finds the last. "/index" stops at its first fallback, as
  // index.html exists. With the empty table, "/" is looked up as index.html, fails through all
  // three fallbacks and ends in the one error line.
  EXPECT_EQ(sink->last_formatted(), (std::vector<std::string>{
                                        "debug Asset `setting` not found; fallback to setting.html\n",
                                        "debug Asset `setting` not found; fallback to setting/index.html\n",
                                        "debug Asset `setting` not found; fallback to index.html\n",
                                        "debug Asset `index` not found; fallback to index.html\n",
                                        "debug Asset `index.html` not found; fallback to index.html.html\n",
                                        "debug Asset `index.html` not found; fallback to index.html/index.html\n",
                                        "debug Asset `index.html` not found; fallback to index.html\n",
                                        "error asset not found: index.html\n",
                                    }));
}

TEST(PageServer, ConcurrentRequestsGetTheirOwnAnswers) {
  const AssetTable table = fixture_asset_table();
  const SecurityPolicy policy = test_policy();
  const PageServer server(table, policy);
  const std::string shell = fixture("index.html"), icon = fixture("media/icon.png");
  // Mismatches are only counted inside the threads and judged once after the join.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Neighbouring threads ask for different assets in the same round, so an answer handed to
        // the wrong request would show as a wrong body.
        const bool want_icon = (i + t) % 2 == 0;
        const auto r = server.serve_page_request(page(want_icon ? "/media/icon.png" : "/setting"));
        if (as_string(r.body) != (want_icon ? icon : shell)) ++wrong;
      }
    });
  }
  // The threads use locals of this test by reference, so they must end before it does.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PagePath, CutsOriginQueryFragmentAndOneTrailingSlash) {
  // The origin is cut as a plain prefix, which is why "localhostx/y" leaves "x/y"; a URL without
  // it gives an empty path. The rest ends at the first "?" or "#", whichever comes earlier, and
  // loses one trailing slash, so "/a//" becomes "/a/". Incomplete escapes such as "%4" stay as
  // written. Bytes that aren't UTF-8 become U+FFFD: two for %FF%FE, but just one for the cut-off
  // sequence %E2%82.
  const std::pair<std::string, std::string> cases[] = {
      {page("/"), ""},
      {page("/a/b/"), "/a/b"},
      {page("/a//"), "/a/"},
      {page("/a?x=/#y"), "/a"},
      {page("/a#y?x"), "/a"},
      {std::string(kOrigin), ""},
      {"critterpal://localhostx/y", "x/y"},
      {page("/%41%2f%"), "/A/%"},
      {page("/%4"), "/%4"},
      {page("/%FF%FE"), "/\xEF\xBF\xBD\xEF\xBF\xBD"},
      {page("/%E2%82%AC"), "/\xE2\x82\xAC"},
      {page("/%E2%82"), "/\xEF\xBF\xBD"},
      {"file:///etc/passwd", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(page_path_of(url), path) << url;
}

}  // namespace
}  // namespace critterpal::shell
