#include "app/units/qt/repair_log_grid.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>

namespace vdb::app {

namespace {

constexpr int RowHeight = 18;
constexpr int IndentPerLevel = 8;

}  // namespace

QColor LogKindColour(int Kind) {
  switch (Kind) {
    case lkDatabase:
    case lkHeading: return QColor(0, 0, 255);
    case lkException:
    case lkFinding: return QColor(255, 0, 0);
    case lkWarning: return QColor(240, 120, 0);
    case lkRepair: return QColor(255, 0, 255);
    default: return QColor(0, 0, 0);
  }
}

bool LogKindBold(int Kind) {
  return Kind == lkDatabase || Kind == lkException || Kind == lkFinding || Kind == lkWarning;
}

QString LogLineNumberText(unsigned Number) {
  char Digits[16];
  std::snprintf(Digits, sizeof Digits, "%04u", Number);
  return QString::fromLatin1(Digits);
}

TRepairLogModel::TRepairLogModel(TRepairLog& Log, QObject* Parent) : QAbstractTableModel(Parent), FLog(Log) {
  FLog.SetView(this);
}

TRepairLogModel::~TRepairLogModel() { FLog.SetView(nullptr); }

int TRepairLogModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : std::max(1, FShownLines);
}

int TRepairLogModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 2; }

QVariant TRepairLogModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || !FLog.Exists()) return {};
  const int Row = Index.row();
  const bool HasEntry = Row < FShownLines && Row < FLog.Count();
  const int Kind = HasEntry ? FLog.Entry(Row).Kind() : lkPlain;
  switch (Role) {
    case Qt::DisplayRole:
      if (Index.column() == 0) return LogLineNumberText(static_cast<unsigned>(Row) + 1);
      return HasEntry ? QString::fromStdU16String(FLog.Entry(Row).Text) : QString();
    case Qt::ForegroundRole: return LogKindColour(Kind);
    case Qt::FontRole: {
      QFont Font;
      Font.setBold(Index.column() == 1 && HasEntry && LogKindBold(Kind));
      return Font;
    }
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case LogLevelRole: return HasEntry ? QVariant(FLog.Entry(Row).Level()) : QVariant();
    case LogKindRole: return HasEntry ? QVariant(Kind) : QVariant();
    default: return {};
  }
}

void TRepairLogModel::LogLineAdded(int) {
  if (FFlushPending) return;
  FFlushPending = true;
  QTimer::singleShot(0, this, [this] { FlushPendingLines(); });
}

void TRepairLogModel::FlushPendingLines() {
  FFlushPending = false;
  const int Count = FLog.Count();
  if (Count <= FShownLines) return;
  if (FShownLines == 0) {
    // The first entry fills the row that is always there.
    FShownLines = 1;
    emit dataChanged(index(0, 0), index(0, 1));
    if (Count == 1) return;
  }
  beginInsertRows(QModelIndex(), FShownLines, Count - 1);
  FShownLines = Count;
  endInsertRows();
}

void TRepairLogModel::LogCleared() {
  beginResetModel();
  FShownLines = 0;
  endResetModel();
}

void GridDrawCell(QPainter& Painter, const TRepairLog& Log, int Column, int Row, QRect Rect, bool Selected,
                  const QFont& Font) {
  if (!Log.Exists()) return;
  Painter.fillRect(Rect, Selected && Log.Count() > 0 ? QColor(0, 255, 255) : QColor(255, 255, 255));
  Rect.adjust(2, 0, -2, 0);
  const bool HasEntry = Row >= 0 && Row < Log.Count();
  QFont CellFont = Font;
  QColor Colour(0, 0, 0);
  if (HasEntry) {
    const int Kind = Log.Entry(Row).Kind();
    Colour = LogKindColour(Kind);
    CellFont.setBold(Column == 1 && LogKindBold(Kind));
  }
  Painter.setFont(CellFont);
  Painter.setPen(Colour);
  QString Text;
  if (Column == 0) {
    Text = LogLineNumberText(static_cast<unsigned>(Row) + 1);
  } else if (HasEntry) {
    Rect.setLeft(Rect.left() + IndentPerLevel * Log.Entry(Row).Level());
    if (Rect.width() <= 0) return;
    Text = QFontMetrics(CellFont).elidedText(QString::fromStdU16String(Log.Entry(Row).Text), Qt::ElideRight,
                                             Rect.width());
  }
  Painter.drawText(Rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
}

void TRepairLogDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
  Painter->save();
  GridDrawCell(*Painter, FLog, Index.column(), Index.row(), Option.rect,
               Option.state.testFlag(QStyle::State_Selected), Option.font);
  Painter->restore();
}

TRepairLogGrid::TRepairLogGrid(TRepairLog& Log, QWidget* Parent) : QTableView(Parent) {
  setObjectName(QStringLiteral("Grid"));
  FModel = new TRepairLogModel(Log, this);
  setModel(FModel);
  setItemDelegate(new TRepairLogDelegate(Log, this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(RowHeight);
  verticalHeader()->setMinimumSectionSize(RowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrap(false);
  setShowGrid(Log.Count() > 0);
  selectRow(0);
  connect(FModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int, int Last) { LineAdded(Last); });
  connect(FModel, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& TopLeft) { LineAdded(TopLeft.row()); });
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { Cleared(); });
  SetColumnWidths();
}

void TRepairLogGrid::SetColumnWidths() {
  const int Number = fontMetrics().horizontalAdvance(QStringLiteral("00000"));
  setColumnWidth(0, Number);
  setColumnWidth(1, std::max(0, viewport()->width() - Number - 1));
}

void TRepairLogGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  SetColumnWidths();
}

void TRepairLogGrid::LineAdded(int Row) {
  if (Row > 0) selectRow(Row);
  if (!showGrid()) setShowGrid(true);
  // Only when the last row has gone below the visible rows.
  if (rowViewportPosition(Row) + RowHeight > viewport()->height())
    scrollTo(FModel->index(Row, 0), QAbstractItemView::PositionAtBottom);
}

void TRepairLogGrid::Cleared() {
  setShowGrid(false);
  selectRow(0);
  verticalScrollBar()->setValue(0);
}

}  // namespace vdb::app
