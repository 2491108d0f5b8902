// Strict parsing of outside JSON, file work beneath a folder, stale temporary files and full disks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "base/beneath.hpp"
#include "shell/plugins/key_value_store.hpp"
#include "base/json_input.hpp"
#include "test_support.hpp"

namespace base = critterpal::base;

using namespace critterpal::shell;
namespace fs = std::filesystem;
using critterpal::test::read_file;
using critterpal::test::TempFolder;
using critterpal::test::write_file;

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, TakesOneBoundedValueAndSaysWhatWasWrong) {
  struct Case {
    std::string text;
    std::optional<nlohmann::json> value;
    std::string error_part;
  };
  const Case cases[] = {
      {R"({"a":[1,"x"]})", nlohmann::json{{"a", {1, "x"}}}, ""},
      {nested(128), nlohmann::json::parse(nested(128)), ""},
      {nested(129), std::nullopt, "nested deeper than 128"},
      {nested(200000), std::nullopt, "nested deeper than 128"},
      {R"(["[[[[" , "\"[[["])", nlohmann::json{"[[[[", "\"[[["}, ""},  // brackets in strings do not count
      {R"("\ud800")", nlohmann::json("\xEF\xBF\xBD"), ""},
      {R"("a\udc00b\ud83d\ude00")", nlohmann::json("a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80"), ""},
      {R"("\\ud800")", nlohmann::json("\\ud800"), ""},  // an escaped backslash, no surrogate
      {"1e400", std::nullopt, "not valid JSON"},
      {"\xEF\xBB\xBF{}", std::nullopt, "byte-order mark"},
      {std::string("{}\0garbage", 10), std::nullopt, "NUL"},
      {"{} {}", std::nullopt, "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto parsed = base::parse_strict_json(c.text);
    if (c.value) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.value);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
    }
  }
}

TEST(JsonInput, BothParsersRefuseTheSameDepth) {
  using Parser = std::expected<nlohmann::json, std::string> (*)(std::string_view, std::size_t);
  const std::pair<const char*, Parser> parsers[] = {{"strict", &base::parse_strict_json},
                                                    {"unique keys", &base::parse_json_unique_keys}};
  for (const auto& [name, parse] : parsers) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(parse(nested(128), base::kMaxJsonDepth).has_value());
    EXPECT_TRUE(parse(R"({"a":{"a":[[]]}})", base::kMaxJsonDepth).has_value());
    for (const std::size_t depth : {129uz, 200000uz}) {
      auto parsed = parse(nested(depth), base::kMaxJsonDepth);
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), "nested deeper than 128 levels");
    }
  }
  auto repeated = base::parse_json_unique_keys(R"({"a":{"b":1,"b":2}})");
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error(), "duplicate field `b`");
}

class BeneathTest : public ::testing::Test {
 protected:
  TempFolder tmp{"beneath"};
  fs::path root = tmp.path() / "root";
  fs::path outside = tmp.path() / "outside";
  void SetUp() override {
    fs::create_directories(root / "sub");
    fs::create_directories(outside);
    write_file(outside / "secret", "SECRET");
  }
  base::BeneathPath at(const fs::path& rest) const { return base::BeneathPath{root, rest}; }
};

TEST_F(BeneathTest, NeverCrossesALinkBelowTheRoot) {
  fs::create_symlink(outside, root / "linked");
  fs::create_symlink(outside / "secret", root / "file-link");
  fs::create_symlink(outside / "made-outside", root / "dangling");
  EXPECT_FALSE(base::read_beneath(at("linked/secret"), 1 << 20).has_value());
  EXPECT_FALSE(base::read_beneath(at("file-link"), 1 << 20).has_value());
  EXPECT_FALSE(base::write_beneath(at("linked/new"), "x").has_value());
  EXPECT_FALSE(base::write_beneath(at("dangling"), "x", true).has_value());
  EXPECT_FALSE(base::mkdir_beneath(at("linked/deeper/still"), true).has_value());
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_FALSE(fs::exists(outside / "made-outside"));
  EXPECT_FALSE(fs::exists(outside / "deeper"));
  // Replacing a link at the name replaces the link, never its target.
  ASSERT_TRUE(base::write_beneath(at("file-link"), "mine").has_value());
  EXPECT_EQ(read_file(outside / "secret"), "SECRET");
  EXPECT_EQ(read_file(root / "file-link"), "mine");
  // Removing through a linked folder is refused; removing the link itself is fine.
  EXPECT_FALSE(base::remove_beneath(at("linked/secret"), false).has_value());
  ASSERT_TRUE(base::remove_beneath(at("linked"), true).has_value());
  EXPECT_EQ(read_file(outside / "secret"), "SECRET");
}

