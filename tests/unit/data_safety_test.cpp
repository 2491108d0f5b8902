// Strict parsing of outside JSON, file work beneath a folder, stale temporary files and full disks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "base/atomic_file.hpp"
#include "base/beneath.hpp"
#include "shell/plugins/key_value_store.hpp"
#include "base/json_input.hpp"
#include "test_support.hpp"

namespace base = critterpal::base;

using namespace critterpal::shell;
namespace fs = std::filesystem;
using critterpal::test::CapturedLog;
using critterpal::test::read_file;
using critterpal::test::TempFolder;
using critterpal::test::write_file;

namespace {

// Builds arrays inside each other, so nested(3) is "[[[]]]": valid JSON exactly depth levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, TakesOneBoundedValueAndSaysWhatWasWrong) {
  // With a value the text must parse to exactly that value; without one it must fail with an error
  // that contains error_part.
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
    // Only 40 characters go into the trace, as the longest input is 400000 characters.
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

// A caller may use either parser, so both must stop at the same depth with the same words.
TEST(JsonInput, BothParsersRefuseTheSameDepth) {
  using Parser = std::expected<nlohmann::json, std::string> (*)(std::string_view, std::size_t);
  // A function pointer carries no default arguments, so the depth limit is passed explicitly in
  // the calls below.
  const std::pair<const char*, Parser> parsers[] = {{"strict", &base::parse_strict_json},
                                                    {"unique keys", &base::parse_json_unique_keys}};
  for (const auto& [name, parse] : parsers) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(parse(nested(128), base::kMaxJsonDepth).has_value());
    // The key "a" appears twice but in different objects, which is no duplicate.
    EXPECT_TRUE(parse(R"({"a":{"a":[[]]}})", base::kMaxJsonDepth).has_value());
    for (const std::size_t depth : {129uz, 200000uz}) {
      auto parsed = parse(nested(depth), base::kMaxJsonDepth);
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), "nested deeper than 128 levels");
    }
  }
  // The repeated key sits in the inner object, so the check has to cover nested objects too, and
  // the error names the field.
  auto repeated = base::parse_json_unique_keys(R"({"a":{"b":1,"b":2}})");
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error(), "duplicate field `b`");
}

