// The repair log's grid under a real X server: the model's roles, the
// drawing of the cells, and the grid following the log line by line.
#include "app/units/qt/repair_log_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app;

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

QImage Crop(const QImage& Image, const QRect& Rect) { return Image.copy(Rect); }

TEST(RepairLogModelTest, RolesByKind) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TRepairLog Log;
  TRepairLogModel Model(Log);
  struct Case {
    int Kind;
    QColor Colour;
    bool Bold;
  };
  const Case Cases[] = {{0, QColor(0, 0, 0), false},       {1, QColor(0, 0, 255), true},
                        {2, QColor(0, 0, 255), false},     {3, QColor(255, 0, 0), true},
                        {4, QColor(255, 0, 0), true},      {5, QColor(240, 120, 0), true},
                        {6, QColor(255, 0, 255), false},   {7, QColor(0, 0, 0), false}};
  for (const Case& C : Cases) Log.AddLogLine(2, C.Kind, u"Line");
  Model.FlushPendingLines();
  ASSERT_EQ(Model.rowCount(), 8);
  for (int Row = 0; Row < 8; ++Row) {
    const Case& C = Cases[Row];
    for (int Column = 0; Column < 2; ++Column) {
      const QModelIndex Index = Model.index(Row, Column);
      EXPECT_EQ(Model.data(Index, Qt::ForegroundRole).value<QColor>(), C.Colour) << C.Kind;
      EXPECT_EQ(Model.data(Index, Qt::FontRole).value<QFont>().bold(), Column == 1 && C.Bold) << C.Kind;
      EXPECT_EQ(Model.data(Index, LogKindRole).toInt(), C.Kind);
      EXPECT_EQ(Model.data(Index, LogLevelRole).toInt(), 2);
    }
  }
  EXPECT_EQ(Model.data(Model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("0001"));
  EXPECT_EQ(Model.data(Model.index(7, 0), Qt::DisplayRole).toString(), QStringLiteral("0008"));
  EXPECT_EQ(Model.data(Model.index(7, 1), Qt::DisplayRole).toString(), QStringLiteral("Line"));
  EXPECT_EQ(LogLineNumberText(12345), QStringLiteral("12345"));
  // An empty log keeps one empty row.
  Log.ClearLog();
  EXPECT_EQ(Model.rowCount(), 1);
  EXPECT_FALSE(Model.data(Model.index(0, 1), LogKindRole).isValid());
  EXPECT_EQ(Model.data(Model.index(0, 1), Qt::DisplayRole).toString(), QString());
}

