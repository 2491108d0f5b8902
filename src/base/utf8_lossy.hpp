// Conversion of arbitrary bytes to valid UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace critterpal::base {

// Each maximal invalid subsequence becomes one U+FFFD; valid text passes unchanged.
std::string utf8_lossy(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

}  // namespace critterpal::base
