// Processor time of other processes' threads, read from /proc: whether a child process is still running or
// waits for ever (a page that sends nothing may be slow on a busy machine, or stuck).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace critterpal::base {

// A thread's processor time so far, and whether it is running or waiting for a processor right now (a thread
// that a busy machine gives no time is runnable, not waiting for something that never comes).
struct ThreadTime {
  std::uint64_t ticks = 0;  // utime + stime, in clock ticks
  bool runnable = false;    // state R
  bool operator==(const ThreadTime&) const = default;
};

// From the text of a /proc/<pid>/task/<tid>/stat file; none when it does not parse.
std::optional<ThreadTime> stat_time(std::string_view stat);

// The main thread of each of `parent`'s children whose name (/proc/<pid>/comm) is `name`, by pid; children that
// end meanwhile or cannot be read are left out.
std::map<long, ThreadTime> children_main_threads(const std::filesystem::path& proc_root, long parent,
                                                 std::string_view name);

}  // namespace critterpal::base