// Gives each test a fresh root to work beneath and a sibling folder outside it. Tests plant links
// from root to outside and then check that outside is unchanged.
class BeneathTest : public ::testing::Test {
 protected:
  // tmp must stay the first member, because root and outside are initialised from its path.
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

// Three links are tried: one to a folder, one to a file, and one whose target does not exist.
TEST_F(BeneathTest, NeverCrossesALinkBelowTheRoot) {
  fs::create_symlink(outside, root / "linked");
  fs::create_symlink(outside / "secret", root / "file-link");
  fs::create_symlink(outside / "made-outside", root / "dangling");
  EXPECT_FALSE(base::read_beneath(at("linked/secret"), 1 << 20).has_value());
  EXPECT_FALSE(base::read_beneath(at("file-link"), 1 << 20).has_value());
  EXPECT_FALSE(base::write_beneath(at("linked/new"), "x").has_value());
  // This is an append. An open that followed the dangling link and could create files would make
  // made-outside, which is checked for below.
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
  // The link goes but the folder behind it keeps its content, as the read of secret shows.
  ASSERT_TRUE(base::remove_beneath(at("linked"), true).has_value());
  EXPECT_EQ(read_file(outside / "secret"), "SECRET");
}

TEST_F(BeneathTest, ReadsOnlyRegularFilesWithinTheCapWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer. None exists here, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(base::read_beneath(at("fifo"), 1 << 20).has_value());
  write_file(root / "big", std::string(2000, 'x'));
  // A file of 2000 bytes against a cap of 1000 is an error, not a shortened result.
  EXPECT_FALSE(base::read_beneath(at("big"), 1000).has_value());
  auto missing = base::read_beneath(at("none"), 10);
  // A missing file is no failure: the outer expected holds a value, and the optional inside it is
  // empty.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(BeneathTest, AppendsAndReplacesWhole) {
  ASSERT_TRUE(base::write_beneath(at("sub/f"), "ab").has_value());
  ASSERT_TRUE(base::write_beneath(at("sub/f"), "cd", true).has_value());
  EXPECT_EQ(read_file(root / "sub" / "f"), "abcd");
  ASSERT_TRUE(base::write_beneath(at("sub/f"), "new").has_value());
  EXPECT_EQ(read_file(root / "sub" / "f"), "new");
  // One entry means that no temporary file was left beside f after the three writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "sub"), fs::directory_iterator{}), 1);
}

// A temporary name is a dot, the file's name, ".tmp-" and six characters. "keep.tmp-AbC123" lacks
// the leading dot and ".settings.json.tmp-AbC12" has five characters at the end, so both stay.
TEST_F(BeneathTest, RemovesOnlyOurStaleTemporaryFiles) {
  for (const char* name : {".settings.json.tmp-AbC123", "sub/.clip.webm.tmp-x9Y8z7", "keep.tmp-AbC123",
                           ".settings.json.tmp-AbC12", "settings.json"})
    write_file(root / name, "x");
  // The sweep goes into sub but must not enter this link, although a matching name waits behind
  // it.
  fs::create_symlink(outside, root / "linked");
  write_file(outside / ".a.tmp-AbC123", "x");
  EXPECT_EQ(base::remove_stale_temporary_files(root), 2u);
  EXPECT_TRUE(fs::exists(root / "keep.tmp-AbC123"));
  EXPECT_TRUE(fs::exists(root / ".settings.json.tmp-AbC12"));
  EXPECT_TRUE(fs::exists(outside / ".a.tmp-AbC123"));
}

TEST_F(BeneathTest, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile) {
  write_file(root / "settings.json", "old");
  // The size limit holds for a whole process, so a child takes it on and the test process keeps
  // its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit status, 0 when the write failed as it should and 1 when it claimed
  // success. It leaves through _exit so that no test cleanup runs twice.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // as the program does at start
    // The 100000 bytes are far beyond 4096. With SIGXFSZ ignored, the write call returns an error
    // instead of ending the process.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = base::write_file_atomically(root / "settings.json", std::string(100000, 'x'));
    ::_exit(written.has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so this must hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status)) << "the write killed the process";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
  EXPECT_EQ(read_file(root / "settings.json"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator{}), 2);  // sub, settings.json
}

TEST_F(BeneathTest, AStoreRefusesDeepValuesAndOversizedFilesAndFollowsNoSwappedFolder) {
  StoreRegistry stores;
  auto store = stores.open(base::BeneathPath{root, "sub/s.json"});
  ASSERT_TRUE(store.has_value()) << store.error();
  // Alone this value is just within the limit of 128, but as a member of the store's object it
  // would lie 129 levels deep.
  EXPECT_FALSE((*store)->set("deep", nlohmann::json::parse(nested(128))));
  EXPECT_TRUE((*store)->set("ok", 1));
  ASSERT_TRUE((*store)->save().has_value());
  const std::string saved = read_file(root / "sub" / "s.json");
  (*store)->set("big", std::string(base::kMaxStoredFileBytes, 'x'));
  // The string alone has as many bytes as the cap, so with its key and quotes the file is over it.
  // The failed save leaves the earlier file as it was.
  EXPECT_FALSE((*store)->save().has_value());
  EXPECT_EQ(read_file(root / "sub" / "s.json"), saved);
  (*store)->set("big", 2);
  // The folder is replaced by a link after the load: the next save and reload refuse it.
  fs::rename(root / "sub", root / "sub-real");
  // "big" was set to a small value just before, so size can no longer be the reason for a refusal,
  // only the link.
  fs::create_symlink(outside, root / "sub");
  EXPECT_FALSE((*store)->save().has_value());
  EXPECT_FALSE((*store)->reload().has_value());
  EXPECT_FALSE(fs::exists(outside / "s.json"));
}


