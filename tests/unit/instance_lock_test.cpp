// One running program per user: where the lock lives, the lock against hostile files, and a later start's request
// for the settings window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/conf/instance_lock.hpp"
#include "test_support.hpp"

namespace critterpal::app {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, ASecondClaimIsRefusedWhileTheFirstHoldsAndTakenOnceItIsGone) {
  test::TempFolder root("instance-lock");
  const fs::path config = root.path() / "config" / "CritterPal";
  std::optional<InstanceLock> first;
  {
    auto claimed = claim_instance(config);
    ASSERT_TRUE(claimed) << claimed.error().error;
    first.emplace(std::move(*claimed));
  }
  EXPECT_TRUE(fs::is_regular_file(config / kInstanceLockFile));
  EXPECT_TRUE(fs::is_fifo(config / kInstanceRequestsFile));
  auto second = claim_instance(config);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().another_runs);

  first.reset();
  EXPECT_FALSE(ask_running_instance_for_settings(config)) << "nothing reads the requests once the holder is gone";
  EXPECT_TRUE(claim_instance(config));
}

TEST(InstanceLock, RequestsForTheSettingsWindowReachTheHolderAndAreTakenOnce) {
  test::TempFolder root("instance-requests");
  auto holder = claim_instance(root.path());
  ASSERT_TRUE(holder);
  ASSERT_GE(holder->requests_fd(), 0);
  EXPECT_FALSE(holder->take_settings_requests());
  EXPECT_TRUE(ask_running_instance_for_settings(root.path()));
  EXPECT_TRUE(ask_running_instance_for_settings(root.path()));
  EXPECT_TRUE(holder->take_settings_requests());
  EXPECT_FALSE(holder->take_settings_requests()) << "both requests were read at once";
}

TEST(InstanceLock, AFileInThePlaceOfTheRequestsFifoIsReplacedAndNeverWrittenTo) {
  test::TempFolder root("instance-not-fifo");
  test::write_file(root.path() / kInstanceRequestsFile, "kept?");
  EXPECT_FALSE(ask_running_instance_for_settings(root.path()));
  EXPECT_EQ(test::read_file(root.path() / kInstanceRequestsFile), "kept?");
  auto holder = claim_instance(root.path());
  ASSERT_TRUE(holder);
  EXPECT_TRUE(fs::is_fifo(root.path() / kInstanceRequestsFile));
  EXPECT_TRUE(ask_running_instance_for_settings(root.path()));
  EXPECT_TRUE(holder->take_settings_requests());
}


// What is at `name` in `folder` besides it, moved aside, as the test set it up.
std::vector<std::string> set_aside_names(const fs::path& folder, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(name + ".bad-")) names.push_back(entry.path().filename().string());
  return names;
}

TEST(InstanceLock, ALinkAFolderOrAPipeWhereTheLockOrTheFifoBelongsIsMovedAsideAndTheLockHolds) {
  // A folder with a file in it, and that file found again once the folder is moved aside.
  auto a_folder = [](const char* name) {
    return [name](const fs::path& f, const fs::path&) {
      fs::create_directory(f / name);
      test::write_file(f / name / "inside", "kept");
    };
  };
  auto kept_inside = [](const fs::path& aside, const fs::path&) { EXPECT_EQ(test::read_file(aside / "inside"), "kept"); };
  const struct {
    const char* layout;
    const char* name;  // which of the two is hostile
    std::function<void(const fs::path& folder, const fs::path& outside)> make;
    std::function<void(const fs::path& aside, const fs::path& outside)> kept;
  } cases[] = {
      {"the lock as a link to a file", kInstanceLockFile,
       [](const fs::path& f, const fs::path& o) {
         test::write_file(o / "target", "theirs");
         fs::create_symlink(o / "target", f / kInstanceLockFile);
       },
       [](const fs::path& aside, const fs::path& o) {
         EXPECT_TRUE(fs::is_symlink(aside));
         EXPECT_EQ(test::read_file(o / "target"), "theirs");
       }},
      {"the lock as a dangling link", kInstanceLockFile,
       [](const fs::path& f, const fs::path& o) { fs::create_symlink(o / "missing", f / kInstanceLockFile); },
       [](const fs::path& aside, const fs::path& o) {
         EXPECT_TRUE(fs::is_symlink(aside));
         EXPECT_FALSE(fs::exists(o / "missing")) << "nothing was made through the link";
       }},
      {"the lock as a folder", kInstanceLockFile,
       a_folder(kInstanceLockFile), kept_inside},
      {"the lock as a pipe", kInstanceLockFile,
       [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo((f / kInstanceLockFile).c_str(), 0600), 0); },
       [](const fs::path& aside, const fs::path&) { EXPECT_TRUE(fs::is_fifo(aside)); }},
      {"the requests as a folder", kInstanceRequestsFile,
       a_folder(kInstanceRequestsFile), kept_inside},
      {"the requests as a link to a pipe", kInstanceRequestsFile,
       [](const fs::path& f, const fs::path& o) {
         ASSERT_EQ(::mkfifo((o / "pipe").c_str(), 0600), 0);
         fs::create_symlink(o / "pipe", f / kInstanceRequestsFile);
       },
       [](const fs::path& aside, const fs::path&) { EXPECT_TRUE(fs::is_symlink(aside)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    test::TempFolder root("instance-hostile");
    const fs::path folder = root.path() / "CritterPal", outside = root.path() / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    c.make(folder, outside);
    auto holder = claim_instance(folder);
    ASSERT_TRUE(holder) << holder.error().error;
    const auto aside = set_aside_names(folder, c.name);
    ASSERT_EQ(aside.size(), 1u);
    c.kept(folder / aside[0], outside);
    ASSERT_EQ(holder->notes().size(), 1u);
    EXPECT_NE(holder->notes()[0].find("kept as " + aside[0]), std::string::npos) << holder->notes()[0];
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kInstanceLockFile)));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / kInstanceRequestsFile)));
    auto second = claim_instance(folder);
    ASSERT_FALSE(second) << "two programs at once";
    EXPECT_TRUE(second.error().another_runs);
    EXPECT_EQ(second.error().folder, folder);
    EXPECT_TRUE(ask_running_instance_for_settings(folder));
    EXPECT_TRUE(holder->take_settings_requests());
  }
}

