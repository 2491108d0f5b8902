// The updater: minisign checks, the version order, the transfers and the install in place, end to end
// through the plugin against a small HTTPS server on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/context/semantic_version.hpp"
#include "shared/error_codes.hpp"
#include "shell/plugins/updater_plugin.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/release_manifest.hpp"
#include "shell/plugins/updater/staged_install.hpp"
#include "test_support.hpp"
#include "update_test_support.hpp"

namespace critterpal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace shell;
using test::MinisignTestKey;
using test::TlsTestServer;

// Tests the updater from its parts up to the whole. Version order and manifest parsing run on
// literals, verify_and_install works on a file in a temporary folder, and UpdaterService runs the
// plugin against a TLS server in this process. The server's callback builds its replies from the
// fixture's members, so a test sets those before calling update, which sends "check" and passes
// the rid it gets to "download_and_install". Plugin events are gathered in delivered under a
// mutex. The kill test starts this same program again as a child, whose single test does one
// update.
const std::string kTlsDir = std::string(CRITTERPAL_SOURCE_DIR) + "/devservice/.state/tls/";
const std::string kOldProgram = "#!/bin/sh\necho old program\n";

std::string new_program() {
  // The literal is split because E is a hex digit and would otherwise become part of the escape.
  // With the letters added below, the program has 300017 bytes, enough to need several writes.
  std::string bytes = "\x7f" "ELF new program ";
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

std::string http_ok(std::string_view body, bool with_length = true) {
  std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  // Without the header, the end of the body is marked by the closing connection alone, so the
  // client cannot know the size beforehand.
  if (with_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "\r\n" + std::string(body);
}

int compare(std::string_view a, std::string_view b) {
  // Both texts must be valid versions, as the parse results are dereferenced unchecked.
  return app::compare_precedence(*app::parse_semantic_version(a), *app::parse_semantic_version(b));
}

// Parts compare as numbers: 0.3.10 is above 0.3.4 and beta.10 above beta.2, where comparing text
// would give the opposite. A pre-release ranks below its release, and build data after "+" does
// not count.
TEST(UpdateVersions, NewerOnlyWhenStrictlyGreaterComparedNumerically) {
  EXPECT_GT(compare("0.3.10", "0.3.4"), 0);
  EXPECT_EQ(compare("0.3.4", "0.3.4"), 0);
  EXPECT_LT(compare("0.3.3", "0.3.4"), 0);
  EXPECT_LT(compare("0.3.5-beta.2", "0.3.5"), 0);
  EXPECT_LT(compare("0.3.5-beta.2", "0.3.5-beta.10"), 0);
  EXPECT_EQ(compare("0.3.5+build.7", "0.3.5"), 0);
}

TEST(ReleaseManifest, ReadsThisSystemsPackageAndRefusesBrokenOnes) {
  // The entry for the other system is malformed on purpose: reading succeeds because that entry is
  // not looked into.
  auto m = parse_release_manifest(R"({"version":"0.3.5","notes":"n","platforms":{"linux-x86_64":
      {"url":"https://h/p","signature":"c2ln","size":12},"darwin-aarch64":{"broken":true}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.3.5");
  ASSERT_TRUE(m->package);
  EXPECT_EQ(m->package->size, 12u);
  // A manifest without a package for this system is still valid. It is the plugin that later turns
  // the empty package into an error.
  auto none = parse_release_manifest(R"({"version":"0.3.5","platforms":{}})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->package);
  // The last text is well formed but has a plain http address, which is refused like broken JSON.
  // All four errors must contain "endpoint".
  for (const char* bad : {"not json", "[]", R"({"platforms":{}})",
                          R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"x"}}})"}) {
    auto r = parse_release_manifest(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("endpoint"), std::string::npos) << r.error();
  }
}

// A verified install: the bytes go into the staged file, are checked there, then go over the target.
std::expected<void, std::string> verify_and_install(const fs::path& target, const MinisignTestKey& key,
                                                    const std::string& signature, std::string_view bytes) {
  auto pk = parse_minisign_public_key(key.public_key_text());
  if (!pk) return std::unexpected(pk.error());
  auto sig = parse_minisign_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  MinisignVerifier verifier(*pk, *sig);
  // Checked before anything is staged, so a signature refused here leaves no file to clean up.
  if (auto h = verifier.check_header(); !h) return h;
  auto staged = StagedInstall::begin(target);
  if (!staged) return std::unexpected(staged.error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Writes pieces of at most 70000 bytes: 300017 bytes take five writes, the last with 20017. An
  // empty input skips the loop.
  for (std::size_t at = 0; at < bytes.size(); at += 70000) {
    std::span<const std::uint8_t> chunk(data + at, std::min<std::size_t>(70000, bytes.size() - at));
    if (auto w = staged->write(chunk); !w) return w;
  }
  // Reads the staged file back through its descriptor, so the signature is checked against what is
  // on disk and not against the buffer. The target has not been touched yet, and an early return
  // here leaves the old program in place.
  if (auto v = verifier.verify_file(staged->fd()); !v) return v;
  return staged->install();
}

// Gives each test a folder holding nothing but an executable old program. folder is declared
// before target because target's initialiser uses it.
class UpdateInstall : public ::testing::Test {
 protected:
  test::TempFolder folder{"update-install"};
  fs::path target = folder.path() / "critterpal";
  MinisignTestKey key;
  void SetUp() override {
    test::write_file(target, kOldProgram);
    fs::permissions(target, fs::perms(0755));
  }
  void expect_untouched() {
    EXPECT_EQ(test::read_file(target), kOldProgram);
    // The one entry is the program itself, so a staged file left behind would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "a leftover file";
  }
};

TEST_F(UpdateInstall, EachAlgorithmsValidSignatureInstallsTheSameBytesExecutableWithNoLeftover) {
  for (const char* algorithm : {"ED", "Ed"}) {
    // The algorithm's name is added so that the two rounds install different bytes; otherwise the
    // second could pass on the first one's file.
    const std::string bytes = new_program() + algorithm;
    auto done = verify_and_install(target, key, key.sign(bytes, algorithm), bytes);
    ASSERT_TRUE(done) << algorithm << ": " << done.error();
    EXPECT_EQ(test::read_file(target), bytes);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdateInstall, EveryBrokenSignatureIsRefusedAndTheProgramStaysByteIdentical) {
  const std::string bytes = new_program();
  std::string flipped = bytes;
  // Changes one bit in the middle and keeps the length, so nothing but the signature can reveal
  // it.
  flipped[flipped.size() / 2] ^= 0x01;
  // Inverting the first byte guarantees an id that differs from the real one.
  std::array<unsigned char, 8> other_id = key.key_id;
  other_id[0] ^= 0xff;
  MinisignTestKey stranger;
  // The trusted comment is changed after signing: the global signature no longer holds.
  std::string altered = key.sign(bytes);
  {
    // Decodes the signature file back to text so its comment can be edited. A buffer as long as
    // the base64 text is large enough, since decoding shortens it.
    std::string file = *[&] {
      std::vector<unsigned char> raw(altered.size());
      size_t n = 0;
      sodium_base642bin(raw.data(), raw.size(), altered.data(), altered.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL);
      return std::optional<std::string>(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
    }();
    // Both texts have 20 letters, so the file keeps its length and layout; what differs is the
    // text that the global signature covers.
    file.replace(file.find("timestamp:1765843200"), 20, "timestamp:1999999999");
    altered = test::base64(file);
  }
  const struct {
    const char* what;
    std::string signature;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"a flipped byte", key.sign(bytes), flipped, "not valid"},
      {"a flipped byte, plain", key.sign(bytes, "Ed"), flipped, "not valid"},
      {"a wrong key id", key.sign(bytes, "ED", "timestamp:1", &other_id), bytes, "another key"},
      {"another key with our id", [&] {
         MinisignTestKey k = stranger;
         // With the id made equal the key looks right, so the refusal has to come from the
         // signature mathematics.
         k.key_id = key.key_id;
         return k.sign(bytes);
       }(), bytes, "not valid"},
      {"an altered trusted comment", altered, bytes, "trusted comment"},
      {"an unknown algorithm", key.sign(bytes, "Ex"), bytes, "unknown algorithm"},
      {"no signature file", test::base64("hello"), bytes, "not valid"},
  };
  // Rows share one target and need no reset, because each refusal must leave the folder as it was
  // for the next.
  for (const auto& c : cases) {
    auto done = verify_and_install(target, key, c.signature, c.bytes);
    ASSERT_FALSE(done) << c.what;
    EXPECT_NE(done.error().find(c.says), std::string::npos) << c.what << ": " << done.error();
    expect_untouched();
  }
}

// Settings for a plugin that takes any manifest version as newer.
shell::UpdaterSettings any_newer(std::string endpoint, std::string pubkey, fs::path target) {
  // The comparison of versions is switched off, so a test using this gets past it whatever the
  // manifest says. The server's own certificate is given as trusted root, without which the
  // loopback handshake would fail.
  return shell::UpdaterSettings{
      .config = {{std::move(endpoint)}, std::move(pubkey)},
      .current_version = "0.3.4",
      .is_newer = [](std::string_view) -> std::expected<bool, std::string> { return true; },
      .executable = std::move(target),
      .trusted_roots = test::read_file(kTlsDir + "cert.pem"),
  };
}

// The plugin against a loopback server: the manifest at /latest.json, the package at /package.
class UpdaterService : public ::testing::Test {
 protected:
  test::TempFolder folder{"updater-service"};
  fs::path target = folder.path() / "critterpal";
  MinisignTestKey key;
  std::string package = new_program();
  // Made from key and package, which are therefore declared earlier. A test that changes the
  // package has to sign it again.
  std::string signature = key.sign(package);
  std::function<void(const std::string&, const TlsTestServer::Send&)> package_answer = [this](const std::string&,
                                                                                               const auto& send) {
    send(http_ok(package));
  };
  // When empty, the manifest leaves out "size", and the release then names no length for the
  // package.
  std::optional<std::uint64_t> manifest_size;
  std::string manifest_version = "0.3.10";
  // Runs on the server's connection threads and reads the members anew for each request, so a
  // changed version or signature takes effect with the next check.
  TlsTestServer server{kTlsDir + "cert.pem", kTlsDir + "key.pem", [this](const std::string& path, const auto& send) {
                         if (path == "/latest.json") {
                           json pkg{{"url", server.url("/package")}, {"signature", signature}};
                           if (manifest_size) pkg["size"] = *manifest_size;
                           send(http_ok(json{{"version", manifest_version}, {"platforms", {{"linux-x86_64", pkg}}}}.dump()));
                         } else if (path == "/package") {
                           package_answer(path, send);
                         } else {
                           send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                         }
                       }};
  base::WorkerPool pool{2};
  shell::EventHub events;
  std::mutex events_mutex;
  std::vector<json> delivered;

  void SetUp() override {
    test::write_file(target, kOldProgram);
    fs::permissions(target, fs::perms(0755));
    // Events arrive on whatever thread the plugin sends them from, hence the lock around the list.
    events.set_deliver([this](const std::string&, long long, const json& e) {
      std::lock_guard lock(events_mutex);
      delivered.push_back(e);
    });
  }

  // Each call makes a new plugin, so no rid or finished install carries over from an earlier one.
  // Unlike any_newer, it really compares the manifest's version with 0.3.4 and passes on a parse
  // error.
  std::shared_ptr<shell::UpdaterPlugin> plugin(long stall_secs = 60) {
    shell::UpdaterSettings s{
        .config = {{server.url("/latest.json")}, key.public_key_text()},
        .current_version = "0.3.4",
        .is_newer = [](std::string_view v) -> std::expected<bool, std::string> {
          auto parsed = app::parse_semantic_version(v);
          if (!parsed) return std::unexpected(parsed.error());
          return app::compare_precedence(*parsed, *app::parse_semantic_version("0.3.4")) > 0;
        },
        .executable = target,
        .trusted_roots = test::read_file(kTlsDir + "cert.pem"),
        .stall_secs = stall_secs,
    };
    return std::make_shared<shell::UpdaterPlugin>(std::move(s), pool, events);
  }

  // check, then download_and_install of what it found; the error text of whichever failed, or "".
  std::string update(shell::UpdaterPlugin& p) {
    // Cleared first so that a success does not show the code of an earlier refusal.
    last_code.clear();
    auto found = test::call(p, "check");
    if (!found) {
      last_code = found.error().code;
      return found.error();
    }
    // A null reply to "check" means there is nothing newer. It is told apart from a finished
    // install, which gives an empty text.
    if (found->is_null()) return "latest";
    auto done = test::call(p, "download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 7}});
    if (!done) last_code = done.error().code;
    return done ? "" : done.error();
  }
  std::string last_code;  // the code of the last update's refusal
};

TEST_F(UpdaterService, InstallsWithStartedProgressFinishedAddingUpToTheBytes) {
  manifest_size = package.size();
  auto p = plugin();
  ASSERT_EQ(update(*p), "");
  EXPECT_EQ(test::read_file(target), package);
  ASSERT_GE(delivered.size(), 3u);
  EXPECT_EQ(delivered.front(), (json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(delivered.back(), (json{{"event", "Finished"}}));
  std::uint64_t sum = 0;
  // Skips the first and last events, which were checked above. Writing i + 1 < size avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < delivered.size(); ++i) {
    EXPECT_EQ(delivered[i]["event"], "Progress");
    sum += delivered[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, package.size());
}

TEST_F(UpdaterService, FinishedComesOnlyOnceTheSignatureHoldsForTheBytesOnDisk) {
  // A proper signature by the right key, but for one byte more than is served. The header passes
  // and the download starts, so the refusal can come only after the bytes are there.
  signature = key.sign(package + "x");
  EXPECT_NE(update(*plugin()).find("signature is not valid"), std::string::npos);
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered.front()["event"], "Started");
  for (const auto& event : delivered) EXPECT_NE(event["event"], "Finished") << "a package that failed its check";
  EXPECT_EQ(test::read_file(target), kOldProgram);
}

TEST(MinisignComment, TheVersionIsTheTabSeparatedVersionField) {
  // Fields are split at tabs alone. In the fourth text blanks and a hyphen surround "version:", so
  // the whole text is one field and names no version.
  const struct {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"timestamp:1765843200\tfile:critterpal\tversion:0.3.10", "0.3.10"},
      {"version:1.0.0-beta.2\ttimestamp:1", "1.0.0-beta.2"},
      {"timestamp:1765843200\tfile:critterpal", std::nullopt},
      {"timestamp:1 file:critterpal-version:0.3.10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trusted_comment_version(c.comment), c.version) << c.comment;
}

TEST_F(UpdaterService, ASignatureNamingAnotherVersionThanItsReleaseIsRefusedBeforeTheDownload) {
  const struct {
    const char* comment;
    const char* outcome;
  } cases[] = {
      {"timestamp:1765843200\tfile:critterpal\tversion:0.3.10", ""},
      {"timestamp:1765843200\tfile:critterpal",
       "the update's signature names no version, so it cannot show that the package is 0.3.10"},
      {"timestamp:1765843200\tfile:critterpal\tversion:0.3.3", "the update's signature is for version 0.3.3, not for 0.3.10"},
      {"timestamp:1765843200\tfile:critterpal\tversion:0.3.10-rc.1", "the update's signature is for version 0.3.10-rc.1, not for 0.3.10"},
  };
  for (const auto& c : cases) {
    // The first row installs the new program, so the old one is put back before each row.
    test::write_file(target, kOldProgram);
    fs::permissions(target, fs::perms(0755));
    signature = key.sign(package, "ED", c.comment);
    // The server keeps its requests for the whole test. Counting them first lets the search below
    // look at this row's requests alone.
    const auto fetched_before = server.requests().size();
    EXPECT_EQ(update(*plugin()), c.outcome) << c.comment;
    // *c.outcome is the first letter of the expected text and is zero for the empty one, the case
    // that installs. EXPECT_TRUE is used so that a failure does not print both programs.
    EXPECT_TRUE(test::read_file(target) == (*c.outcome ? kOldProgram : package)) << c.comment << ": the program file";
    const auto requests = server.requests();
    const bool fetched = std::find(requests.begin() + static_cast<long>(fetched_before), requests.end(), "/package") != requests.end();
    // A refused comment must stop the update before "/package" is requested, not just before the
    // install.
    EXPECT_EQ(fetched, !*c.outcome) << c.comment;
  }
}

// Resident anonymous memory of this process in KiB (the heap and the like, not mapped files).
long anonymous_kib() {
  // The kernel lists one figure per line. The text after the 8 letters of "RssAnon:" starts with
  // blanks, which stol skips, and it stops before "kB". Without such a line the result is -1,
  // which the caller rejects.
  std::istringstream status(test::read_file("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("RssAnon:")) return std::stol(line.substr(8));
  return -1;
}

TEST_F(UpdaterService, APlainSignedPackageIsCheckedWithoutHoldingItInMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine, so the process's memory says nothing here";
#endif
  // 64 MiB, large enough for one extra copy to stand out from the ordinary changes of the heap.
  constexpr std::size_t kPackageBytes = 64u << 20;
  package.assign(kPackageBytes, '\0');
  // The second term shifts the pattern every 4096 bytes, so neighbouring blocks differ and a block
  // written in the wrong place would be noticed.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 4096);
  // A plain signature covers the message itself and not a short digest, so this is the algorithm
  // that tempts a checker to load the whole file.
  signature = key.sign(package, "Ed");
  manifest_size = package.size();
  // Replaces the usual answer because http_ok would build another 64 MiB string, and the server
  // shares the process whose memory is measured. Here views of 262144 bytes are sent from the
  // existing package, 256 in all.
  package_answer = [this](const auto&, const auto& send) {
    send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n");
    for (std::size_t at = 0; at < package.size(); at += 262144)
      if (!send(std::string_view(package).substr(at, 262144))) return;
  };
  // Taken once the package exists, so its own 64 MiB are part of the starting figure.
  const long before = anonymous_kib();
  ASSERT_GT(before, 0);
  std::atomic<long> most{before};
  // Takes the place of the fixture's receiver and measures at each event, which catches a peak
  // that is over before the update returns.
  events.set_deliver([&](const std::string&, long long, const json& e) {
    const long now = anonymous_kib();
    // Raises the maximum without a lock: a failed exchange loads the current value into seen, and
    // the loop ends once now is no longer larger.
    for (long seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::lock_guard lock(events_mutex);
    delivered.push_back(e);
  });
  ASSERT_EQ(update(*plugin()), "");
  ASSERT_EQ(delivered.back()["event"], "Finished");
  // The limit is a quarter of the package, 67108864 / 1024 / 4 = 16384 KiB, so holding the package
  // whole would exceed it fourfold.
  EXPECT_LT(most.load() - before, static_cast<long>(kPackageBytes / 1024 / 4))
      << "KiB of anonymous memory taken while a " << kPackageBytes / 1024 << " KiB package was fetched and checked";
  EXPECT_TRUE(test::read_file(target) == package);
}

TEST_F(UpdaterService, SameOrOlderIsLatestAndAMissingPlatformHasItsOwnError) {
  for (const char* version : {"0.3.4", "0.3.3"}) {
    manifest_version = version;
    EXPECT_EQ(update(*plugin()), "latest") << version;
  }
  manifest_version = "0.4.0";
  auto p = plugin();
  // Answers any path with a newer version that has no packages, something the fixture's own server
  // cannot do.
  auto no_platform = std::make_unique<TlsTestServer>(kTlsDir + "cert.pem", kTlsDir + "key.pem",
                                                     [](const std::string&, const auto& send) {
                                                       send(http_ok(R"({"version":"0.4.0","platforms":{}})"));
                                                     });
  auto other = std::make_shared<shell::UpdaterPlugin>(
      any_newer(no_platform->url("/latest.json"), key.public_key_text(), target), pool, events);
  const std::string why = update(*other);
  EXPECT_NE(why.find("no package for this system"), std::string::npos) << why;
}

TEST_F(UpdaterService, OversizeAndStalledDownloadsAreAbortedAndLeaveTheProgram) {
  // The size column is what the manifest claims; the package really has 300017 bytes. A size of
  // 1000 must stop the download both when the length is announced and when it shows only by
  // counting, and 500000 makes a complete download too short.
  const struct {
    const char* what;
    std::optional<std::uint64_t> size;
    std::function<void(const std::string&, const TlsTestServer::Send&)> answer;
    const char* says;
    std::string_view code;
  } cases[] = {
      {"an announced length over the release's size", 1000, [this](const auto&, const auto& send) { send(http_ok(package)); },
       "larger than allowed", error_code::kUpdateTooLarge},
      {"more bytes than the release's size, no length", 1000,
       [this](const auto&, const auto& send) { send(http_ok(package, false)); }, "larger than allowed",
       error_code::kUpdateTooLarge},
      // The service answered and then fell silent: a cut download, not a failed connection.
      {"no byte for longer than the stall limit", std::nullopt,
       [this](const auto&, const auto& send) {
         // Announces 500000 bytes and sends 11, then keeps the connection open. It is silence that
         // has to end this transfer, not a close.
         send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 500000\r\n\r\nfirst bytes");
         // Silent until the test ends, however long the updater takes to notice.
         test::poll_until([this] { return server.stopping_.load(); }, "the end of the stalled answer");
       },
       "stopped arriving before its end", error_code::kUpdateTransferCut},
      {"a body that ends half way", std::nullopt,
       [](const auto&, const auto& send) {
         send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 500000\r\n\r\nfirst bytes");
       },
       "stopped arriving before its end", error_code::kUpdateTransferCut},
      {"fewer bytes than the release names", 500000, [this](const auto&, const auto& send) { send(http_ok(package)); },
       "does not have the size its release names", error_code::kUpdateSizeMismatch},
  };
  for (const auto& c : cases) {
    manifest_size = c.size;
    package_answer = c.answer;
    // A stall limit of one second keeps the silent row short. That row's answer goes on waiting on
    // its own thread, so later rows are still served.
    const std::string why = update(*plugin(1));
    EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    // The text is for people and the code for programs; two rows that fail in different ways may
    // share both.
    EXPECT_EQ(last_code, c.code) << c.what;
    EXPECT_EQ(why.find("127.0.0.1"), std::string::npos) << why;
    EXPECT_EQ(test::read_file(target), kOldProgram) << c.what;
    // The partial download has to be gone as well, which leaves the program as the one entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << c.what;
  }
}

TEST_F(UpdaterService, ASecondRequestDuringTheDownloadIsRefused) {
  std::atomic<bool> release{false};
  // Sends 1000 bytes and then holds the rest back, so the first download cannot finish before the
  // second request has its reply. The lambda refers to local variables, which is sound because the
  // test waits for the first download.
  package_answer = [&](const auto&, const auto& send) {
    send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n");
    send(std::string_view(package).substr(0, 1000));
    test::poll_until([&] { return release.load(); }, "the second request to be answered");
    send(std::string_view(package).substr(1000));
  };
  auto p = plugin();
  auto found = test::call(*p, "check");
  ASSERT_TRUE(found && found->is_object());
  auto first = std::make_shared<std::promise<shell::CommandReply>>();
  // Calls handle directly, since test::call would wait for a reply that cannot come until release
  // is set. The promise is shared so that it still exists if the reply comes after the test has
  // given up.
  p->handle("download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 1}}, test::page_caller("setting"),
            [first](shell::CommandReply r) { first->set_value(std::move(r)); });
  auto second = test::call(*p, "download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 2}});
  EXPECT_EQ(test::error_of(second), "update already in progress");
  // Set after the second reply is in, and it must be set before the wait below, which would
  // otherwise run into its time limit.
  release = true;
  auto first_done = first->get_future();
  ASSERT_TRUE(test::ready_in_time(first_done, "the first download"));
  auto done = first_done.get();
  EXPECT_TRUE(done) << test::error_of(done);
  // The refused request has not disturbed the running one: the program is installed whole.
  EXPECT_EQ(test::read_file(target), package);
}

TEST_F(UpdaterService, AStartAfterTheInstallIsRefusedAndFetchesNothing) {
  // Counted on the server's threads and read here, hence atomic.
  std::atomic<int> downloads{0};
  package_answer = [&](const auto&, const auto& send) {
    ++downloads;
    send(http_ok(package));
  };
  auto p = plugin();
  auto found = test::call(*p, "check");
  ASSERT_TRUE(found && found->is_object());
  auto first = test::call(*p, "download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 1}});
  ASSERT_TRUE(first) << test::error_of(first);
  ASSERT_EQ(downloads, 1);
  // The program file is the new release and the restart has not come yet: the same rid again, and a new check's.
  auto again = test::call(*p, "check");
  // The running version is still 0.3.4 in the settings, so a new check goes on offering 0.3.10
  // although the file already holds it.
  ASSERT_TRUE(again && again->is_object());
  // Both ids are tried, so the refusal has to depend on the finished install and not on a used-up
  // rid.
  for (const json& rid : {(*found)["rid"], (*again)["rid"]}) {
    auto second = test::call(*p, "download_and_install", {{"rid", rid}, {"onEvent", 2}});
    ASSERT_FALSE(second) << rid;
    EXPECT_EQ(second.error().code, error_code::kUpdateInstalled);
    EXPECT_EQ(test::error_of(second), "update 0.3.10 is already installed: CritterPal runs it after its restart");
  }
  // Still 1: neither refused start reached the server.
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(test::read_file(target), package);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterService, EndpointAndNetworkFailuresAreNamedWithoutTheirAddress) {
  struct Case {
    std::string endpoint;
    const char* says;
  };
  // Three ways to fail: a path the server answers with 404, an address without TLS, which is
  // refused for its scheme, and an https port where no connection is expected to succeed. The
  // first two count as the endpoint's fault and the last as the network's.
  const Case cases[] = {
      {server.url("/missing.json"), "endpoint"},
      {"http://127.0.0.1:9/latest.json", "endpoint"},
      {"https://127.0.0.1:9/latest.json", "network"},
  };
  for (const auto& c : cases) {
    const std::string why = update(
        *std::make_shared<shell::UpdaterPlugin>(any_newer(c.endpoint, key.public_key_text(), target), pool, events));
    EXPECT_NE(why.find(c.says), std::string::npos) << c.endpoint << ": " << why;
    // The address is known to the settings but must not reach the text that is shown.
    EXPECT_EQ(why.find("127.0.0.1"), std::string::npos) << why;
    EXPECT_EQ(why.find("missing.json"), std::string::npos) << why;
  }
  // A bad signature names neither word, so the page shows it as it is.
  signature = key.sign(package + "x");
  // Uses the fixture's own server and a valid manifest, so the failure comes from the package's
  // signature alone.
  const std::string why = update(*plugin());
  EXPECT_NE(why.find("signature"), std::string::npos) << why;
  for (const char* word : {"endpoint", "network", "fetch", "dns", "127.0.0.1"}) EXPECT_EQ(why.find(word), std::string::npos) << why;
  EXPECT_EQ(test::read_file(target), kOldProgram);
}

TEST_F(UpdaterService, EndpointAndNetworkFailuresCarryTheirCodeBesideTheText) {
  // Answers with status 200 and a body that is not JSON, so the transfer works and the parsing
  // fails.
  auto broken = std::make_unique<TlsTestServer>(kTlsDir + "cert.pem", kTlsDir + "key.pem",
                                                [](const std::string&, const auto& send) { send(http_ok("{not json")); });
  struct Case {
    std::string endpoint;
    std::string_view code;
  };
  const Case cases[] = {
      {"", error_code::kUpdateServiceUnavailable},
      {server.url("/missing.json"), error_code::kUpdateServiceUnavailable},
      {"http://127.0.0.1:9/latest.json", error_code::kUpdateServiceUnavailable},
      {broken->url("/latest.json"), error_code::kUpdateServiceUnavailable},
      {"https://127.0.0.1:9/latest.json", error_code::kUpdateNetworkFailed},
  };
  for (const auto& c : cases) {
    auto settings = any_newer(c.endpoint, key.public_key_text(), target);
    // An empty endpoint in the table stands for settings that list none, not for an empty address
    // in the list.
    if (c.endpoint.empty()) settings.config.endpoints.clear();
    const auto reply = test::call(*std::make_shared<shell::UpdaterPlugin>(std::move(settings), pool, events), "check");
    ASSERT_FALSE(reply) << c.endpoint;
    // Compares the whole object, so the reply may carry nothing beyond the text and its code.
    EXPECT_EQ(shell::reply_envelope(reply), (json{{"err", std::string(reply.error())}, {"code", c.code}})) << c.endpoint;
  }
  // A refused signature has its own code and names none of the words of the two above.
  signature = key.sign(package + "x");
  // "check" succeeds even with the wrong signature; it is the install step that refuses it, so the
  // two are called separately here.
  auto p = plugin();
  auto found = test::call(*p, "check");
  ASSERT_TRUE(found && found->is_object()) << test::error_of(found);
  const auto done = test::call(*p, "download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 7}});
  ASSERT_FALSE(done);
  EXPECT_EQ(shell::reply_envelope(done), (json{{"err", std::string(done.error())}, {"code", error_code::kUpdateSignatureRefused}}));
}

TEST_F(UpdaterService, AnUnwritableFolderIsRefusedBeforeAnyDownload) {
  auto p = plugin();
  auto found = test::call(*p, "check");
  ASSERT_TRUE(found && found->is_object());
  const json args{{"rid", (*found)["rid"]}, {"onEvent", 1}};
  std::string why;
  // mkdtemp makes the folder for its owner alone. It is opened for reading to others so that the
  // ordinary user in the child fails for want of write permission and not because the folder
  // cannot be entered.
  if (::geteuid() == 0) {
    // root may write anywhere: the refusal is checked as an ordinary user would meet it.
    fs::permissions(folder.path(), fs::perms(0755));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Changing the user cannot be undone, so it happens in a child process, which sends the text
    // of the refusal back through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The group goes first: once the user is no longer root, the process may not change its
      // group. Exit code 2 leaves the pipe empty, and the text check below then fails.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
      auto refused = check_install_folder(target);
      const std::string text = refused ? "" : refused.error();
      (void)!::write(pipe_fds[1], text.data(), text.size());
      // Ends the child at once. Returning would let it go on as a second copy of the test and run
      // the fixture's clean-up on the shared folder.
      _exit(0);
    }
    ::close(pipe_fds[1]);
    // Reading ends when no writer is left, which is why the parent closed its own write end first.
    // The child is waited for after that.
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) why.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
  } else {
    // Takes away write permission for everyone, which binds the owner too as long as it is not
    // root.
    fs::permissions(folder.path(), fs::perms(0555));
    auto done = test::call(*p, "download_and_install", args);
    why = test::error_of(done);
    // Given back so that the folder's destructor can delete what is inside.
    fs::permissions(folder.path(), fs::perms(0755));
    for (const auto& r : server.requests()) EXPECT_NE(r, "/package");
  }
  EXPECT_NE(why.find("update it through the package manager"), std::string::npos) << why;
  EXPECT_EQ(test::read_file(target), kOldProgram);
  // Where the Debian package puts the program, even root does not replace it.
  if (fs::exists("/usr/bin/env")) {
    // Any existing program in /usr/bin will do, because the place decides and the file is not
    // changed.
    auto packaged = check_install_folder("/usr/bin/env");
    ASSERT_FALSE(packaged);
    EXPECT_NE(packaged.error().find("package manager"), std::string::npos);
  }
}

}  // namespace
}  // namespace critterpal

namespace critterpal {
namespace {

// kill -9 at random moments of download and install: the program file is always the old or the new one,
// whole and executable, never a mix or a partial file.
TEST_F(UpdaterService, KilledAtRandomMomentsLeavesTheOldOrTheNewProgramWhole) {
  package = new_program() + std::string(2 << 20, 'z');
  // Signed again because the package grew by 2 MiB, to 2397169 bytes. That makes ten pieces and at
  // least 20 ms of sending.
  signature = key.sign(package);
  // Paced so the kills land in the download, the verification and the rename alike.
  package_answer = [this](const auto&, const auto& send) {
    send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(package.size()) + "\r\n\r\n");
    // The flag ends the loop when the fixture goes, and a failed send ends it when the child has
    // been killed.
    for (std::size_t at = 0; at < package.size() && !server.stopping_; at += 262144) {
      if (!send(std::string_view(package).substr(at, 262144))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // A fixed seed repeats the same delays in each run, though what the child has reached by then
  // still depends on the machine.
  std::mt19937 random(20261216);
  int old_seen = 0, new_seen = 0;
  for (int trial = 0; trial < 50; ++trial) {
    test::write_file(target, kOldProgram);
    fs::permissions(target, fs::perms(0755));
    // A fresh process of this test program runs the update (see UpdaterChild below).
    const std::string filter = "--gtest_filter=UpdaterChild.RunsOneUpdate";
    // Built before the fork, so the child has little left to do before it becomes a new program.
    const std::string settings = json{{"endpoint", server.url("/latest.json")}, {"pubkey", key.public_key_text()},
                                      {"target", target.string()}}.dump();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("CRITTERPAL_UPDATE_CHILD", settings.c_str(), 1);
      // Sends the child's standard output to /dev/null, which keeps its test report out of this
      // one.
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::execl("/proc/self/exe", "critterpal_tests", filter.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails, as a successful call does not return.
      _exit(127);
    }
    // Waits between 0 and 120 ms, a span that starts before the child is running and can reach
    // past the paced download.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 120000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Read after waitpid, so the child is gone and nothing can still be writing.
    const std::string now = test::read_file(target);
    ASSERT_TRUE(now == kOldProgram || now == package) << "trial " << trial << ": " << now.size() << " bytes";
    (now == package ? new_seen : old_seen) += 1;
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // A staged file that was named just before the kill goes with the next update.
    remove_stale_staged_files(target);
    // After the clean-up just the program may remain, whatever the moment of the kill.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "trial " << trial;
  }
  // The two counts are recorded and not checked, since how many kills come before the install
  // depends on the machine's speed.
  RecordProperty("old", old_seen);
  RecordProperty("new", new_seen);
}

// A process id that no process has now: a child that has ended and been reaped.
pid_t ended_process() {
  // waitpid removes the ended child from the process table, which frees its id. The system may
  // give the id out again later, so it is meant for use soon after.
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(UpdaterService, RemovesOnlyItsOwnUnfinishedUpdateFilesAtStart) {
  // The number after "update-" in a staged file's name is the process that made it. An ended one
  // marks the file as left over, a running one as still in use.
  const std::string dead = std::to_string(ended_process()), alive = std::to_string(::getpid());
  const fs::path outside = folder.path() / "outside";
  fs::create_directories(outside);
  test::write_file(outside / "kept", "outside");
  const fs::path dir = folder.path();
  // The one entry here that must go: a regular file with this program's prefix and the id of an
  // ended process.
  test::write_file(dir / (".critterpal.update-" + dead + "-123"), std::string(1 << 20, 'x'));
  test::write_file(dir / (".critterpal.update-" + alive + "-5"), "an update running now");
  // A link with a matching name stays, and so does the file it points to. The directory made next
  // stays too, so the name alone is not enough for removal.
  fs::create_symlink(outside / "kept", dir / (".critterpal.update-" + dead + "-9"));
  fs::create_directories(dir / (".critterpal.update-" + dead + "-7"));
  test::write_file(dir / (".other.update-" + dead + "-1"), "another program's");
  test::write_file(dir / ".critterpal.update-by-hand", "no process id");
  {
    // A pool of its own, so that it can be shut down here and the clean-up is over before the
    // folder is read.
    base::WorkerPool start{1};
    // The plugin is made at start; its clean-up runs on the pool.
    (void)std::make_shared<shell::UpdaterPlugin>(any_newer(server.url("/latest.json"), key.public_key_text(), target),
                                                 start, events);
    start.shutdown();
  }
  // A set, because the folder is listed in no fixed order.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"critterpal", "outside", ".critterpal.update-" + alive + "-5",
                                         ".critterpal.update-" + dead + "-9", ".critterpal.update-" + dead + "-7",
                                         ".other.update-" + dead + "-1", ".critterpal.update-by-hand"}));
  EXPECT_EQ(test::read_file(outside / "kept"), "outside");
  EXPECT_EQ(test::read_file(target), kOldProgram);
}

// Runs only as the process the test above starts and kills.
TEST(UpdaterChild, RunsOneUpdate) {
  // In a normal run the variable is not set and the test is skipped. The parent sets it after the
  // fork, so it exists in the child alone.
  const char* settings = std::getenv("CRITTERPAL_UPDATE_CHILD");
  if (settings == nullptr) GTEST_SKIP() << "started by the kill test only";
  const json s = json::parse(settings);
  base::WorkerPool pool(1);
  shell::EventHub events;
  // Uses any_newer, since the child has no need to judge versions. The address, key and target
  // come from the parent, whose server sends the package.
  auto p = std::make_shared<shell::UpdaterPlugin>(
      any_newer(s["endpoint"].get<std::string>(), s["pubkey"].get<std::string>(), s["target"].get<std::string>()),
      pool, events);
  auto found = test::call(*p, "check");
  ASSERT_TRUE(found && found->is_object());
  auto done = test::call(*p, "download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 1}});
  // Often not reached, as the parent may kill the process at an earlier step; the parent judges
  // the file and not this result.
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace critterpal