// The names beside `file` that a store set it aside as.
std::vector<fs::path> set_aside_as(const fs::path& file) {
  // The text after ".bad-" is not fixed, so names are matched by their beginning. The folder is
  // listed in no set order, and callers rely only on the count or on a single match.
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(file.filename().string() + ".bad-")) out.push_back(entry.path());
  return out;
}

// Each case plants one unusable file, opens a store on it, and then saves a new record under the
// same name.
TEST_F(BeneathTest, AStoreSetsAFileItCannotLoadAsideAndStartsEmptyNeverThroughALink) {
  fs::create_directories(root / "config");
  // The content is a valid object, so a store that followed a link to it would load one entry
  // instead of starting empty.
  write_file(outside / "linked.json", R"({"velbri_user":"outside"})");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"cut short", [](const fs::path& f) { write_file(f, std::string(R"({"companion":{"log":[)") + std::string(900000, '1')); }},
      {"nested a million deep", [](const fs::path& f) { write_file(f, R"({"velbri_user":)" + nested(1000000) + "}"); }},
      {"over the cap", [](const fs::path& f) { write_file(f, R"({"a":")" + std::string(base::kMaxStoredFileBytes, 'x') + R"("})"); }},
      {"not an object", [](const fs::path& f) { write_file(f, "[1,2]"); }},
      {"a link to an outside file", [this](const fs::path& f) { fs::create_symlink(outside / "linked.json", f); }},
      {"a hard link to an outside file", [this](const fs::path& f) { fs::create_hard_link(outside / "linked.json", f); }},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
  };
  // Only settings.json is listed as kept, so the store files planted in the loop may be moved
  // aside.
  StoreRegistry stores(BrokenFilePolicy{.set_aside = true, .kept = {root / "config" / "settings.json"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index makes the name, as in store-0.json, so a file set aside in one case is not
    // counted in the next.
    const fs::path file = root / "config" / ("store-" + std::to_string(&c - cases) + ".json");
    c.plant(file);
    // symlink_status looks at the name itself, so a symbolic link is reported as a link. A hard
    // link counts as a regular file.
    const auto planted_status = fs::symlink_status(file).type();
    // Only regular files are read, since reading the FIFO would wait for a writer.
    const std::string planted = planted_status == fs::file_type::regular ? read_file(file) : "";
    CapturedLog log;
    auto store = stores.open(base::BeneathPath{root / "config", file.filename()});
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_EQ((*store)->length(), 0u);
    const auto aside = set_aside_as(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), planted_status) << "moved, not copied or followed";
    if (planted_status == fs::file_type::regular) {
      EXPECT_EQ(read_file(aside[0]), planted);
    }
    const std::string logged = log.str();
    EXPECT_NE(logged.find("kept as " + aside[0].filename().string() + ", the store starts empty"), std::string::npos)
        << logged;
    // One newline means the whole event took a single log line, even for the largest files.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    // Sign-in works again: the new record saves as a file of its own.
    ASSERT_TRUE((*store)->set("velbri_user", "me"));
    ASSERT_TRUE((*store)->save().has_value());
    // The name now holds a regular file, also where a link or a FIFO was planted.
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    // For the hard link this shows that the save made a new file instead of writing into the
    // shared one.
    EXPECT_EQ(read_file(outside / "linked.json"), R"({"velbri_user":"outside"})");
  }
  // settings.json stays as the user left it, refused; so does every file of a store that keeps broken files.
  write_file(root / "config" / "settings.json", R"({"app": )");
  // A file on the kept list makes open fail, and it is neither moved nor replaced.
  EXPECT_FALSE(stores.open(base::BeneathPath{root / "config", "settings.json"}).has_value());
  // A registry made without a policy treats its broken files the same way.
  StoreRegistry keeping;
  write_file(root / "config" / "kept.json", "[");
  EXPECT_FALSE(keeping.open(base::BeneathPath{root / "config", "kept.json"}).has_value());
  EXPECT_EQ(read_file(root / "config" / "settings.json"), R"({"app": )");
  EXPECT_EQ(read_file(root / "config" / "kept.json"), "[");
  EXPECT_TRUE(set_aside_as(root / "config" / "settings.json").empty());
  EXPECT_TRUE(set_aside_as(root / "config" / "kept.json").empty());
}

