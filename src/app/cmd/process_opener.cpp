/*
 * Starts an outside program with one text as its argument and turns the way it ends into success
 * or an error message. ProcessOpener::open runs this on a detached thread, which waits for the
 * child and then calls done. With a reaper the wait is limited: a child still running after the
 * settle time counts as opened, and its pid goes to the reaper. Without one the thread waits until
 * the child ends.
 */
#include "app/cmd/process_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace critterpal::app {

std::expected<void, std::string> run_opener(const std::string& program, const std::string& text,
                                            const std::optional<std::vector<std::string>>& environment,
                                            const ChildReaper& reaper, std::chrono::milliseconds settle) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets /dev/null for input, output and errors, so it neither reads our input nor
  // writes into our output.
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // posix_spawn wants writable char pointers, hence the copies. No shell is involved, so blanks or
  // quotes in text stay inside the one argument.
  std::string arg0 = program;
  std::string arg1 = text;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  std::vector<char*> envp;
  if (environment) {
    for (const auto& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  char** env = environment ? envp.data() : environ;
  pid_t pid = 0;
  // A name without a slash is looked up in PATH. Both calls return the error number instead of
  // setting errno.
  int rc = program.find('/') == std::string::npos ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, env)
                                                  : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected("cannot start " + program + ": " + std::strerror(rc));
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + settle;
  for (;;) {
    // WNOHANG gives 0 while the child still runs, which leads to the 20 ms sleep below; the
    // blocking form does not return 0. An interrupted wait is tried again.
    const pid_t ended = waitpid(pid, &status, reaper ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return std::unexpected("cannot wait for " + program + ": " + std::strerror(errno));
    if (ended == 0 && std::chrono::steady_clock::now() >= until) {
      // From here on the reaper has to collect the child, or it stays a zombie once it ends.
      reaper(pid);
      return {};
    }
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return std::unexpected(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
  return std::unexpected(program + " ended by signal " + std::to_string(WTERMSIG(status)));
}

void ProcessOpener::open(const std::string& text, std::function<void(std::expected<void, std::string>)> done) {
  // The opener may take seconds (a browser starting): the event loop must not wait for it.
  try {
    // Everything is captured by copy, because the detached thread may outlive this object and the
    // caller's strings. It also leaves done usable in the catch, where it runs on the caller's
    // thread.
    std::thread([program = program_, environment = environment_, reaper = reaper_, text, done] {
      auto result = run_opener(program, text, environment, reaper);
      if (done) done(std::move(result));
    }).detach();
  } catch (const std::system_error& error) {
    if (done) done(std::unexpected(std::string("cannot start a thread for the opener: ") + error.what()));
  }
}

}  // namespace critterpal::app
