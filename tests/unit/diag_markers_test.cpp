// How start-up reads the previous run's markers and crash record, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/diag/session_markers.hpp"
#include "test_support.hpp"

using namespace critterpal::app;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using critterpal::test::read_file;
using critterpal::test::write_file;

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

class MarkerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    unset_software_render();
  }
  void TearDown() override { unset_software_render(); }
  static void unset_software_render() {
    for (const auto& [name, value] : kSoftwareRenderEnvironment) ::unsetenv(name);
  }
  critterpal::test::TempFolder temp_{"diag-markers"};
  const fs::path root_ = temp_.path();
  const fs::path dir_ = root_ / "CritterPal";
};

TEST_F(MarkerFolder, SoftwareRenderFollowsTheMarkers) {
  enum class Entry { Missing, File, Folder, DanglingLink };
  struct Case {
    const char* what;
    Entry render, session;
    bool expected_on;
    bool render_written;  // "render-software" newly written with a time
  };
  const Case cases[] = {
      {"first start", Entry::Missing, Entry::Missing, false, false},
      {"requested, clean end", Entry::File, Entry::Missing, true, false},
      {"requested, unclean end", Entry::File, Entry::File, true, false},
      {"unclean end", Entry::Missing, Entry::File, true, true},
      {"request is a folder", Entry::Folder, Entry::Missing, true, false},
      {"session marker is a folder", Entry::Missing, Entry::Folder, true, true},
      {"dangling links count as missing", Entry::DanglingLink, Entry::DanglingLink, false, false},
  };
  auto make = [&](Entry e, const fs::path& p) {
    switch (e) {
      case Entry::Missing: break;
      case Entry::File: write_file(p, "old"); break;
      case Entry::Folder: fs::create_directories(p); break;
      case Entry::DanglingLink: fs::create_directories(p.parent_path()); fs::create_symlink(root_ / "nowhere", p); break;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    unset_software_render();
    make(c.render, dir_ / kSoftwareRenderMarker);
    make(c.session, dir_ / kSessionMarker);

    auto on = apply_software_render(dir_);
    ASSERT_TRUE(on.has_value()) << on.error();
    EXPECT_EQ(*on, c.expected_on);
    const char* variable = std::getenv(kSoftwareRenderVariable);
    if (c.expected_on) {
      ASSERT_NE(variable, nullptr);
      EXPECT_STREQ(variable, "--use-angle=swiftshader --disable-gpu-driver-bug-workarounds");
    } else {
      EXPECT_EQ(variable, nullptr);
    }
    // The web process renders with Mesa's software GL and without the DMA-BUF renderer.
    for (const char* name : {"LIBGL_ALWAYS_SOFTWARE", "WEBKIT_DISABLE_DMABUF_RENDERER"}) {
      const char* value = std::getenv(name);
      EXPECT_EQ(value ? std::string(value) : "(unset)", c.expected_on ? "1" : "(unset)") << name;
    }
    if (c.render_written) {
      EXPECT_TRUE(all_digits(read_file(dir_ / kSoftwareRenderMarker)));
    } else if (c.render == Entry::File) {
      EXPECT_EQ(read_file(dir_ / kSoftwareRenderMarker), "old");
    } else if (c.render == Entry::Missing) {
      EXPECT_FALSE(fs::exists(dir_ / kSoftwareRenderMarker));
    }
  }
  EXPECT_EQ(std::string(kSoftwareRenderArguments).size(), 60u);
}

TEST_F(MarkerFolder, StartUpReadsAndDeletesTheCrashRecord) {
  struct Case {
    const char* what;
    std::optional<std::string> record;  // file content, nothing = no file
    bool session_marker;
    std::string kind;
    std::optional<std::string> message;
    bool unclean;
    json metadata;
  };
  const Case cases[] = {
      {"first start", std::nullopt, false, "beacon", std::nullopt, false, {{"softwareRender", true}}},
      {"killed", std::nullopt, true, "unclean_exit", std::nullopt, true, {{"softwareRender", true}}},
      {"empty record", "", true, "unclean_exit", std::nullopt, true, {{"softwareRender", true}}},
      {"truncated record", "{\"kind\": \"pan", false, "beacon", std::nullopt, false, {{"softwareRender", true}}},
      {"record not UTF-8", "\"\xff\"", false, "beacon", std::nullopt, false, {{"softwareRender", true}}},
      {"record with a byte-order mark", "\xEF\xBB\xBF{}", false, "beacon", std::nullopt, false,
       {{"softwareRender", true}}},
      {"record not an object", " [1, 2] ", true, "panic", std::nullopt, true,
       {{"prevCrashTs", nullptr}, {"softwareRender", true}}},
      {"kind not a string, ts a number", R"({"kind": 7, "message": "boom", "ts": 1700000000123})", true, "panic",
       "boom", true, {{"prevCrashTs", 1700000000123}, {"softwareRender", true}}},
      {"worker panic, clean end", R"({"kind": "", "message": 5, "ts": "x"})", false, "", std::nullopt, true,
       {{"prevCrashTs", "x"}, {"softwareRender", true}}},
      {"record without ts", R"({"kind": "panic", "message": "m"})", true, "panic", "m", true,
       {{"prevCrashTs", nullptr}, {"softwareRender", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    if (c.record) write_file(dir_ / kCrashRecordFile, *c.record);
    if (c.session_marker) write_file(dir_ / kSessionMarker, "1");

    PreviousRun previous = begin_session(dir_);
    EXPECT_EQ(previous.session_marker_present, c.session_marker);
    EXPECT_FALSE(fs::exists(dir_ / kCrashRecordFile));
    EXPECT_TRUE(all_digits(read_file(dir_ / kSessionMarker)));

    StartupReport report = startup_report(previous, true);
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.unclean_exit, c.unclean);
    EXPECT_EQ(report.include_log_tail, c.unclean);
    EXPECT_EQ(report.metadata, c.metadata);
  }
  // The flag passes through as given.
  EXPECT_EQ(startup_report(PreviousRun{}, false).metadata, json({{"softwareRender", false}}));
}

TEST_F(MarkerFolder, ClearingTheSessionMarkerNeverFails) {
  write_file(dir_ / kSessionMarker, "1");
  clear_session_marker(dir_);
  EXPECT_FALSE(fs::exists(dir_ / kSessionMarker));
  clear_session_marker(dir_);
  clear_session_marker(root_ / "missing");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

}  // namespace
