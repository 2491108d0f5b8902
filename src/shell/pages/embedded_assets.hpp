// The table of the page build compiled into the program (generated at build time).
#pragma once

#include "shell/pages/asset_table.hpp"

namespace critterpal::shell {

AssetTable embedded_asset_table();

}  // namespace critterpal::shell
