// The logging set-up: one logger per target, every one on the sinks the set-up was given, before threads log.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/logging.hpp"
#include "app/target_log.hpp"
#include "test_support.hpp"

namespace critterpal {
namespace {

// Four threads with twenty records each make 80 lines per target in each of the two outputs
// compared below.
constexpr int kThreads = 4;
constexpr int kRecordsEach = 20;

// How many lines of `text` each logger name heads ("...[name] text").
std::map<std::string, int> lines_per_name(const std::string& text) {
  // The name is taken from the first bracket that is followed by a space. In "[time][level][page]
  // text" the earlier brackets touch the next one, so the first "] " closes "[page" and the search
  // backwards finds its start. Lines without such a bracket aren't counted.
  std::map<std::string, int> count;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto end = line.find("] ");
    const auto start = line.rfind('[', end);
    if (end != std::string::npos && start != std::string::npos) ++count[line.substr(start + 1, end - start - 1)];
  }
  return count;
}

TEST(Logging, EveryTargetHasItsLoggerOnTheSinksOfTheSetUpAndRecordsFromThreadsReachEachOnce) {
  // The stream sink keeps a reference to this stream, so the stream is declared first and outlives
  // the locals below.
  std::ostringstream pages;
  test::CapturedLog restore_afterwards;
  test::TempFolder folder("logging");
  auto page_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(pages);
  app::setup_logging(folder.path(), "CritterPal", {page_sink});

  const auto sinks = spdlog::default_logger()->sinks();
  EXPECT_EQ(spdlog::default_logger()->name(), app::kProgramLogTarget);
  EXPECT_EQ(sinks.size(), 3u) << "standard output, the file and the page sink";
  EXPECT_EQ(sinks.back(), page_sink);
  for (const char* target : app::kLogTargets) {
    auto logger = spdlog::get(target);
    ASSERT_TRUE(logger) << target << " has no logger after the set-up";
    // Comparing the pointers shows that the loggers share the very same sinks rather than similar
    // ones.
    EXPECT_EQ(logger->sinks(), sinks) << target;
    // This level is what makes the debug records below disappear.
    EXPECT_EQ(logger->level(), spdlog::level::info) << target;
  }

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kRecordsEach; ++i)
        for (const char* target : app::kLogTargets) {
          app::log_with_target(spdlog::level::info, target, "record " + std::to_string(t) + "." + std::to_string(i));
          app::log_with_target(spdlog::level::debug, target, "dropped");
        }
    });
  // The outputs may be read only after the join; before it, the threads could still be writing to
  // the stream.
  for (auto& t : threads) t.join();

  std::map<std::string, int> expected;
  for (const char* target : app::kLogTargets) expected[target] = kThreads * kRecordsEach;
  // Comparing whole maps catches lost and doubled records as well as a line under an unexpected
  // name.
  EXPECT_EQ(lines_per_name(pages.str()), expected);
  // Nothing is flushed here, so this holds only if the set-up gets the records to disk by itself.
  EXPECT_EQ(lines_per_name(test::read_file(folder.path() / "CritterPal.log")), expected);
  EXPECT_EQ(pages.str().find("dropped"), std::string::npos);
}

}  // namespace
}  // namespace critterpal
