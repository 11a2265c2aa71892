// A Qt progress bar driven by the busy sections, under a real X server.
#include "app/units/qt/busy_progress_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>

#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app;

TEST(QtBusyProgressBarTest, ShownSteppedAndHiddenByTheOutermostSection) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  QWidget Window;
  auto* Bar = new QProgressBar(&Window);
  Bar->setGeometry(10, 10, 300, 20);
  Bar->hide();
  Window.resize(320, 40);
  Window.show();
  TQtBusyProgressBar Busy(*Bar);
  ResetProgress();
  AttachProgress(&Busy, nullptr);
  BeginProgress(u"Checking", 4);
  EXPECT_FALSE(Bar->isHidden());
  EXPECT_EQ(Bar->maximum(), 4);
  EXPECT_EQ(Bar->value(), 1);
  StepProgress();
  StepProgress();
  EXPECT_EQ(Bar->value(), 3);
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(Window));
  EndProgress();
  EXPECT_TRUE(Bar->isHidden());
  ResetProgress();
}

}  // namespace
