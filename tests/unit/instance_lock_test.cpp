// One running program per configuration folder: the lock, and a later start's request for the settings window.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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

}  // namespace
}  // namespace critterpal::app
