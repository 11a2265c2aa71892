#include "app/reports/qt/report_viewer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>

#include "app/reports/qt/report_screen_device.h"
#include "app/reports/report.h"
#include "app/reports/report_text_metrics.h"
#include "platform/silent_abort.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

// Images kept beyond the pages in view.
constexpr int KeptBeyondView = 4;
// The zoom step of the plus and minus keys, in percent.
constexpr int ZoomStep = 10;

const QColor AreaBackground(128, 128, 128);
const QColor PageShadow(64, 64, 64);
const QColor HitColour(255, 230, 0, 110);
const QColor CurrentHitColour(255, 140, 0, 150);

QString Q(const String& Text) {
  return QString::fromStdU16String(Text);
}

// The text a search reads in a text command.
QString SearchedText(const TDrawCommand& Command) {
  return Command.RichText ? QTextDocumentFragment::fromHtml(Q(Command.Text)).toPlainText() : Q(Command.Text);
}

}  // namespace

TReportViewer::TReportViewer(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setObjectName(QStringLiteral("Viewer"));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

TReportViewer::~TReportViewer() = default;

void TReportViewer::SetPages(TReport* Report, TReportScreenDevice* Screen) {
  FReport = Report;
  FScreen = Screen;
  FPageIndex = 0;
  FHits.clear();
  FCurrentHit = -1;
  DropImages();
  Relayout();
  ShowPage(0);
  Changed();
}

int TReportViewer::PageCount() const {
  return FScreen && !FBusy ? FScreen->PageCount() : 0;
}

int TReportViewer::Columns() const {
  return FPageDisplay == TPageDisplay::pdTwoUp || FPageDisplay == TPageDisplay::pdContinuousTwoUp ? 2 : 1;
}

bool TReportViewer::Continuous() const {
  return FPageDisplay == TPageDisplay::pdContinuous || FPageDisplay == TPageDisplay::pdContinuousTwoUp;
}

std::pair<int, int> TReportViewer::LaidOutPages() const {
  const int Count = PageCount();
  if (Count == 0) return {0, 0};
  if (Continuous()) return {0, Count};
  const int First = FPageIndex - FPageIndex % Columns();
  return {First, std::min(First + Columns(), Count)};
}

double TReportViewer::FittedZoom() const {
  if (PageCount() == 0) return 100;
  const TReportPage& Page = FScreen->Page(FPageIndex);
  if (Page.Width <= 0 || Page.Height <= 0) return 100;
  const QSize Area = maximumViewportSize();
  const bool Scrolls = Continuous() || FZoomSetting == TZoomSetting::zsPageWidth;
  const int ScrollBar = Scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
  // A pixel to spare, since page images round their size up.
  const double Width = Area.width() - ScrollBar - PageGap * (Columns() + 1) - 1;
  const double Height = Area.height() - 2 * PageGap - 1;
  const double PixelsPerMm = FScreen->PixelsPerInch / 25.4;
  const double ByWidth = Width / (Columns() * Page.Width * PixelsPerMm) * 100;
  const double ByHeight = Height / (Page.Height * PixelsPerMm) * 100;
  const double Zoom = FZoomSetting == TZoomSetting::zsPageWidth ? ByWidth : std::min(ByWidth, ByHeight);
  return std::max(Zoom, 1.0);
}

void TReportViewer::Relayout() {
  if (FInLayout) return;
  FInLayout = true;
  const double Previous = FZoom;
  switch (FZoomSetting) {
    case TZoomSetting::zs100Percent:
      FZoom = 100;
      break;
    case TZoomSetting::zsPercentage:
      FZoom = FPercentage;
      break;
    case TZoomSetting::zsWholePage:
    case TZoomSetting::zsPageWidth:
      FZoom = FittedZoom();
      break;
  }
  if (std::abs(FZoom - Previous) > 1e-9) DropImages();
  FLayout.assign(static_cast<std::size_t>(PageCount()), QRect());
  const auto [First, Last] = LaidOutPages();
  int Y = PageGap, Width = 0;
  for (int Row = First; Row < Last; Row += Columns()) {
    int X = PageGap, RowHeight = 0;
    for (int I = Row; I < std::min(Row + Columns(), Last); ++I) {
      const QSize Size = FScreen->PageSize(I, FZoom);
      FLayout[static_cast<std::size_t>(I)] = QRect(QPoint(X, Y), Size);
      X += Size.width() + PageGap;
      RowHeight = std::max(RowHeight, Size.height());
    }
    Width = std::max(Width, X);
    Y += RowHeight + PageGap;
  }
  FContentSize = QSize(Width, Y);
  // The scroll bars' ranges change the viewport, which changes the ranges:
  // a few rounds settle them.
  for (int Round = 0; Round < 3; ++Round) {
    const QSize View = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, FContentSize.width() - View.width()));
    horizontalScrollBar()->setPageStep(View.width());
    verticalScrollBar()->setRange(0, std::max(0, FContentSize.height() - View.height()));
    verticalScrollBar()->setPageStep(View.height());
    if (viewport()->size() == View) break;
  }
  FInLayout = false;
  viewport()->update();
}

