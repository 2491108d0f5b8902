/*
 * Compiles a glob pattern into a list of tokens and tests whole texts against it. Pattern and text
 * go through the same decoder, so both are compared as code points and a malformed byte equals the
 * same byte on the other side. compile reads left to right and returns the first error it meets;
 * matches then walks the tokens from last to first with two rows of flags. There is no
 * backtracking, so the work grows with tokens times text length, however many stars a pattern has.
 */
#include "shell/bridge/glob_pattern.hpp"

#include <cstddef>
#include <cstdint>

namespace critterpal::shell {
namespace {

// Bytes that are no valid UTF-8 get values above the Unicode range, so they match only themselves.
constexpr char32_t kRawByteBase = 0x110000;

std::vector<char32_t> decode_code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    // The lead byte's top bits give the length: 0xC3 is 110 00011, so 2 bytes, and 0xC3 0xA9
    // yields 3 << 6 | 0x29 = 0xE9. A stray continuation byte gets length 0 and is treated as raw.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3F);
    }
    if (valid) {
      // Refuses overlong forms, surrogates and values past the Unicode range: 0xC0 0xAF would
      // decode to "/", but 0x2F is below the 2-byte least of 0x80.
      static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = value >= kLeast[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    }
    if (!valid) {
      // Only one byte is consumed, so a valid character right after a broken lead is still
      // recognised.
      out.push_back(kRawByteBase + lead);
      ++i;
      continue;
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

std::unexpected<std::string> compile_error(std::string_view text, std::string_view why) {
  return std::unexpected("invalid glob pattern `" + std::string(text) + "`: " + std::string(why));
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
  if (text.empty()) return compile_error(text, "the pattern is empty");
  const auto points = decode_code_points(text);
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  std::size_t i = 0;
  while (i < points.size()) {
    const char32_t c = points[i];
    Token token;
    if (c == U'\\') {
      if (i + 1 == points.size()) return compile_error(text, "it ends in an escape");
      token.literal = points[i + 1];
      i += 2;
    } else if (c == U'?') {
      token.kind = Kind::AnyOne;
      ++i;
    } else if (c == U'*') {
      std::size_t run = 0;
      while (i + run < points.size() && points[i + run] == U'*') ++run;
      if (run > 2) return compile_error(text, "three or more stars in a row");
      token.kind = run == 2 ? Kind::AnyPath : Kind::AnyRun;
      i += run;
    } else if (c == U'[') {
      token.kind = Kind::Class;
      std::size_t j = i + 1;
      // "^" negates as well as "!", but only in first place.
      if (j < points.size() && (points[j] == U'!' || points[j] == U'^')) {
        token.negated = true;
        ++j;
      }
      bool closed = false;
      while (j < points.size()) {
        char32_t first = points[j];
        if (first == U']') {
          closed = true;
          ++j;
          break;
        }
        if (first == U'\\') {
          if (j + 1 == points.size()) return compile_error(text, "it ends in an escape");
          first = points[++j];
        }
        ++j;
        char32_t last = first;
        // A "-" just before "]" is an ordinary member: "[a-]" holds "a" and "-", while "[a-c]"
        // becomes one range.
        if (j + 1 < points.size() && points[j] == U'-' && points[j + 1] != U']') {
          last = points[j + 1];
          j += 2;
          if (last == U'\\') {
            if (j == points.size()) return compile_error(text, "it ends in an escape");
            last = points[j++];
          }
          if (last < first) return compile_error(text, "a character range runs backwards");
        }
        token.ranges.push_back(Range{first, last});
      }
      if (!closed) return compile_error(text, "a character class is not closed");
      if (token.ranges.empty()) return compile_error(text, "a character class is empty");
      i = j;
    } else {
      token.literal = c;
      ++i;
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

bool GlobPattern::token_matches_one(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Kind::Literal:
      return c == token.literal;
    case Kind::AnyOne:
      return c != U'/';
    case Kind::Class: {
      // Tested before negation, else "[!a]" would match "/".
      if (c == U'/') return false;
      bool inside = false;
      for (const auto& range : token.ranges) inside = inside || (c >= range.first && c <= range.last);
      return inside != token.negated;
    }
    case Kind::AnyRun:
    case Kind::AnyPath:
      break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view text) const {
  const auto points = decode_code_points(text);
  const std::size_t m = points.size();
  // next[j]: the tokens after the current one match points[j..]; filled from the last token back.
  std::vector<char> next(m + 1, 0), current(m + 1, 0);
  next[m] = 1;
  for (auto token = tokens_.rbegin(); token != tokens_.rend(); ++token) {
    // j runs down because a star reads current[j + 1], which must already belong to this row and
    // not be left over from the swap. For "a*" on "ab" the star turns 0,0,1 into 1,1,1, then "a"
    // leaves 1,0,0, and next[0] says it matches.
    for (std::size_t j = m + 1; j-- > 0;) {
      switch (token->kind) {
        case Kind::AnyRun:
          current[j] = next[j] || (j < m && points[j] != U'/' && current[j + 1]);
          break;
        case Kind::AnyPath:
          current[j] = next[j] || (j < m && current[j + 1]);
          break;
        default:
          current[j] = j < m && token_matches_one(*token, points[j]) && next[j + 1];
          break;
      }
    }
    next.swap(current);
  }
  return next[0] != 0;
}

}  // namespace critterpal::shell