TEST(InstanceLock, TheLockLivesInTheRuntimeFolderWhenItIsUsableAndElseInTheConfigurationFolder) {
  test::TempFolder root("instance-folders");
  const fs::path config = root.path() / "config" / "CritterPal", runtime = root.path() / "runtime";
  fs::create_directories(runtime);
  test::write_file(root.path() / "a-file", "");
  auto with = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
  };
  const struct {
    const char* layout;
    std::map<std::string, std::string> env;
    std::vector<fs::path> folders;
  } cases[] = {
      {"a runtime folder", {{"XDG_RUNTIME_DIR", runtime.string()}}, {runtime / "CritterPal", config}},
      {"no runtime folder set", {}, {config}},
      {"a relative one", {{"XDG_RUNTIME_DIR", "runtime"}}, {config}},
      {"one that is missing", {{"XDG_RUNTIME_DIR", (root.path() / "gone").string()}}, {config}},
      {"one that is a file", {{"XDG_RUNTIME_DIR", (root.path() / "a-file").string()}}, {config}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> got;
    for (const auto& f : instance_folders(config, with(c.env))) got.push_back(f.path);
    EXPECT_EQ(got, c.folders) << c.layout;
  }

  // A runtime folder in which no lock can be made passes the lock to the configuration folder, and says so.
  test::write_file(runtime / "CritterPal", "not a folder");
  auto holder = claim_instance(instance_folders(config, with({{"XDG_RUNTIME_DIR", runtime.string()}})));
  ASSERT_TRUE(holder) << holder.error().error;
  EXPECT_EQ(holder->folder(), config);
  ASSERT_EQ(holder->notes().size(), 1u);
  EXPECT_NE(holder->notes()[0].find((runtime / "CritterPal").string()), std::string::npos) << holder->notes()[0];
  fs::remove(runtime / "CritterPal");

  // Where it is usable, the runtime folder holds the lock, and a second start finds it there.
  holder = std::unexpected(InstanceRefused{});  // lets go of the lock
  const auto folders = instance_folders(config, with({{"XDG_RUNTIME_DIR", runtime.string()}}));
  auto first = claim_instance(folders);
  ASSERT_TRUE(first) << first.error().error;
  EXPECT_EQ(first->folder(), runtime / "CritterPal");
  EXPECT_TRUE(fs::is_regular_file(runtime / "CritterPal" / kInstanceLockFile));
  auto second = claim_instance(folders);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().another_runs);
  EXPECT_EQ(second.error().folder, runtime / "CritterPal");
}

TEST(InstanceLock, WhereNoFolderCanHoldALockTheClaimSaysWhyForEach) {
  test::TempFolder root("instance-nowhere");
  test::write_file(root.path() / "a-file", "");
  const fs::path runtime_like = root.path() / "a-file" / "CritterPal", config = root.path() / "a-file" / "config";
  auto claimed = claim_instance(std::vector<InstanceFolder>{{runtime_like, false}, {config, true}});
  ASSERT_FALSE(claimed);
  EXPECT_FALSE(claimed.error().another_runs);
  EXPECT_NE(claimed.error().error.find(runtime_like.string()), std::string::npos) << claimed.error().error;
  EXPECT_NE(claimed.error().error.find(config.string()), std::string::npos) << claimed.error().error;
}

TEST(InstanceLock, AWriterThatNeverStopsIsReadInBoundedSlices) {
  test::TempFolder root("instance-flood");
  auto holder = claim_instance(root.path());
  ASSERT_TRUE(holder);
  // A full pipe: more than one slice waits.
  const std::string flood(4 * kInstanceRequestSlice, 's');
  base::FileHandle writer(::open((root.path() / kInstanceRequestsFile).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer);
  ASSERT_EQ(::write(writer.get(), flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  EXPECT_TRUE(holder->take_settings_requests());
  pollfd still{holder->requests_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&still, 1, 0), 1) << "one call read more than its slice";
  int calls = 1;
  while (holder->take_settings_requests()) ++calls;
  EXPECT_EQ(calls, 4);
}

}  // namespace
}  // namespace critterpal::app
