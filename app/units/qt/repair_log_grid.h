// The grid of the check window that shows the repair log live: a table
// model over the log, an item delegate that draws each cell
// (GridDrawCell), and the table view set up as the window needs it: two
// columns (the line number as wide as "00000", the text taking the rest),
// rows 18 pixels high, whole-row selection, a vertical scroll bar, the last
// line selected and scrolled into view, grid lines only while the log holds
// lines.
//
// New lines become rows at the next pass of the message loop (which every
// progress step of a check lets through): the lines of one pass are
// appended as one range of rows, never by a reset of the model, so that a
// long check does not pay the view's work for every single line.
//
// Colours by kind: 0 black, 1 and 2 blue, 3 and 4 red, 5 orange, 6
// magenta, any other black; the text column is bold for kinds 1, 3, 4 and
// 5. The selected row is cyan while the log is not empty.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include "app/units/repair_log.h"

namespace vdb::app {

// The model's roles beyond Qt's: the entry's level and kind (none for the
// empty row of an empty log).
enum TRepairLogRole { LogLevelRole = Qt::UserRole + 1, LogKindRole };

QColor LogKindColour(int Kind);
bool LogKindBold(int Kind);
// The line number column's text, "%4.4u" of Number.
QString LogLineNumberText(unsigned Number);

class TRepairLogModel : public QAbstractTableModel, public TRepairLogView {
  Q_OBJECT

 public:
  // Becomes the log's view while it lives; the log must outlive it.
  explicit TRepairLogModel(TRepairLog& Log, QObject* Parent = nullptr);
  ~TRepairLogModel() override;

  const TRepairLog& Log() const { return FLog; }
  // Never fewer than one row.
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

  void LogLineAdded(int Index) override;
  void LogCleared() override;
  // Announces the lines added since the last pass of the message loop as
  // new rows (run from that pass; tests may run it at once).
  void FlushPendingLines();

 private:
  TRepairLog& FLog;
  // The entries the model has announced as rows.
  int FShownLines = 0;
  bool FFlushPending = false;
};

// Draws one cell: the background (cyan behind the selected row while the
// log is not empty, else white) over the whole rectangle, then, 2 pixels
// in from the left and right, the line number or the text (indented 8
// pixels per level, cut with an ellipsis), on one line, vertically centred,
// in the colour and weight of the entry's kind. Nothing once the log no
// longer exists.
void GridDrawCell(QPainter& Painter, const TRepairLog& Log, int Column, int Row, QRect Rect, bool Selected,
                  const QFont& Font);

class TRepairLogDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TRepairLogDelegate(const TRepairLog& Log, QObject* Parent) : QStyledItemDelegate(Parent), FLog(Log) {}
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

 private:
  const TRepairLog& FLog;
};

class TRepairLogGrid : public QTableView {
  Q_OBJECT

 public:
  // The log must outlive the grid.
  TRepairLogGrid(TRepairLog& Log, QWidget* Parent = nullptr);
  TRepairLogModel& Model() { return *FModel; }
  // Column 0 as wide as "00000" in the grid's font, column 1 the rest of
  // the client width less one pixel.
  void SetColumnWidths();

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void LineAdded(int Row);
  void Cleared();
  TRepairLogModel* FModel;
};

}  // namespace vdb::app
