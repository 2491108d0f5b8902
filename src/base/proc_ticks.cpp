/*
 * Goes through the `children` file of every task of the parent, keeps the processes whose comm
 * matches, and takes their times from the stat line of the main thread. A file that cannot be read
 * becomes empty text, which matches no number and does not parse as a stat line, so a process that
 * ends midway drops out without an error.
 */
#include "base/proc_ticks.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace critterpal::base {

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whitespace-separated numbers of a children file.
std::vector<long> numbers(std::string_view text) {
  std::vector<long> out;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    while (at < end && (*at == ' ' || *at == '\n')) ++at;
    long value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    // Also the normal way out after trailing whitespace: from_chars reports an empty range as an
    // error, and the numbers read so far are kept.
    if (error != std::errc{}) break;
    out.push_back(value);
    at = next;
  }
  return out;
}

}  // namespace

std::optional<ThreadTime> stat_time(std::string_view stat) {
  // The name in parentheses may hold spaces and parentheses itself: the fields start after the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // Fields from the third on: state, ppid, ... utime is the 14th field of the line, stime the 15th.
  std::uint64_t utime = 0, stime = 0;
  bool runnable = false;
  // Counts the fields already passed, here the pid and the name. In "7 (a b) R 1 ..." the first
  // token after the parenthesis is R, which becomes field 3.
  int field = 2;
  std::size_t at = 0;
  while (field < 15) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    if (at >= rest.size()) return std::nullopt;
    const std::size_t start = at;
    while (at < rest.size() && rest[at] != ' ') ++at;
    ++field;
    if (field == 3) runnable = rest.substr(start, at - start) == "R";
    if (field == 14 || field == 15) {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(rest.data() + start, rest.data() + at, value);
      // The whole token must be digits; a number with anything after it makes the line invalid.
      if (error != std::errc{} || end != rest.data() + at) return std::nullopt;
      (field == 14 ? utime : stime) = value;
    }
  }
  return ThreadTime{utime + stime, runnable};
}

std::map<long, ThreadTime> children_main_threads(const std::filesystem::path& proc_root, long parent,
                                                 std::string_view name) {
  std::map<long, ThreadTime> out;
  std::error_code error;
  const auto tasks = proc_root / std::to_string(parent) / "task";
  // With the error_code, a missing task folder gives an empty loop instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    for (const long child : numbers(read_text(task.path() / "children"))) {
      const auto dir = proc_root / std::to_string(child);
      // The kernel ends comm with a newline, which has to go before the names are compared.
      std::string comm = read_text(dir / "comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm != name) continue;
      // A process's main thread has the pid as its thread id, hence the same number twice in the
      // path.
      if (const auto time = stat_time(read_text(dir / "task" / std::to_string(child) / "stat"))) out[child] = *time;
    }
  }
  return out;
}

}  // namespace critterpal::base
