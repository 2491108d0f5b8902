// The local-file scheme against real files in a throw-away folder tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/pages/local_files.hpp"
#include "shell/pages/security_policy.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace critterpal::shell;

namespace {

// Each test gets a fresh tree with two scope roots, data_ and config_, and an "elsewhere" folder
// beside them that belongs to neither. Both roots lie under dot-folders (.local and .config), so
// every file served here also shows that the dot-folder rule counts only names below a root.
class LocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty root would turn the paths below into relative ones and write into the working
    // directory; a fatal failure in SetUp also keeps the test body from running.
    ASSERT_FALSE(root_.empty());
    fs::create_directories(data_ / "sprite-cache");
    fs::create_directories(data_ / ".hidden");
    fs::create_directories(config_ / "cards");
    fs::create_directories(root_ / "elsewhere");
    // Ten bytes, each digit equal to its own offset, so the expected body of a byte range can be
    // read straight off its numbers.
    critterpal::test::write_file(data_ / "sprite-cache/clip.webm", "0123456789");
    critterpal::test::write_file(data_ / ".hidden/secret.png", "x");
    critterpal::test::write_file(data_ / "sprite-cache/.dotfile.mp4", "x");
    critterpal::test::write_file(config_ / "cards/card.png", "PNG");
    critterpal::test::write_file(root_ / "elsewhere/outside.txt", "outside");
    // One link leaves the scope and the next goes from one root into the other, so a check on the
    // link's own location alone would get the first one wrong.
    fs::create_symlink(root_ / "elsewhere/outside.txt", data_ / "sprite-cache/link-out.webm");
    fs::create_symlink(data_ / "sprite-cache/clip.webm", config_ / "cards/link-in.webm");
  }
  LocalFileServer server() const { return LocalFileServer(PathScope({data_, config_}), kPageOrigin); }
  static std::string body(const HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }
  static std::string header(const HttpResponse& r, const std::string& name) {
    // An absent header comes back as an empty string, which the range test relies on to say "no
    // Content-Range".
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return {};
  }

  // Members are initialised in the order declared, so temp_ has to stand before the paths built
  // from it.
  critterpal::test::TempFolder temp_{"cp-local-files"};
  const fs::path root_ = temp_.path();
  const fs::path data_ = root_ / ".local/share/com.critterpal.desktop";
  const fs::path config_ = root_ / ".config/CritterPal";
};

TEST_F(LocalFilesTest, ServesOnlyInsideTheScope) {
  struct Case {
    fs::path path;
    int status;
    std::string body;
  };
  // A missing file is 404 only inside the scope; outside it, missing and existing files both give
  // 403, so the answer doesn't tell which of them exist. In the ".." row the first step cancels
  // sprite-cache and the other three climb to root_, which makes it the real outside.txt: the 403
  // is a refusal, not a failed lookup.
  const Case cases[] = {
      {data_ / "sprite-cache/clip.webm", 200, "0123456789"},
      {config_ / "cards/card.png", 200, "PNG"},
      {config_ / "cards/link-in.webm", 200, "0123456789"},   // a link that stays inside
      {data_ / "sprite-cache/link-out.webm", 403, ""},       // a link pointing out
      {root_ / "elsewhere/outside.txt", 403, ""},
      {data_ / "sprite-cache/../../../../elsewhere/outside.txt", 403, ""},
      {data_ / ".hidden/secret.png", 403, ""},               // a dot-folder below the root
      {data_ / "sprite-cache/.dotfile.mp4", 403, ""},
      {data_ / "sprite-cache/missing.webm", 404, ""},
      {root_ / "elsewhere/missing.txt", 403, ""},
      {fs::path("/etc/passwd"), 403, ""},
  };
  const auto s = server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto r = s.serve(local_file_url(c.path), std::nullopt);
    EXPECT_EQ(r.status, c.status);
    // For refusals only the status is pinned; their body and headers are left open.
    if (c.status == 200) {
      EXPECT_EQ(body(r), c.body);
      EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kPageOrigin);
      EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
    }
  }
}

TEST_F(LocalFilesTest, MatchesLetterCaseExactly) {
  // The 403 instead of 404 shows that the upper-case folder counts as outside the scope, not as a
  // missing file within it.
  const fs::path upper = root_ / ".local/share/COM.CRITTERPAL.DESKTOP/sprite-cache/clip.webm";
  EXPECT_EQ(server().serve(local_file_url(upper), std::nullopt).status, 403);
}

TEST_F(LocalFilesTest, AnswersByteRanges) {
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  // Offsets run from 0 to 9. "-2" means the last two bytes, so it starts at 10 - 2 = 8; an end of
  // 100 is cut to 9; a start of 10 is already past the end and gives 416 with only the size.
  // Anything not understood as one range falls back to a plain 200.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=4-", 206, "456789", "bytes 4-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=5-2", 200, "0123456789", ""},  // an invalid range is ignored
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {"items=0-1", 200, "0123456789", ""},
  };
  const auto s = server();
  const auto url = local_file_url(data_ / "sprite-cache/clip.webm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto r = s.serve(url, c.range);
    EXPECT_EQ(r.status, c.status);
    // The body of a 416 isn't compared, so the empty string in that row is only a filler.
    if (c.status != 416) {
      EXPECT_EQ(body(r), c.body);
    }
    EXPECT_EQ(header(r, "Content-Range"), c.content_range);
  }
}

TEST(LocalFileUrl, RoundTripsAWholePathAsOneSegment) {
  // The space, the "ü", the "#" and the "?" would each break or end a URL path if left as they
  // are.
  const fs::path p = "/home/a b/.local/share/com.critterpal.desktop/sprite-cache/ü#1?.webm";
  const std::string url = local_file_url(p);
  EXPECT_EQ(url.find('#'), std::string::npos);
  // rfind from position 0 can match only at the start, which makes this a prefix test. The slashes
  // appear as %2F, so the whole path stays one segment.
  EXPECT_EQ(url.rfind("cpfile://localhost/%2Fhome%2Fa%20b", 0), 0u);
  EXPECT_EQ(local_file_path(url), p);
  EXPECT_EQ(local_file_path("https://example.org/x"), std::nullopt);
}

}  // namespace

namespace {

TEST(PathScopeLinks, DanglingLinksAreJudgedByTheirTarget) {
  const critterpal::test::TempFolder temp("cp-scope-links");
  const fs::path root = temp.path();
  fs::create_directories(root / "scope");
  fs::create_symlink("/nonexistent/elsewhere/file", root / "scope/out-missing");
  fs::create_symlink(root / "scope/not-yet", root / "scope/in-missing");
  // Making a link doesn't check its target, so loop-a can point at loop-b before that exists; the
  // next line closes the ring.
  fs::create_symlink(root / "scope/loop-b", root / "scope/loop-a");
  fs::create_symlink(root / "scope/loop-a", root / "scope/loop-b");
  const PathScope scope({root / "scope"});
  // Neither target of the first two links exists, so what decides is where it would lie. A loop
  // never arrives at a target and is refused.
  EXPECT_FALSE(scope.admit(root / "scope/out-missing").has_value());
  EXPECT_TRUE(scope.admit(root / "scope/in-missing").has_value());
  EXPECT_FALSE(scope.admit(root / "scope/loop-a").has_value());
  // A plain path needs no file behind it to be admitted.
  EXPECT_TRUE(scope.admit(root / "scope/new-file.json").has_value());
}

}  // namespace
