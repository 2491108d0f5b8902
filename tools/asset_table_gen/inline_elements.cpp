#include "inline_elements.hpp"

#include <cctype>
#include <string>

#include "base/utf8_lossy.hpp"

namespace critterpal::tools {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    if (starts_with_ci(text, i, word)) return i;
  }
  return std::string_view::npos;
}

// The parser ends raw text only at "</name" followed by white space, "/" or ">"; "</scripts" is still text.
std::size_t find_end_tag(std::string_view text, std::size_t from, std::string_view closing) {
  for (std::size_t at; (at = find_ci(text, from, closing)) != std::string_view::npos; from = at + 1) {
    const std::size_t next = at + closing.size();
    if (next < text.size() && (is_space(text[next]) || text[next] == '/' || text[next] == '>')) return at;
  }
  return std::string_view::npos;
}

// The end of a start tag (index of its ">"), honouring quoted attribute values.
std::size_t tag_end(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether the attribute list of a start tag names the given attribute.
bool has_attribute(std::string_view attrs, std::string_view name) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && (is_space(attrs[i]) || attrs[i] == '/')) ++i;
    const std::size_t start = i;
    while (i < attrs.size() && !is_space(attrs[i]) && attrs[i] != '=' && attrs[i] != '/') ++i;
    const std::string_view attr = attrs.substr(start, i - start);
    if (attr.size() == name.size() && starts_with_ci(attr, 0, name)) return true;
    while (i < attrs.size() && is_space(attrs[i])) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        const char q = attrs[i++];
        while (i < attrs.size() && attrs[i] != q) ++i;
        ++i;
      } else {
        while (i < attrs.size() && !is_space(attrs[i])) ++i;
      }
    }
    if (i == start) ++i;
  }
  return false;
}

}  // namespace

std::vector<InlineElement> find_inline_elements(std::string_view html) {
  std::vector<InlineElement> found;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      // From the comment's own dashes: "<!-->" and "<!--->" are complete (empty) comments.
      const std::size_t close = html.find("-->", i + 2);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    InlineKind kind;
    std::string_view name;
    if (starts_with_ci(html, i, "<script")) {
      kind = InlineKind::Script;
      name = "script";
    } else if (starts_with_ci(html, i, "<style")) {
      kind = InlineKind::Style;
      name = "style";
    } else {
      ++i;
      continue;
    }
    const std::size_t after_name = i + 1 + name.size();
    if (after_name >= html.size() || !(is_space(html[after_name]) || html[after_name] == '>' || html[after_name] == '/')) {
      ++i;
      continue;
    }
    const std::size_t gt = tag_end(html, after_name);
    if (gt == std::string_view::npos) break;
    const std::string_view attrs = html.substr(after_name, gt - after_name);
    const std::string closing = std::string("</") + std::string(name);
    const std::size_t close = find_end_tag(html, gt + 1, closing);
    if (close == std::string_view::npos) break;
    if (!(kind == InlineKind::Script && has_attribute(attrs, "src"))) {
      found.push_back({kind, html.substr(gt + 1, close - gt - 1)});
    }
    i = close + closing.size();
  }
  return found;
}

std::string hashed_text(std::string_view content) {
  const std::string repaired = critterpal::base::utf8_lossy(content);
  std::string out;
  out.reserve(repaired.size());
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    if (repaired[i] != '\r') {
      out += repaired[i];
    } else {
      out += '\n';
      if (i + 1 < repaired.size() && repaired[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace critterpal::tools
