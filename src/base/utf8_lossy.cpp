/*
 * Walks the bytes one sequence at a time, copying complete ones and replacing broken ones.
 */
#include "base/utf8_lossy.hpp"

#include <cstdint>

namespace critterpal::base {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Narrowed below for four lead bytes: E0 and F0 to refuse overlong forms, ED to refuse
    // surrogates, F4 to refuse values above U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= bytes.size()) break;
      const auto c = static_cast<std::uint8_t>(bytes[i + j]);
      const std::uint8_t min = j == 1 ? lo : 0x80, max = j == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
    }
    if (j > need) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;
      // Skips the lead byte and the continuation bytes accepted so far, but not the one that
      // failed, which may start a sequence itself: E2 82 41 gives one U+FFFD and then "A".
      i += j;
    }
  }
  return out;
}

}  // namespace critterpal::base
