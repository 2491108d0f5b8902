// The error of a page command: its text, and a code where the pages tell failures apart.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace critterpal::shell {

// An error text for the page and, where the pages tell failures apart, a stable code beside it
// (configuration/error-codes.json). It is the text itself, so every reader of a plain error text reads it as before.
struct CommandError : std::string {
  CommandError() = default;
  CommandError(std::string text, std::string_view code = {}) : std::string(std::move(text)), code(code) {}
  CommandError(const char* text) : std::string(text) {}
  std::string code;  // empty: the text alone
};

}  // namespace critterpal::shell
