#include "app/reports/qt/pdf_viewer.h"

#include <poppler-qt6.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

// Around the pages and between them, in pixels.
constexpr int Margin = 10;
constexpr double MinZoom = 0.1;
constexpr double MaxZoom = 5;
// A page that Poppler cannot measure is shown as A4.
const QSizeF A4Points(595.276, 841.89);

Poppler::Page::Rotation PopplerRotation(int Degrees) {
  switch (Degrees) {
    case 90: return Poppler::Page::Rotate90;
    case 180: return Poppler::Page::Rotate180;
    case 270: return Poppler::Page::Rotate270;
    default: return Poppler::Page::Rotate0;
  }
}

}  // namespace

const std::vector<int>& TPDFViewer::ZoomSteps() {
  static const std::vector<int> Steps{10, 25, 50, 75, 100, 125, 150, 200, 400, 500};
  return Steps;
}

TPDFViewer::TPDFViewer(QWidget* Parent) : QAbstractScrollArea(Parent) {
  // Always there, so that fitting the width never makes the bar come and go.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(false);
}

TPDFViewer::~TPDFViewer() = default;

bool TPDFViewer::LoadFromFile(const String& FileName) {
  std::unique_ptr<TPDFDocument> Opened = TPDFDocument::Open(FileName);
  CloseDocument();
  if (!Opened) {
    if (platform::ui::TMessageService* Messages = platform::ui::UIServices().Messages)
      Messages->ShowMessage(platform::ui::TMessageKind::mkError, String(), PDFOpenErrorText(FileName));
    return false;
  }
  FDocument = std::move(Opened);
  for (int I = 0; I < FDocument->PageCount(); ++I) {
    const QSizeF Size = FDocument->PageSize(I);
    FPageSizes.push_back(Size.width() > 0 && Size.height() > 0 ? Size : A4Points);
  }
  FHits.assign(FPageSizes.size(), {});
  Relayout();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  FViews = {TView{0, FZoomMode, FZoom}};
  FViewIndex = 0;
  emit StateChanged();
  return true;
}

void TPDFViewer::CloseDocument() {
  FDocument.reset();
  FPageSizes.clear();
  FPageTops.clear();
  FRendered.clear();
  FHits.clear();
  FHitPage = FHitIndex = -1;
  FFindText.clear();
  FSelectionPage = -1;
  FSelectedText.clear();
  FViews.clear();
  FViewIndex = 0;
  FRotation = 0;
  FRenderCount = 0;
  FContentsWidth = FContentsHeight = 0;
  UpdateScrollBars();
  viewport()->update();
  emit StateChanged();
}

int TPDFViewer::PageCount() const {
  return static_cast<int>(FPageSizes.size());
}

int TPDFViewer::CurrentPage() const {
  if (FPageTops.empty()) return -1;
  const int Line = verticalScrollBar()->value() + viewport()->height() / 3;
  const auto After = std::upper_bound(FPageTops.begin(), FPageTops.end(), Line);
  return std::max(0, static_cast<int>(After - FPageTops.begin()) - 1);
}