TEST_F(BeneathTest, AStoreThatCannotSetAFileAsideStaysUnloadedAndKeepsIt) {
  // Permission bits do not hold root back, so the folder would not really be locked.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  fs::create_directories(root / "locked");
  write_file(root / "locked" / "auth.json", "{");
  // Without the write bit the file can still be read, but no name in the folder can change, so the
  // rename must fail.
  fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  StoreRegistry stores(BrokenFilePolicy{.set_aside = true, .kept = {}});
  auto store = stores.open(base::BeneathPath{root / "locked", "auth.json"});
  // Access comes back before the assertions, because a failed ASSERT leaves the test at once and
  // the temporary folder still has to be deleted.
  fs::permissions(root / "locked", fs::perms::owner_all);
  ASSERT_FALSE(store.has_value());
  EXPECT_NE(store.error().find("setting it aside failed"), std::string::npos) << store.error();
  EXPECT_EQ(read_file(root / "locked" / "auth.json"), "{");
  // The folder is writable again here, so the save is refused because the store was never loaded.
  // Otherwise an empty store would overwrite the user's file.
  EXPECT_FALSE(stores.handle(base::BeneathPath{root / "locked", "auth.json"})->save().has_value());
}

// An append through one hard link would show under the other name too, outside the root.
TEST_F(BeneathTest, RefusesToReadOrWriteAFileWithOtherHardLinks) {
  write_file(outside / "shared.log", "outside");
  fs::create_hard_link(outside / "shared.log", root / "linked.log");
  EXPECT_FALSE(base::write_beneath(at("linked.log"), "appended", true).has_value());
  EXPECT_FALSE(base::write_beneath(at("linked.log"), "replaced").has_value());
  auto read = base::read_regular_beneath(at("linked.log"), 1 << 20);
  ASSERT_FALSE(read.has_value());
  // The error says apart from its text that the file is there but cannot be used.
  EXPECT_TRUE(read.error().unusable);
  EXPECT_NE(read.error().text.find("other hard links"), std::string::npos) << read.error().text;
  EXPECT_EQ(read_file(outside / "shared.log"), "outside");
  // A count of two shows that linked.log was neither replaced nor removed by the refused writes.
  EXPECT_EQ(fs::hard_link_count(outside / "shared.log"), 2u);
  // A name that is the file's only link is written as before.
  fs::remove(root / "linked.log");
  ASSERT_TRUE(base::write_beneath(at("own.log"), "a").has_value());
  ASSERT_TRUE(base::write_beneath(at("own.log"), "b", true).has_value());
  EXPECT_EQ(read_file(root / "own.log"), "ab");
}

TEST_F(BeneathTest, RenamesWithoutReplacingWhenAsked) {
  write_file(root / "a", "a");
  write_file(root / "b", "b");
  // The last argument forbids replacing, so the taken name b is an error. The rename to c then
  // succeeds, which also shows that a was still in place.
  EXPECT_FALSE(base::rename_beneath(at("a"), at("b"), false).has_value());
  EXPECT_EQ(read_file(root / "b"), "b");
  ASSERT_TRUE(base::rename_beneath(at("a"), at("c"), false).has_value());
  EXPECT_EQ(read_file(root / "c"), "a");
}

}  // namespace
