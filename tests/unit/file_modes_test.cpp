// The modes of what the program makes follow the process's mask, whatever other threads are writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/beneath.hpp"
#include "base/process_umask.hpp"
#include "test_support.hpp"

namespace critterpal {
namespace {

namespace fs = std::filesystem;

constexpr int kWriters = 6;
constexpr int kWritesEach = 100;

mode_t mode_of(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

TEST(FileModes, UnderUmask077NothingMadeWhileOtherThreadsWriteIsOpenToGroupOrOthers) {
  test::TempFolder folder("file-modes");
  const fs::path files = folder.path() / "files";
  const fs::path folders = folder.path() / "folders";
  fs::create_directories(files);
  fs::create_directories(folders);
  const mode_t previous = ::umask(077);
  EXPECT_EQ(base::process_umask(), 077u);

  // Each write makes a new file, so each one decides a new file's mode.
  std::atomic<int> writers_done{0};
  std::vector<std::string> open_files;
  std::mutex open_files_mutex;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWritesEach; ++i) {
        const base::BeneathPath file{files, "w" + std::to_string(w) + "-" + std::to_string(i)};
        if (!base::write_beneath(file, "x")) continue;
        if (const mode_t mode = mode_of(file.full()); mode & 077) {
          std::lock_guard lock(open_files_mutex);
          open_files.push_back(file.rest.string());
        }
        (void)base::remove_beneath(file, false);
      }
      writers_done.fetch_add(1);
    });
  int made = 0;
  std::vector<std::string> open_folders;
  while (writers_done.load() < kWriters) {
    const base::BeneathPath dir{folders, "d" + std::to_string(made++)};
    ASSERT_TRUE(base::mkdir_beneath(dir, false));
    if (mode_of(dir.full()) & 077) open_folders.push_back(dir.rest.string());
  }
  for (auto& t : writers) t.join();
  ::umask(previous);

  EXPECT_TRUE(open_files.empty()) << open_files.size() << " files open to group or others, first " << open_files[0];
  EXPECT_TRUE(open_folders.empty()) << open_folders.size() << " of " << made
                                    << " folders open to group or others, first " << open_folders[0];
  EXPECT_EQ(mode_of(folders / "d0"), 0700u);
}

}  // namespace
}  // namespace critterpal
