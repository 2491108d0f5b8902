// The built-in packaging section as the packaging step reads it.
#include <gtest/gtest.h>

#include "app/context/app_context.hpp"
#include "app/context/packaging_settings.hpp"

namespace critterpal::app {
namespace {

// Takes the section from the built-in configuration through the same decoder that the error test
// uses. A missing "bundle" key makes at() throw, which fails the test.
PackagingSettings built_in() {
  auto doc = nlohmann::json::parse(builtin_values().configuration_json);
  auto settings = decode_packaging(doc.at("bundle"));
  EXPECT_TRUE(settings) << settings.error();
  return *settings;
}

TEST(PackagingSettings, UnsetSettingsStayAbsentWhileTheMapsOfExtraFilesArePresentAndEmpty) {
  const auto s = built_in();
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.targets);  // every kind
  EXPECT_FALSE(s.copyright);
  EXPECT_FALSE(s.publisher);
  EXPECT_FALSE(s.macos.signing_identity);
  EXPECT_FALSE(s.resources);
  EXPECT_FALSE(s.file_associations);
  EXPECT_FALSE(s.linux_group.deb);
  // The maps of extra files are tested with empty() directly, whereas the settings around them are
  // tested for being present at all.
  EXPECT_TRUE(s.linux_group.deb_files.empty());
  EXPECT_TRUE(s.macos.files.empty());
  EXPECT_FALSE(s.windows.sign_command);
  // The install mode is compared as JSON, where the order of the keys makes no difference.
  EXPECT_EQ(s.windows.webview_install_mode, (nlohmann::json{{"silent", true}, {"type", "downloadBootstrapper"}}));
}

TEST(PackagingSettings, KeepsTheIconOrderVersionsAndDiskImageLayout) {
  const auto s = built_in();
  // Comparing vectors pins the order as well as the names.
  EXPECT_EQ(s.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(s.linux_group.rpm_release, "1");
  EXPECT_EQ(s.linux_group.rpm_epoch, 0u);
  EXPECT_EQ(s.macos.minimum_system_version, "10.13");
  EXPECT_EQ(s.ios.minimum_system_version, "14.0");
  EXPECT_EQ(s.android.min_sdk_version, 24u);
  EXPECT_FALSE(s.macos.dmg_window_position);
  EXPECT_EQ(s.macos.dmg_window_size.width, 660u);
  EXPECT_EQ(s.macos.dmg_window_size.height, 400u);
  // The two icons are checked relative to each other: on the same height, with the applications
  // folder 300 to the right of the app.
  EXPECT_EQ(s.macos.dmg_app_position.y, s.macos.dmg_applications_folder_position.y);
  EXPECT_EQ(s.macos.dmg_applications_folder_position.x - s.macos.dmg_app_position.x, 300u);
}

TEST(PackagingSettings, AWrongTypeNamesItsPlace) {
  // The epoch is a string holding a digit, and it is refused rather than converted. The JSON
  // starts below "bundle", so the decoder itself puts that word in front of the path. The many
  // keys left out cause no earlier error.
  auto bad = decode_packaging(nlohmann::json{{"linux", {{"rpm", {{"epoch", "0"}}}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bundle.linux.rpm.epoch: expected an unsigned 32-bit number");
}

}  // namespace
}  // namespace critterpal::app
