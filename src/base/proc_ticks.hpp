// Processor time of other processes' threads, read from /proc: whether a child process is still running or
// waits for ever (a page that sends nothing may be slow on a busy machine, or stuck).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace critterpal::base {

// utime + stime, in clock ticks, from the text of a /proc/<pid>/task/<tid>/stat file; none when it does not parse.
std::optional<std::uint64_t> stat_ticks(std::string_view stat);

// The ticks of the main thread of each of `parent`'s children whose name (/proc/<pid>/comm) is `name`, by pid;
// children that end meanwhile or cannot be read are left out.
std::map<long, std::uint64_t> children_main_thread_ticks(const std::filesystem::path& proc_root, long parent,
                                                         std::string_view name);

}  // namespace critterpal::base
