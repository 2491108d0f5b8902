/*
 * Feeds made-up crash times to PageReloads and compares the moments it allows for loading the page
 * again. Nothing sleeps: the times are offsets from one starting point, and each answer is carried
 * into the next step.
 */
#include "shell/gtk/page_reloads.hpp"

#include <gtest/gtest.h>

#include <vector>

using critterpal::shell::PageReloads;
using namespace std::chrono_literals;

TEST(PageReloads, AFewLoadsAMinuteAtOnceTheRestWhenTheMinuteAllowsItNeverNone) {
  const struct {
    const char* what;
    std::vector<std::chrono::seconds> ended;   // when the process ended, each after the load before it
    std::vector<std::chrono::seconds> loaded;  // when the page is loaded again
  } cases[] = {
      {"now and then", {{0s}, {70s}, {200s}, {400s}}, {{0s}, {70s}, {200s}, {400s}}},
      {"three within a minute", {{0s}, {10s}, {20s}}, {{0s}, {10s}, {20s}}},
      {"a fourth within the minute waits for the first to be a minute old", {{0s}, {10s}, {20s}, {30s}},
       {{0s}, {10s}, {20s}, {60s}}},
      {"a page that crashes a second after each load: three loads a minute, for ever",
       {{0s}, {1s}, {2s}, {3s}, {61s}, {62s}, {63s}, {121s}},
       {{0s}, {1s}, {2s}, {60s}, {61s}, {62s}, {120s}, {121s}}},
      {"a crash past the pause is loaded at once", {{0s}, {1s}, {2s}, {3s}, {90s}}, {{0s}, {1s}, {2s}, {60s}, {90s}}},
  };
  for (const auto& c : cases) {
    PageReloads reloads;
    const auto t0 = PageReloads::Clock::now();
    auto last = t0;
    std::vector<std::chrono::seconds> loaded;
    // At most three loads fall within a minute, and one exactly 60 seconds old no longer counts.
    // After loads at 0, 1 and 2, a crash at 3 waits until 60; those at 61 and 62 pass at once, and
    // the one at 63 waits until 120.
    for (const auto ended : c.ended) {
      // A process ends only once its page was loaded.
      const auto at = reloads.next_load(std::max(last, t0 + ended));
      loaded.push_back(std::chrono::duration_cast<std::chrono::seconds>(at - t0));
      last = at;
    }
    EXPECT_EQ(loaded, c.loaded) << c.what;
  }
}