TEST(RepairLogGridTest, FollowsTheLogLineByLine) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TRepairLog Log;
  QWidget Window;
  Window.resize(640, 260);
  auto* Grid = new TRepairLogGrid(Log, &Window);
  Grid->setGeometry(0, 0, 640, 260);
  Window.show();
  Settle();
  EXPECT_FALSE(Grid->showGrid());
  QSignalSpy Inserted(&Grid->Model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy Reset(&Grid->Model(), &QAbstractItemModel::modelReset);

  Log.AddLogLine(0, lkDatabase, u"Check of Jobs Database (/srv/vantyx/Jobs/) Started 17/12/2026 09:05:07");
  Settle();
  // The first line fills the row that is always there.
  EXPECT_EQ(Inserted.count(), 0);
  EXPECT_TRUE(Grid->showGrid());
  EXPECT_EQ(Grid->Model().rowCount(), 1);
  Log.AddLogLine(1, lkHeading, u"Physical Data Integrity Check");
  Settle();
  ASSERT_EQ(Inserted.count(), 1);
  EXPECT_EQ(Inserted[0][1].toInt(), 1);
  EXPECT_EQ(Inserted[0][2].toInt(), 1);
  for (int I = 0; I < 30; ++I) Log.AddLogLine(2, lkPlain, u"Verifying table <Table" + std::u16string(1, u'A' + I % 26) + u">");
  Log.AddLogLine(3, lkWarning, u"Warning: Table's LastAutoInc value is suspiciously high (2000000)");
  Log.AddLogLine(3, lkRepair, u"Level re-set to 5");
  Log.AddLogLine(2, lkException, u"Engine error: the table is damaged");
  Log.AddLogLine(3, lkFinding,
                 u"Job <A very long description of a job that goes on and on past the width of the grid so that it "
                 u"has to be cut with an ellipsis at the end of the cell> has a Level value of 9");
  Settle();
  const int Last = Log.Count() - 1;
  // The lines of one pass of the message loop came as one range of rows.
  ASSERT_EQ(Inserted.count(), 2);
  EXPECT_EQ(Inserted[1][1].toInt(), 2);
  EXPECT_EQ(Inserted[1][2].toInt(), Last);
  EXPECT_EQ(Reset.count(), 0);
  EXPECT_TRUE(Grid->showGrid());
  EXPECT_EQ(Grid->Model().rowCount(), Log.Count());
  ASSERT_EQ(Grid->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(Grid->selectionModel()->selectedRows().front().row(), Last);
  const QRect LastRow = Grid->visualRect(Grid->Model().index(Last, 1));
  EXPECT_TRUE(Grid->viewport()->rect().contains(LastRow)) << "scrolled to the last row";
  EXPECT_EQ(Grid->rowHeight(Last), 18);
  const int Number = Grid->fontMetrics().horizontalAdvance(QStringLiteral("00000"));
  EXPECT_EQ(Grid->columnWidth(0), Number);
  EXPECT_EQ(Grid->columnWidth(1), Grid->viewport()->width() - Number - 1);

  // Red text on cyan in the selected finding's row.
  const QImage Image = vdbtest::WidgetImage(*Grid);
  vdbtest::SaveScreenshot(Image);
  const QImage Selected = Crop(Image, LastRow.translated(Grid->viewport()->pos()));
  EXPECT_TRUE(vdbtest::HasColour(Selected, QColor(0, 255, 255), 4));
  EXPECT_TRUE(vdbtest::HasColour(Selected, QColor(255, 0, 0), 40));
  const QRect Above = Grid->visualRect(Grid->Model().index(Last - 2, 1)).translated(Grid->viewport()->pos());
  EXPECT_FALSE(vdbtest::HasColour(Crop(Image, Above), QColor(0, 255, 255), 4));
  EXPECT_TRUE(vdbtest::HasColour(Crop(Image, Above), QColor(240, 120, 0), 40) ||
              vdbtest::HasColour(Crop(Image, Above), QColor(255, 0, 255), 40));

  Log.ClearLog();
  Settle();
  EXPECT_FALSE(Grid->showGrid());
  EXPECT_EQ(Grid->Model().rowCount(), 1);
  EXPECT_EQ(Grid->verticalScrollBar()->value(), 0);
  // No cyan behind the selected empty row of an empty log.
  const QImage Empty = vdbtest::WidgetImage(*Grid);
  vdbtest::SaveScreenshot(Empty, ".Cleared");
  EXPECT_FALSE(vdbtest::HasColour(Empty, QColor(0, 255, 255), 4));
  Log.AddLogLine(0, lkPlain, u"Again");
  Settle();
  EXPECT_TRUE(Grid->showGrid());
}

TEST(RepairLogGridTest, DrawsNothingOnceTheLogIsGone) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TRepairLog Log;
  Log.AddLogLine(3, lkFinding, u"Finding");
  QImage Image(300, 18, QImage::Format_RGB32);
  const auto Draw = [&](int Column) {
    Image.fill(QColor(128, 128, 128));
    QPainter Painter(&Image);
    GridDrawCell(Painter, Log, Column, 0, QRect(0, 0, 300, 18), false, QFont());
  };
  Draw(1);
  // Indented 3 x 8 pixels past the 2-pixel margin: nothing red before.
  EXPECT_FALSE(vdbtest::HasColour(Image.copy(0, 0, 26, 18), QColor(255, 0, 0), 60));
  EXPECT_TRUE(vdbtest::HasColour(Image, QColor(255, 0, 0), 60));
  EXPECT_TRUE(vdbtest::PixelNear(Image, 1, 1, QColor(255, 255, 255), 0));
  Log.Shutdown();
  Draw(1);
  EXPECT_TRUE(vdbtest::PixelNear(Image, 1, 1, QColor(128, 128, 128), 0));
}

}  // namespace
