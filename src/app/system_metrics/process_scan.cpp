#include "app/system_metrics/process_scan.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/utf8_lossy.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;

namespace {

std::string read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The C.UTF-8 character tables hold the full simple case mappings whatever the user's locale is.
locale_t unicode_ctype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const locale_t loc = unicode_ctype();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point of valid UTF-8 at `i` and advances past it.
char32_t decode_at(const std::string& s, std::size_t& i) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= extra && i + k < s.size(); ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  i += 1 + extra;
  return c;
}

}  // namespace

std::string process_name(const fs::path& dir) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(dir / "exe", ec);
  if (!ec) {
    std::string text = target.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    if (std::string name = last_component(text); !name.empty()) return name;
  }
  const std::string cmdline = read_small_file(dir / "cmdline");
  if (std::string name = last_component(std::string_view(cmdline.c_str())); !name.empty()) return name;
  std::string comm = read_small_file(dir / "comm");
  if (comm.ends_with('\n')) comm.pop_back();
  return comm;
}

std::vector<std::string> list_process_names(const fs::path& proc_root) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!all_digits(it->path().filename().string())) continue;
    std::string name = process_name(it->path());
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string lower_case_name(std::string_view name_bytes) {
  const std::string text = base::utf8_lossy(name_bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_at(text, i);
    if (c == 0x130) {  // the one unconditional multi-character lower case: i + combining dot above
      out += "i\xCC\x87";
      continue;
    }
    append_utf8(out, lower_code_point(c));
  }
  return out;
}

AppPresence scan_process_names(const std::vector<std::string>& names) {
  AppPresence found;
  const auto any_in = [](const std::string& name, const auto& table) {
    return std::any_of(table.begin(), table.end(),
                       [&name](std::string_view fragment) { return name.find(fragment) != std::string::npos; });
  };
  for (const std::string& raw : names) {
    const std::string name = lower_case_name(raw);
    if (!found.music && any_in(name, MUSIC_APPS)) found.music = true;
    if (!found.meeting && any_in(name, MEETING_APPS)) found.meeting = true;
    if (found.music && found.meeting) break;
  }
  return found;
}

}  // namespace critterpal::app