TEST_F(BeneathTest, ReadsOnlyRegularFilesWithinTheCapWithoutBlocking) {
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(base::read_beneath(at("fifo"), 1 << 20).has_value());
  write_file(root / "big", std::string(2000, 'x'));
  EXPECT_FALSE(base::read_beneath(at("big"), 1000).has_value());
  auto missing = base::read_beneath(at("none"), 10);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(BeneathTest, AppendsAndReplacesWhole) {
  ASSERT_TRUE(base::write_beneath(at("sub/f"), "ab").has_value());
  ASSERT_TRUE(base::write_beneath(at("sub/f"), "cd", true).has_value());
  EXPECT_EQ(read_file(root / "sub" / "f"), "abcd");
  ASSERT_TRUE(base::write_beneath(at("sub/f"), "new").has_value());
  EXPECT_EQ(read_file(root / "sub" / "f"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "sub"), fs::directory_iterator{}), 1);
}

TEST_F(BeneathTest, RemovesOnlyOurStaleTemporaryFiles) {
  for (const char* name : {".settings.json.tmp-AbC123", "sub/.clip.webm.tmp-x9Y8z7", "keep.tmp-AbC123",
                           ".settings.json.tmp-AbC12", "settings.json"})
    write_file(root / name, "x");
  fs::create_symlink(outside, root / "linked");
  write_file(outside / ".a.tmp-AbC123", "x");
  EXPECT_EQ(base::remove_stale_temporary_files(root), 2u);
  EXPECT_TRUE(fs::exists(root / "keep.tmp-AbC123"));
  EXPECT_TRUE(fs::exists(root / ".settings.json.tmp-AbC12"));
  EXPECT_TRUE(fs::exists(outside / ".a.tmp-AbC123"));
}

TEST_F(BeneathTest, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile) {
  write_file(root / "settings.json", "old");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // as the program does at start
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = base::write_file_atomically(root / "settings.json", std::string(100000, 'x'));
    ::_exit(written.has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the write killed the process";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
  EXPECT_EQ(read_file(root / "settings.json"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator{}), 2);  // sub, settings.json
}

TEST_F(BeneathTest, AStoreRefusesDeepValuesAndOversizedFilesAndFollowsNoSwappedFolder) {
  StoreRegistry stores;
  auto store = stores.open(base::BeneathPath{root, "sub/s.json"});
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_FALSE((*store)->set("deep", nlohmann::json::parse(nested(128))));
  EXPECT_TRUE((*store)->set("ok", 1));
  ASSERT_TRUE((*store)->save().has_value());
  const std::string saved = read_file(root / "sub" / "s.json");
  (*store)->set("big", std::string(base::kMaxStoredFileBytes, 'x'));
  EXPECT_FALSE((*store)->save().has_value());
  EXPECT_EQ(read_file(root / "sub" / "s.json"), saved);
  (*store)->set("big", 2);
  // The folder is replaced by a link after the load: the next save and reload refuse it.
  fs::rename(root / "sub", root / "sub-real");
  fs::create_symlink(outside, root / "sub");
  EXPECT_FALSE((*store)->save().has_value());
  EXPECT_FALSE((*store)->reload().has_value());
  EXPECT_FALSE(fs::exists(outside / "s.json"));
}

}  // namespace
