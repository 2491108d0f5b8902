#include "shell/pages/asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture_assets.hpp"
#include "shell/pages/perfect_hash_builder.hpp"
#include "test_support.hpp"

namespace critterpal::shell {
namespace {

namespace fs = std::filesystem;

using test::as_string;
using test::HandTable;
using test::read_file;
using test::sha256_source;

// Every regular file of the fixture folder, keyed as the table keys it.
std::vector<std::pair<std::string, fs::path>> fixture_files() {
  std::vector<std::pair<std::string, fs::path>> files;
  const fs::path root = test::fixture_pages_dir();
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.emplace_back("/" + fs::relative(e.path(), root).generic_string(), e.path());
  }
  return files;
}

TEST(AssetTable, EveryFixtureFileReadsBackByteForByte) {
  const AssetTable table = fixture_asset_table();
  const auto files = fixture_files();
  ASSERT_EQ(table.entries().size(), files.size());
  for (const auto& [key, path] : files) {
    SCOPED_TRACE(key);
    const auto bytes = table.read_asset(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(as_string(*bytes), read_file(path));
  }
  // Entries are in index order: each key sits in the slot its hash selects.
  const auto entries = table.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(table.find_entry(entries[i].first), &table.index().entries[i]);
  }
  EXPECT_EQ(table.index().displacements.size(), (files.size() + 4) / 5);
}

TEST(AssetTable, KeysAreExactAndCaseSensitive) {
  const AssetTable table = fixture_asset_table();
  for (std::string_view miss : {"", "/", "index.html", "/INDEX.HTML", "/index.html ", "//index.html",
                                "/media/icon.pn", "/media/icon.png/", "/nope"}) {
    EXPECT_FALSE(table.read_asset(miss).has_value()) << miss;
  }
}

TEST(AssetTable, PolicyHashesAreGlobalScriptDigestsThenPageOwn) {
  const AssetTable table = fixture_asset_table();
  std::set<std::string> script_digests;
  for (const auto& [key, path] : fixture_files()) {
    if (key.ends_with(".js")) script_digests.insert(sha256_source(read_file(path)));
  }
  ASSERT_EQ(script_digests.size(), 2u);

  for (std::string_view page : {"/index.html", "/setting", "/assets/index-Mini01.js", ""}) {
    SCOPED_TRACE(page);
    const auto hashes = table.policy_hashes(page);
    ASSERT_EQ(hashes.size(), 2u);
    std::set<std::string> got;
    for (const auto& h : hashes) {
      EXPECT_EQ(h.kind, CspHashKind::Script);
      EXPECT_EQ(h.source.size(), 53u);
      got.emplace(h.source);
    }
    EXPECT_EQ(got, script_digests);
  }

  // about.html: a style element and a nonce-carrying script; the src script and the comment are not inline.
  const auto about = table.policy_hashes("/about.html");
  ASSERT_EQ(about.size(), 4u);
  EXPECT_EQ(about[2].kind, CspHashKind::Style);
  EXPECT_EQ(about[2].source, sha256_source("body{color:#333}"));
  EXPECT_EQ(about[3].kind, CspHashKind::Script);
  EXPECT_EQ(about[3].source, sha256_source("window.about = 1;"));
}

TEST(AssetTable, CorruptTruncatedOrEmptyStreamsReadAsNothing) {
  const AssetTable fixture = fixture_asset_table();
  const auto good = fixture.find_entry("/index.html")->stored;
  const std::vector<std::uint8_t> flipped = [&] {
    std::vector<std::uint8_t> v(good.begin(), good.end());
    for (std::size_t i = 1; i < v.size(); i += 3) v[i] ^= 0x5a;
    return v;
  }();
  std::vector<std::uint8_t> trailing(good.begin(), good.end());
  trailing.push_back(0);
  const std::size_t size = fixture.find_entry("/index.html")->decoded_size;
  const HandTable hand({{"/good", good, size},
                        {"/truncated", good.first(good.size() / 2), size},
                        {"/flipped", flipped, size},
                        {"/trailing", trailing, size},
                        {"/empty", {}, size},
                        {"/shorter", good, size - 1},
                        {"/longer", good, size + 1}});
  const AssetTable table = hand.table();
  EXPECT_EQ(as_string(*table.read_asset("/good")), read_file(test::fixture_pages_dir() / "index.html"));
  EXPECT_EQ(size, read_file(test::fixture_pages_dir() / "index.html").size()) << "the size stored at build time";
  for (std::string_view key : {"/truncated", "/flipped", "/trailing", "/empty", "/shorter", "/longer"}) {
    EXPECT_FALSE(table.read_asset(key).has_value()) << key;
  }
}

TEST(AssetTable, EmptyIndexFindsNothing) {
  const AssetTable table{0, {}, {}, {}};
  EXPECT_FALSE(table.read_asset("/index.html").has_value());
  EXPECT_TRUE(table.entries().empty());
  EXPECT_TRUE(table.policy_hashes("/index.html").empty());
}

TEST(PerfectHash, PlacesEveryKeyOncePerSlotForManySizes) {
  std::mt19937_64 rng(7);
  for (std::size_t n : {1u, 2u, 5u, 13u, 65u, 300u, 2000u}) {
    SCOPED_TRACE(n);
    std::set<std::string> unique;
    while (unique.size() < n) unique.insert("/assets/file-" + std::to_string(rng()) + ".js");
    std::vector<std::string> owned(unique.begin(), unique.end());
    std::vector<std::string_view> keys(owned.begin(), owned.end());
    const std::vector<std::vector<std::string_view>> sets{keys};
    const auto hash_key = find_shared_hash_key(sets);
    ASSERT_TRUE(hash_key.has_value());
    const auto layout = place_keys(keys, *hash_key);
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(layout->displacements.size(), bucket_count_for(n));
    std::vector<AssetEntry> entries;
    for (std::size_t k : layout->slot_to_key) entries.push_back({keys[k], {}});
    const PerfectHashMap<AssetEntry> map{layout->displacements, entries};
    for (std::string_view k : keys) {
      const AssetEntry* e = map.find(k, *hash_key);
      ASSERT_NE(e, nullptr) << k;
      EXPECT_EQ(e->key, k);
    }
    EXPECT_EQ(map.find("/assets/not-there.js", *hash_key), nullptr);
  }
}

TEST(PerfectHash, DuplicateKeysHaveNoLayout) {
  const std::vector<std::vector<std::string_view>> sets{{"/a", "/b", "/a"}};
  EXPECT_FALSE(find_shared_hash_key(sets).has_value());
}

}  // namespace
}  // namespace critterpal::shell