void TPDFViewer::GoToPage(int Index) {
  if (FPageTops.empty()) return;
  ScrollToPage(Index);
  RememberView();
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::GoToPrevView() {
  if (!CanGoToPrevView()) return;
  ShowView(FViews[--FViewIndex]);
}

void TPDFViewer::GoToNextView() {
  if (!CanGoToNextView()) return;
  ShowView(FViews[++FViewIndex]);
}

void TPDFViewer::ShowView(const TView& View) {
  FZoomMode = View.Mode;
  FZoom = View.Zoom;
  Relayout();
  ScrollToPage(View.Page);
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::ScrollToPage(int Index) {
  if (FPageTops.empty() || Index < 0) return;
  Index = std::clamp(Index, 0, PageCount() - 1);
  verticalScrollBar()->setValue(FPageTops[static_cast<std::size_t>(Index)] - Margin);
  horizontalScrollBar()->setValue(PageRect(Index).center().x() - viewport()->width() / 2);
}

void TPDFViewer::RememberView() {
  if (!FDocument) return;
  const TView View{CurrentPage(), FZoomMode, FZoom};
  if (!FViews.empty()) {
    const TView& Last = FViews[FViewIndex];
    if (Last.Page == View.Page && Last.Mode == View.Mode && std::abs(Last.Zoom - View.Zoom) < 1e-9) return;
    FViews.resize(FViewIndex + 1);
  }
  FViews.push_back(View);
  FViewIndex = FViews.size() - 1;
}

void TPDFViewer::SetRotation(int Degrees) {
  const int Page = CurrentPage();
  FRotation = Degrees % 360;
  FRendered.clear();
  Relayout();
  ScrollToPage(Page);
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::SetZoomPercent(double Percent) {
  FZoomMode = TZoomMode::zmPercent;
  const int Page = CurrentPage();
  FZoom = std::clamp(Percent / 100, MinZoom, MaxZoom);
  Relayout();
  ScrollToPage(Page);
  RememberView();
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::SetZoomMode(TZoomMode Mode) {
  if (Mode == TZoomMode::zmPercent) return SetZoomPercent(ZoomPercent());
  const int Page = CurrentPage();
  FZoomMode = Mode;
  Relayout();
  ScrollToPage(Page);
  RememberView();
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::ZoomIn() {
  const double Percent = ZoomPercent();
  for (int Step : ZoomSteps())
    if (Step > Percent + 1e-6) return SetZoomPercent(Step);
}

void TPDFViewer::ZoomOut() {
  const double Percent = ZoomPercent();
  for (auto Step = ZoomSteps().rbegin(); Step != ZoomSteps().rend(); ++Step)
    if (*Step < Percent - 1e-6) return SetZoomPercent(*Step);
}

void TPDFViewer::SetTool(TTool Value) {
  FTool = Value;
  viewport()->setCursor(FTool == TTool::tlHand ? Qt::OpenHandCursor : Qt::IBeamCursor);
  emit StateChanged();
}

int TPDFViewer::Find(const QString& Text) {
  FFindText = Text;
  FHitPage = FHitIndex = -1;
  int Count = 0;
  for (int I = 0; I < PageCount(); ++I) {
    const Poppler::Page* Page = FDocument->Page(I);
    FHits[static_cast<std::size_t>(I)] =
        Page && !Text.isEmpty() ? Page->search(Text, Poppler::Page::IgnoreCase) : QList<QRectF>();
    Count += static_cast<int>(FHits[static_cast<std::size_t>(I)].size());
  }
  if (Count > 0) {
    const int From = std::max(CurrentPage(), 0);
    for (int Step = 0; Step < PageCount(); ++Step) {
      const int Page = (From + Step) % PageCount();
      if (!FHits[static_cast<std::size_t>(Page)].isEmpty()) {
        FHitPage = Page;
        FHitIndex = 0;
        break;
      }
    }
    ShowHit(FHitPage);
  }
  viewport()->update();
  return Count;
}

void TPDFViewer::FindNext() {
  if (HitCount() == 0) return;
  int Page = std::max(FHitPage, 0), Index = FHitIndex + 1;
  while (Index >= static_cast<int>(FHits[static_cast<std::size_t>(Page)].size())) {
    Page = (Page + 1) % PageCount();
    Index = 0;
  }
  FHitPage = Page;
  FHitIndex = Index;
  ShowHit(Page);
}

int TPDFViewer::HitCount() const {
  int Count = 0;
  for (const QList<QRectF>& Hits : FHits) Count += static_cast<int>(Hits.size());
  return Count;
}

void TPDFViewer::ShowHit(int Page) {
  if (Page < 0) return;
  const QRectF Hit =
      PageRectToPixels(Page, FHits[static_cast<std::size_t>(Page)][FHitIndex]).translated(PageRect(Page).topLeft());
  // Scrolled only as far as it takes to bring the hit into view.
  const QRectF Shown = Hit.translated(ContentsOffset());
  if (Shown.top() < 0 || Shown.bottom() > viewport()->height())
    verticalScrollBar()->setValue(static_cast<int>(Hit.top()) - viewport()->height() / 3);
  if (Shown.left() < 0 || Shown.right() > viewport()->width())
    horizontalScrollBar()->setValue(static_cast<int>(Hit.center().x()) - viewport()->width() / 2);
  RememberView();
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::SelectAll() {
  const int Index = CurrentPage();
  if (Index < 0) return;
  const Poppler::Page* Page = FDocument->Page(Index);
  FSelectionPage = Index;
  FSelection = QRectF(QPointF(0, 0), FPageSizes[static_cast<std::size_t>(Index)]);
  FSelectedText = Page ? Page->text(QRectF()) : QString();
  QGuiApplication::clipboard()->setText(FSelectedText);
  viewport()->update();
}

double TPDFViewer::PixelsPerPoint(double Zoom) const {
  return logicalDpiX() / 72.0 * Zoom;
}

QSize TPDFViewer::PagePixels(int Index, double Zoom) const {
  const QSizeF Points = FPageSizes[static_cast<std::size_t>(Index)];
  const double Scale = PixelsPerPoint(Zoom);
  const QSize Size(static_cast<int>(std::lround(Points.width() * Scale)),
                   static_cast<int>(std::lround(Points.height() * Scale)));
  return FRotation % 180 == 0 ? Size : Size.transposed();
}

double TPDFViewer::FittedZoom() const {
  if (FPageSizes.empty()) return FZoom;
  const double Width = viewport()->width() - 2 * Margin, Height = viewport()->height() - 2 * Margin;
  double Zoom = FZoom;
  if (FZoomMode == TZoomMode::zmFitWidth) {
    int Widest = 1;
    for (int I = 0; I < PageCount(); ++I) Widest = std::max(Widest, PagePixels(I, 1).width());
    Zoom = Width / Widest;
  } else if (FZoomMode == TZoomMode::zmWholePage) {
    const QSize Page = PagePixels(std::max(CurrentPage(), 0), 1);
    Zoom = std::min(Width / std::max(Page.width(), 1), Height / std::max(Page.height(), 1));
  }
  return std::clamp(Zoom, MinZoom, MaxZoom);
}

void TPDFViewer::Relayout() {
  if (FZoomMode != TZoomMode::zmPercent) FZoom = FittedZoom();
  FPageTops.clear();
  int Top = Margin, Widest = 0;
  for (int I = 0; I < PageCount(); ++I) {
    const QSize Size = PagePixels(I, FZoom);
    FPageTops.push_back(Top);
    Top += Size.height() + Margin;
    Widest = std::max(Widest, Size.width());
  }
  FContentsWidth = FPageTops.empty() ? 0 : Widest + 2 * Margin;
  FContentsHeight = FPageTops.empty() ? 0 : Top;
  UpdateScrollBars();
}

void TPDFViewer::UpdateScrollBars() {
  const QSize View = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, FContentsWidth - View.width()));
  horizontalScrollBar()->setPageStep(View.width());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, FContentsHeight - View.height()));
  verticalScrollBar()->setPageStep(View.height());
  verticalScrollBar()->setSingleStep(20);
}

QPoint TPDFViewer::ContentsOffset() const {
  const int Width = viewport()->width();
  const int X = FContentsWidth < Width ? (Width - FContentsWidth) / 2 : -horizontalScrollBar()->value();
  return QPoint(X, -verticalScrollBar()->value());
}

QRect TPDFViewer::ShownPageRect(int Index) const {
  return PageRect(Index).translated(ContentsOffset());
}

QRect TPDFViewer::PageRect(int Index) const {
  const QSize Size = PagePixels(Index, FZoom);
  return QRect(QPoint((FContentsWidth - Size.width()) / 2, FPageTops[static_cast<std::size_t>(Index)]), Size);
}

QPointF TPDFViewer::PageToPixels(int Index, QPointF P) const {
  const QSizeF Size = FPageSizes[static_cast<std::size_t>(Index)];
  const double S = PixelsPerPoint(FZoom);
  switch (FRotation) {
    case 90: return QPointF((Size.height() - P.y()) * S, P.x() * S);
    case 180: return QPointF((Size.width() - P.x()) * S, (Size.height() - P.y()) * S);
    case 270: return QPointF(P.y() * S, (Size.width() - P.x()) * S);
    default: return P * S;
  }
}

QPointF TPDFViewer::PixelsToPage(int Index, QPointF P) const {
  const QSizeF Size = FPageSizes[static_cast<std::size_t>(Index)];
  const double S = PixelsPerPoint(FZoom);
  switch (FRotation) {
    case 90: return QPointF(P.y() / S, Size.height() - P.x() / S);
    case 180: return QPointF(Size.width() - P.x() / S, Size.height() - P.y() / S);
    case 270: return QPointF(Size.width() - P.y() / S, P.x() / S);
    default: return P / S;
  }
}

QRectF TPDFViewer::PageRectToPixels(int Index, const QRectF& Rect) const {
  return QRectF(PageToPixels(Index, Rect.topLeft()), PageToPixels(Index, Rect.bottomRight())).normalized();
}

int TPDFViewer::PageAt(QPoint Viewport) const {
  const QPoint Contents = Viewport - ContentsOffset();
  for (int I = 0; I < PageCount(); ++I)
    if (PageRect(I).contains(Contents)) return I;
  return -1;
}

const QImage& TPDFViewer::Rendered(int Index, const QRect& Visible) {
  TRendered& Entry = FRendered[Index];
  if (Entry.Zoom == FZoom && Entry.Rotation == FRotation && Entry.Part.contains(Visible)) return Entry.Image;
  const QSize View = viewport()->size();
  const QRect Part =
      Visible.adjusted(-View.width(), -View.height(), View.width(), View.height()) & QRect(QPoint(), PagePixels(Index, FZoom));
  const double Dpi = PixelsPerPoint(FZoom) * 72;
  const Poppler::Page* Page = FDocument->Page(Index);
  Entry = TRendered{FZoom, FRotation, Part,
                    Page ? Page->renderToImage(Dpi, Dpi, Part.x(), Part.y(), Part.width(), Part.height(),
                                               PopplerRotation(FRotation))
                         : QImage()};
  ++FRenderCount;
  return Entry.Image;
}

void TPDFViewer::paintEvent(QPaintEvent*) {
  QPainter Painter(viewport());
  Painter.fillRect(viewport()->rect(), QColor(128, 128, 128));
  if (!FDocument) return;
  const QPoint Offset = ContentsOffset();
  const QRect View = viewport()->rect();
  std::vector<int> Shown;
  for (int I = 0; I < PageCount(); ++I) {
    const QRect Page = PageRect(I).translated(Offset);
    if (!Page.intersects(View)) continue;
    Shown.push_back(I);
    Painter.fillRect(Page, Qt::white);
    const QRect Visible = (Page & View).translated(-Page.topLeft());
    const QImage& Image = Rendered(I, Visible);
    Painter.drawImage(Page.topLeft() + FRendered[I].Part.topLeft(), Image);
    const QList<QRectF>& Hits = FHits[static_cast<std::size_t>(I)];
    for (int H = 0; H < Hits.size(); ++H) {
      const bool Current = I == FHitPage && H == FHitIndex;
      Painter.fillRect(PageRectToPixels(I, Hits[H]).translated(Page.topLeft()),
                       Current ? QColor(255, 140, 0, 110) : QColor(255, 230, 0, 110));
    }
    if (I == FSelectionPage && !FSelection.isEmpty())
      Painter.fillRect(PageRectToPixels(I, FSelection).translated(Page.topLeft()), QColor(51, 153, 255, 70));
  }
  // Only the pages in view keep their images.
  for (auto Entry = FRendered.begin(); Entry != FRendered.end();)
    Entry = std::find(Shown.begin(), Shown.end(), Entry->first) == Shown.end() ? FRendered.erase(Entry) : ++Entry;
}

void TPDFViewer::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  const int Page = CurrentPage();
  Relayout();
  if (FZoomMode != TZoomMode::zmPercent) ScrollToPage(Page);
}

void TPDFViewer::scrollContentsBy(int, int) {
  viewport()->update();
  emit StateChanged();
}

void TPDFViewer::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !FDocument) return;
  FDragging = true;
  FDragStart = Event->position().toPoint();
  FDragScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  if (FTool == TTool::tlHand) {
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  FSelectionPage = PageAt(FDragStart);
  FSelection = QRectF();
  viewport()->update();
}

