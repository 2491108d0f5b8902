// Glob patterns for window, web view and page-address labels: whole-text, case-sensitive matches.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace critterpal::shell {

// "?" one character, "*" any run, "**" any run including "/", "[abc]" "[a-z]" "[!a-z]" one character
// of (or not of) a class, "\x" the character x itself. "?", "*" and classes never match "/".
// Characters are UTF-8 code points; bytes that are no valid UTF-8 stand for themselves.
class GlobPattern {
 public:
  // Errors: an empty pattern, three or more stars in a row, an unclosed or empty class,
  // a reversed range, a trailing "\".
  static std::expected<GlobPattern, std::string> compile(std::string_view text);

  // True when the whole text matches the whole pattern.
  bool matches(std::string_view text) const;

  // The text the pattern was compiled from.
  const std::string& text() const { return text_; }

  bool operator==(const GlobPattern& other) const { return text_ == other.text_; }

 private:
  enum class Kind { Literal, AnyOne, AnyRun, AnyPath, Class };
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  bool token_matches_one(const Token& token, char32_t c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace critterpal::shell
