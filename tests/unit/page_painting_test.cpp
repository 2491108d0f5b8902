// Where the pages are painted: the decision, the GPU render node looked for in a folder, and the variable set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/diag/page_painting.hpp"
#include "test_support.hpp"

using namespace critterpal::app;
namespace fs = std::filesystem;

namespace {

TEST(PagePaintingDecision, CpuWhereThereIsNoGpuUnlessTheUserChose) {
  struct Case {
    bool software_render, render_node, user_chose;
    PagePainting expected;
  };
  // The user's choice comes first, then software rendering, and only then the render node. With
  // all three true the result is UserChoice; without the user's choice the same input gives
  // CpuSoftwareRender, although a node is there.
  const Case cases[] = {
      {false, true, false, PagePainting::Gpu},
      {false, false, false, PagePainting::CpuNoGpu},
      {true, true, false, PagePainting::CpuSoftwareRender},
      {true, false, false, PagePainting::CpuSoftwareRender},
      {false, false, true, PagePainting::UserChoice},
      {true, true, true, PagePainting::UserChoice},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_page_painting(c.software_render, c.render_node, c.user_chose), c.expected)
        << c.software_render << c.render_node << c.user_chose;
}

// The environment belongs to the whole process, so the variable is cleared before and after each
// test. A value left over would be taken for the user's own choice.
class PaintingVariable : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv(kCpuPaintingVariable); }
  void TearDown() override { ::unsetenv(kCpuPaintingVariable); }
  critterpal::test::TempFolder temp_{"page-painting"};
  // Only the path is formed here; the first check needs the folder not to exist yet.
  const fs::path dri_ = temp_.path() / "dri";
  std::string variable() const {
    // getenv gives null for an unset variable, and the marker keeps that apart from an empty
    // value.
    const char* v = std::getenv(kCpuPaintingVariable);
    return v ? v : "(unset)";
  }
};

TEST_F(PaintingVariable, SetOnlyWhereThePagesArePaintedOnTheCpu) {
  // No folder at all, a folder with only a display node, then one with a render node.
  auto painting = apply_page_painting(false, dri_);
  ASSERT_TRUE(painting.has_value());
  EXPECT_EQ(*painting, PagePainting::CpuNoGpu);
  EXPECT_EQ(variable(), "1");

  ::unsetenv(kCpuPaintingVariable);
  // The variable had to be cleared just before, because the earlier call set it to "1" and the
  // next would have answered UserChoice.
  fs::create_directories(dri_);
  // A display node alone doesn't count as a GPU to paint with.
  critterpal::test::write_file(dri_ / "card0", "");
  EXPECT_EQ(apply_page_painting(false, dri_).value(), PagePainting::CpuNoGpu);

  ::unsetenv(kCpuPaintingVariable);
  critterpal::test::write_file(dri_ / "renderD128", "");
  EXPECT_EQ(apply_page_painting(false, dri_).value(), PagePainting::Gpu);
  EXPECT_EQ(variable(), "(unset)");
  // No clearing is needed here, since the Gpu answer left the variable unset.
  EXPECT_EQ(apply_page_painting(true, dri_).value(), PagePainting::CpuSoftwareRender);
  EXPECT_EQ(variable(), "1");
}

TEST_F(PaintingVariable, AValueTheUserSetIsKept) {
  ::setenv(kCpuPaintingVariable, "0", 1);
  // Software rendering would otherwise set "1", so the "0" still there afterwards shows that
  // nothing was written over it.
  EXPECT_EQ(apply_page_painting(true, dri_).value(), PagePainting::UserChoice);
  EXPECT_EQ(variable(), "0");
}

}  // namespace
