// The asset table generated at build time from tests/fixtures/pages-mini.
#pragma once

#include <filesystem>

#include "shell/pages/asset_table.hpp"

namespace critterpal::shell {
AssetTable fixture_asset_table();
}

namespace critterpal::test {
inline std::filesystem::path fixture_pages_dir() {
  return std::filesystem::path(CRITTERPAL_SOURCE_DIR) / "tests" / "fixtures" / "pages-mini";
}
}  // namespace critterpal::test
