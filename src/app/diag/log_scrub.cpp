#include "app/diag/log_scrub.hpp"
#include "base/ascii.hpp"

#include <array>
#include <cctype>

namespace critterpal::app {
namespace {

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' ||
         c == '=' || c == '-';
}
bool value_char(char c) {
  return !(c == '"' || c == '\'' || c == ',' || c == ';' || c == '&' || c == '}' || c == ']' ||
           std::isspace(static_cast<unsigned char>(c)));
}
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }
constexpr char lower(char c) { return base::ascii_lower(c); }

bool ends_with_ci(std::string_view word, std::string_view suffix) {
  if (word.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (lower(word[word.size() - suffix.size() + i]) != suffix[i]) return false;
  return true;
}

bool secret_name(std::string_view word) {
  for (std::string_view key : {"token", "password", "passwd", "secret"})
    if (ends_with_ci(word, key)) return true;
  // A bare "code" is too common ("exit code"); compounds such as userCode or device_code name sign-in codes.
  return word.size() > 4 && ends_with_ci(word, "code");
}

// After a secret-looking name at [begin, end): the start of its value, or npos when no separator follows.
std::size_t value_start(std::string_view text, std::size_t end) {
  std::size_t i = end;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i >= text.size() || (text[i] != ':' && text[i] != '=')) return std::string_view::npos;
  ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
  return i;
}

}  // namespace

std::string scrub_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!name_char(text[i]) || (i > 0 && name_char(text[i - 1]))) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && name_char(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    // "Bearer <token>"
    if (word.size() == 6 && ends_with_ci(word, "bearer")) {
      std::size_t j = end;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      std::size_t k = j;
      while (k < text.size() && token_char(text[k])) ++k;
      if (j > end && k > j) {
        out.append(word).push_back(' ');
        out.append(kRedacted);
        i = k;
        continue;
      }
    }
    // A JSON web token: "eyJ" and at least two dots in one run of token characters.
    if (word.starts_with("eyJ")) {
      std::size_t k = i;
      int dots = 0;
      while (k < text.size() && token_char(text[k])) dots += text[k++] == '.';
      if (dots >= 2) {
        out.append(kRedacted);
        i = k;
        continue;
      }
    }
    if (secret_name(word)) {
      std::size_t v = value_start(text, end);
      if (v != std::string_view::npos) {
        std::size_t k = v;
        while (k < text.size() && value_char(text[k])) ++k;
        if (k > v) {
          out.append(text.substr(i, v - i));
          out.append(kRedacted);
          i = k;
          continue;
        }
      }
    }
    out.append(word);
    i = end;
  }
  return out;
}

}  // namespace critterpal::app