void TPDFViewer::mouseMoveEvent(QMouseEvent* Event) {
  if (!FDragging) return;
  const QPoint At = Event->position().toPoint();
  if (FTool == TTool::tlHand) {
    const QPoint Moved = At - FDragStart;
    horizontalScrollBar()->setValue(FDragScroll.x() - Moved.x());
    verticalScrollBar()->setValue(FDragScroll.y() - Moved.y());
    return;
  }
  if (FSelectionPage < 0) return;
  // The start point stays where it was in the contents while a drag
  // scrolls nothing: the rectangle is taken in the page's own points.
  const QPoint Origin = PageRect(FSelectionPage).topLeft() + ContentsOffset();
  FSelection = QRectF(PixelsToPage(FSelectionPage, FDragStart - Origin), PixelsToPage(FSelectionPage, At - Origin))
                   .normalized();
  viewport()->update();
}

void TPDFViewer::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !FDragging) return;
  FDragging = false;
  if (FTool == TTool::tlHand) {
    viewport()->setCursor(Qt::OpenHandCursor);
    RememberView();
    emit StateChanged();
    return;
  }
  if (FSelectionPage < 0 || FSelection.isEmpty()) return;
  const Poppler::Page* Page = FDocument->Page(FSelectionPage);
  FSelectedText = Page ? Page->text(FSelection) : QString();
  if (!FSelectedText.isEmpty()) QGuiApplication::clipboard()->setText(FSelectedText);
}

}  // namespace vdb::app::reports