QRect TReportViewer::PageRect(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FLayout.size())) return QRect();
  const QRect& Laid = FLayout[static_cast<std::size_t>(Index)];
  if (Laid.isEmpty()) return QRect();
  const int Centre = std::max(0, (viewport()->width() - FContentSize.width()) / 2);
  return Laid.translated(Centre - horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

std::vector<int> TReportViewer::VisiblePages() const {
  std::vector<int> Pages;
  const QRect View = viewport()->rect();
  for (int I = 0; I < static_cast<int>(FLayout.size()); ++I)
    if (PageRect(I).intersects(View)) Pages.push_back(I);
  return Pages;
}

void TReportViewer::ShowPage(int Index) {
  const int Count = PageCount();
  if (Count == 0) return;
  FPageIndex = std::clamp(Index, 0, Count - 1);
  if (!Continuous()) {
    Relayout();
    verticalScrollBar()->setValue(0);
  } else {
    // The page's row to the top; the current page stays the one gone to,
    // also where the area cannot scroll that far.
    FInLayout = true;
    verticalScrollBar()->setValue(FLayout[static_cast<std::size_t>(FPageIndex)].top() - PageGap);
    FInLayout = false;
  }
  viewport()->update();
}

bool TReportViewer::GotoPage(int PageNo) {
  if (PageNo < 1 || PageNo > PageCount()) return false;
  ShowPage(PageNo - 1);
  Changed();
  return true;
}

void TReportViewer::FirstPage() {
  GotoPage(1);
}

void TReportViewer::LastPage() {
  GotoPage(PageCount());
}

void TReportViewer::NextPage() {
  // The first page of the next row.
  const int Next = FPageIndex - FPageIndex % Columns() + Columns();
  if (Next < PageCount()) GotoPage(Next + 1);
}

void TReportViewer::PriorPage() {
  const int Prior = FPageIndex - FPageIndex % Columns() - Columns();
  GotoPage(std::max(Prior, 0) + 1);
}

void TReportViewer::SetPageDisplay(TPageDisplay Value) {
  FPageDisplay = Value;
  Relayout();
  ShowPage(FPageIndex);
  Changed();
}

void TReportViewer::SetZoomSetting(TZoomSetting Value) {
  if (Value == TZoomSetting::zsPercentage) FPercentage = std::round(FZoom);
  FZoomSetting = Value;
  Relayout();
  ShowPage(FPageIndex);
  Changed();
}

void TReportViewer::SetZoomPercentage(int Value) {
  FPercentage = std::clamp(Value, MinZoom, MaxZoom);
  FZoomSetting = TZoomSetting::zsPercentage;
  Relayout();
  ShowPage(FPageIndex);
  Changed();
}

int TReportViewer::ZoomPercentage() const {
  return static_cast<int>(std::lround(FZoom));
}

void TReportViewer::RegeneratePages() {
  if (!FReport || !FScreen || FBusy) return;
  FBusy = true;
  FCancelled = false;
  FHits.clear();
  FCurrentHit = -1;
  DropImages();
  Relayout();
  Changed();
  // After each page is made: window messages, then the cancel.
  std::function<void(int)>& EndPage = FReport->Events.OnEndPage;
  const std::function<void(int)> ReportsOwn = EndPage;
  EndPage = [this, ReportsOwn](int PageNo) {
    if (ReportsOwn) ReportsOwn(PageNo);
    if (platform::ui::TMessagePump* Pump = platform::ui::UIServices().Pump) Pump->ProcessMessages();
    if (FCancelled) platform::Abort();
  };
  const auto Finish = [&] {
    EndPage = ReportsOwn;
    FBusy = false;
    FCancelled = false;
    DropImages();
    if (FPageIndex >= PageCount()) FPageIndex = std::max(PageCount() - 1, 0);
    Relayout();
    ShowPage(FPageIndex);
    Changed();
  };
  try {
    FScreen->Regenerate(*FReport);
  } catch (const platform::EAbort&) {
    // Cancelled: the pages of before stay.
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

void TReportViewer::Cancel() {
  if (FBusy) FCancelled = true;
}

int TReportViewer::SearchText(const String& Text) {
  FHits.clear();
  FCurrentHit = -1;
  const QString Needle = Q(Text);
  for (int P = 0; P < PageCount() && !Needle.isEmpty(); ++P) {
    const std::vector<TDrawCommand>& Commands = FScreen->Page(P).Commands;
    for (int C = 0; C < static_cast<int>(Commands.size()); ++C) {
      if (Commands[static_cast<std::size_t>(C)].Kind != TDrawCommandKind::dcText) continue;
      const QString Haystack = SearchedText(Commands[static_cast<std::size_t>(C)]);
      for (qsizetype At = Haystack.indexOf(Needle, 0, Qt::CaseInsensitive); At >= 0;
           At = Haystack.indexOf(Needle, At + Needle.size(), Qt::CaseInsensitive))
        FHits.push_back({P, C, static_cast<int>(At), static_cast<int>(Needle.size())});
    }
  }
  if (!FHits.empty()) {
    FCurrentHit = 0;
    ShowPage(FHits.front().PageIndex);
  }
  viewport()->update();
  Changed();
  return static_cast<int>(FHits.size());
}

bool TReportViewer::FindNext() {
  if (FHits.empty()) return false;
  FCurrentHit = (FCurrentHit + 1) % static_cast<int>(FHits.size());
  ShowPage(FHits[static_cast<std::size_t>(FCurrentHit)].PageIndex);
  Changed();
  return true;
}

bool TReportViewer::FindPrior() {
  if (FHits.empty()) return false;
  const int Count = static_cast<int>(FHits.size());
  FCurrentHit = (FCurrentHit - 1 + Count) % Count;
  ShowPage(FHits[static_cast<std::size_t>(FCurrentHit)].PageIndex);
  Changed();
  return true;
}

void TReportViewer::ClearSearch() {
  FHits.clear();
  FCurrentHit = -1;
  viewport()->update();
  Changed();
}

QRectF TReportViewer::HitRect(const TReportSearchHit& Hit) const {
  const TDrawCommand& Command =
      FScreen->Page(Hit.PageIndex).Commands.at(static_cast<std::size_t>(Hit.CommandIndex));
  const double DotsPerMm = FScreen->PixelsPerInch * FZoom / 100 / 25.4;
  const TReportRect& B = Command.Bounds;
  const TReportTextMetrics* Metrics =
      FReport && FReport->TextMetrics ? FReport->TextMetrics : ReportTextMetrics();
  if (Command.RichText || !Metrics)
    return QRectF(B.Left * DotsPerMm, B.Top * DotsPerMm, B.Width * DotsPerMm, B.Height * DotsPerMm);
  // The occurrence's part of the line, placed as the line's alignment puts
  // the line.
  const String& Text = Command.Text;
  const auto Start = static_cast<std::size_t>(Hit.Start), Length = static_cast<std::size_t>(Hit.Length);
  const double Full = Metrics->TextWidth(Command.Font, Text);
  double Left = B.Left;
  if (Command.Alignment == TReportAlignment::taRightJustify) Left = B.Right() - Full;
  if (Command.Alignment == TReportAlignment::taCenter) Left = B.Left + (B.Width - Full) / 2;
  Left += Metrics->TextWidth(Command.Font, Text.substr(0, Start));
  const double Width = Metrics->TextWidth(Command.Font, Text.substr(Start, Length));
  const double Line = Metrics->LineHeight(Command.Font);
  const double Height = B.Height > 0 ? std::min(B.Height, Line) : Line;
  return QRectF(Left * DotsPerMm, B.Top * DotsPerMm, Width * DotsPerMm, Height * DotsPerMm);
}

bool TReportViewer::KeyDown(int Key, Qt::KeyboardModifiers) {
  if (FBusy) return false;
  switch (Key) {
    case Qt::Key_PageDown:
      NextPage();
      break;
    case Qt::Key_PageUp:
      PriorPage();
      break;
    case Qt::Key_Home:
      FirstPage();
      break;
    case Qt::Key_End:
      LastPage();
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      SetZoomPercentage(ZoomPercentage() + ZoomStep);
      break;
    case Qt::Key_Minus:
      SetZoomPercentage(ZoomPercentage() - ZoomStep);
      break;
    default:
      return false;
  }
  return true;
}

const TDrawCommand* TReportViewer::FindDrawCommandAt(QPoint Point) const {
  if (FBusy) return nullptr;
  for (int I = 0; I < static_cast<int>(FLayout.size()); ++I) {
    const QRect Page = PageRect(I);
    if (Page.contains(Point)) return FScreen->FindDrawCommandAt(I, QPointF(Point - Page.topLeft()), FZoom);
  }
  return nullptr;
}

const QImage& TReportViewer::PageImage(int Index) {
  const auto Kept =
      std::find_if(FKept.begin(), FKept.end(), [Index](const auto& Entry) { return Entry.first == Index; });
  if (Kept != FKept.end()) {
    // The most recently shown last.
    std::rotate(Kept, Kept + 1, FKept.end());
  } else {
    FKept.emplace_back(Index, FScreen->PageImage(Index, FZoom));
    ++FPagesDrawn;
  }
  return FKept.back().second;
}

void TReportViewer::DropImages() {
  FKept.clear();
  FPagesDrawn = 0;
}

void TReportViewer::Changed() {
  if (OnStateChange) OnStateChange(*this);
}

void TReportViewer::paintEvent(QPaintEvent* Event) {
  QPainter Painter(viewport());
  const std::vector<int> Visible = PageCount() > 0 ? VisiblePages() : std::vector<int>();
  // The area around the pages, and each page's shadow beside and below it:
  // what the pages cover is painted once.
  QRegion Background(Event->rect());
  for (const int I : Visible) Background -= PageRect(I);
  for (const QRect& Part : Background) Painter.fillRect(Part, AreaBackground);
  if (Visible.empty()) return;
  platform::ui::RunEventHandler([&] {
    for (const int I : Visible) {
      const QRect Page = PageRect(I);
      Painter.fillRect(QRect(Page.right() + 1, Page.top() + 3, 3, Page.height()), PageShadow);
      Painter.fillRect(QRect(Page.left() + 3, Page.bottom() + 1, Page.width() - 3, 3), PageShadow);
      Painter.drawImage(Page.topLeft(), PageImage(I));
      Painter.setPen(Qt::black);
      Painter.setBrush(Qt::NoBrush);
      Painter.drawRect(Page.adjusted(0, 0, -1, -1));
      for (int H = 0; H < static_cast<int>(FHits.size()); ++H)
        if (FHits[static_cast<std::size_t>(H)].PageIndex == I)
          Painter.fillRect(HitRect(FHits[static_cast<std::size_t>(H)]).translated(Page.topLeft()),
                           H == FCurrentHit ? CurrentHitColour : HitColour);
    }
    const std::size_t Keep = Visible.size() + KeptBeyondView;
    if (FKept.size() > Keep) FKept.erase(FKept.begin(), FKept.end() - static_cast<std::ptrdiff_t>(Keep));
  });
}

void TReportViewer::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  if (FInLayout) return;
  platform::ui::RunEventHandler([this] {
    const int Zoom = ZoomPercentage();
    Relayout();
    if (Continuous()) ShowPage(FPageIndex);
    if (ZoomPercentage() != Zoom) Changed();
  });
}

void TReportViewer::scrollContentsBy(int, int) {
  viewport()->update();
  if (FInLayout || !Continuous() || PageCount() == 0) return;
  // The current page is the one at the top of the area.
  int Top = 0;
  for (int I = 0; I < static_cast<int>(FLayout.size()); ++I)
    if (PageRect(I).bottom() >= PageGap) {
      Top = I;
      break;
    }
  if (Top != FPageIndex) {
    FPageIndex = Top;
    platform::ui::RunEventHandler([this] { Changed(); });
  }
}

void TReportViewer::mouseMoveEvent(QMouseEvent* Event) {
  if (OnMouseMove) {
    const QPoint Point = Event->position().toPoint();
    platform::ui::RunEventHandler([this, Point] { OnMouseMove(*this, Point); });
  }
  QAbstractScrollArea::mouseMoveEvent(Event);
}

void TReportViewer::keyPressEvent(QKeyEvent* Event) {
  bool Handled = false;
  platform::ui::RunEventHandler([&] { Handled = KeyDown(Event->key(), Event->modifiers()); });
  if (!Handled) QAbstractScrollArea::keyPressEvent(Event);
}

}  // namespace vdb::app::reports
