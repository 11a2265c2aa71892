// The form kit's rules that need no window.
#include "app/qwnkit/qwn_form_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace vdb::app::qwnkit;

TEST(QwnFormRulesTest, CaptionHeightAdjustment) {
  struct Case {
    int CaptionHeight;
    bool Sizeable;
    bool ScrollBar;
    int Created, Scrolled;
  };
  const Case Cases[] = {
      {23, true, true, 4, 4},  {23, false, false, 0, 0},
      {23, false, true, 0, 4},    {19, true, true, 0, 0},
      {17, true, false, -2, 0},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(CreatedWindowHeightAdjustment(C.CaptionHeight, C.Sizeable), C.Created) << C.CaptionHeight;
    EXPECT_EQ(ScrollBarHeightAdjustment(C.CaptionHeight, C.ScrollBar), C.Scrolled) << C.CaptionHeight;
  }
  EXPECT_EQ(CreatedWindowHeightAdjustment(SystemCaptionHeight, true), 0);
}

TEST(QwnFormRulesTest, FontFallback) {
  EXPECT_TRUE(NeedsFontFallback({u"DejaVu Sans", u"Arial"}));
  EXPECT_FALSE(NeedsFontFallback({u"DejaVu Sans", u"Segoe UI"}));
  EXPECT_EQ(FallbackFontFamily(u"Tahoma"), u"Arial");
  EXPECT_EQ(FallbackFontFamily(u"Courier New"), u"Courier New");
  EXPECT_EQ(FallbackFontFamily(u"Segoe UI"), u"Segoe UI");
}

}  // namespace
