// The PDF viewer: the pages of one document (pdf_document.h) one below the
// other on a grey ground, each drawn by Poppler at the zoom and turned by
// the view's rotation. Only what is in view is rendered, and only the part
// of a page that shows (with a margin of a screen around it, so that small
// scrolls draw nothing anew).
//
// The zoom is a percentage (100 % shows a page at its size on a screen of
// the widget's dots per inch) or one of two modes that follow the window:
// the whole current page, or the width of the widest page. A view history
// records each move to a page and each change of zoom, for the previous
// and next view. Two tools work with the mouse: the select tool copies the
// text inside a dragged rectangle to the clipboard, the hand tool drags the
// pages. Find searches every page through Poppler (case ignored),
// highlights every hit and moves to each in turn.
//
// A file is shown only when it opens as a PDF file from outside may:
// otherwise "Unable to open the PDF file <%s>." goes to an error box and
// nothing is shown.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QRectF>
#include <map>
#include <memory>
#include <vector>

#include "app/reports/qt/pdf_document.h"

namespace vdb::app::reports {

class TPDFViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class TZoomMode { zmPercent, zmWholePage, zmFitWidth };
  enum class TTool { tlSelect, tlHand };

  // The zoom steps of the zoom menu, in percent, ascending.
  static const std::vector<int>& ZoomSteps();

  explicit TPDFViewer(QWidget* Parent = nullptr);
  ~TPDFViewer() override;

  // Shows the file from its first page; false (and the error box) when it
  // is refused, with no document shown.
  bool LoadFromFile(const String& FileName);
  void CloseDocument();
  TPDFDocument* Document() const { return FDocument.get(); }
  int PageCount() const;

  // The page at the upper third of the view, from 0; -1 without document.
  int CurrentPage() const;
  void GoToPage(int Index);
  void GoToFirstPage() { GoToPage(0); }
  void GoToPrevPage() { GoToPage(CurrentPage() - 1); }
  void GoToNextPage() { GoToPage(CurrentPage() + 1); }
  void GoToLastPage() { GoToPage(PageCount() - 1); }

  bool CanGoToPrevView() const { return FViewIndex > 0; }
  bool CanGoToNextView() const { return FViewIndex + 1 < FViews.size(); }
  void GoToPrevView();
  void GoToNextView();

  // 0, 90, 180 or 270 degrees clockwise.
  int Rotation() const { return FRotation; }
  void RotateClockwise() { SetRotation(FRotation + 90); }
  void RotateCounterclockwise() { SetRotation(FRotation + 270); }

  // The zoom in percent, also under a mode that follows the window.
  double ZoomPercent() const { return FZoom * 100; }
  TZoomMode ZoomMode() const { return FZoomMode; }
  // 10 to 500 percent; the mode becomes zmPercent.
  void SetZoomPercent(double Percent);
  void SetZoomMode(TZoomMode Mode);
  // The next zoom step above (below) the zoom.
  void ZoomIn();
  void ZoomOut();

  TTool Tool() const { return FTool; }
  void SetTool(TTool Value);

  // Finds every hit of Text and moves to the first at or after the current
  // page; the number of hits.
  int Find(const QString& Text);
  // Moves to the next hit (the first after the last).
  void FindNext();
  int HitCount() const;
  const QString& FindText() const { return FFindText; }

  // The current page's text, on the clipboard.
  void SelectAll();
  const QString& SelectedText() const { return FSelectedText; }

  // Page images rendered since the document was loaded.
  int RenderCount() const { return FRenderCount; }
  // Where page Index lies in the contents, in pixels.
  QRect PageRect(int Index) const;
  // Where page Index shows in the viewport, in its pixels.
  QRect ShownPageRect(int Index) const;

 signals:
  // The document, the page, the zoom, the rotation, the tool or the view
  // history changed.
  void StateChanged();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  struct TView {
    int Page;
    TZoomMode Mode;
    double Zoom;
  };
  // A rendered part of a page: its rectangle in the page's pixels.
  struct TRendered {
    double Zoom = 0;
    int Rotation = 0;
    QRect Part;
    QImage Image;
  };

  void SetRotation(int Degrees);
  void Relayout();
  void UpdateScrollBars();
  double FittedZoom() const;
  double PixelsPerPoint(double Zoom) const;
  QSize PagePixels(int Index, double Zoom) const;
  // A point of a page in points (unrotated) to the page's pixels, and back.
  QPointF PageToPixels(int Index, QPointF Point) const;
  QPointF PixelsToPage(int Index, QPointF Pixel) const;
  QRectF PageRectToPixels(int Index, const QRectF& Rect) const;
  // The page under a point of the viewport, or -1.
  int PageAt(QPoint Viewport) const;
  QPoint ContentsOffset() const;
  const QImage& Rendered(int Index, const QRect& Visible);
  void ShowView(const TView& View);
  // The page's top at the view's top, its middle in the view's middle.
  void ScrollToPage(int Index);
  void RememberView();
  void ShowHit(int Hit);

  std::unique_ptr<TPDFDocument> FDocument;
  std::vector<QSizeF> FPageSizes;  // in points, unrotated
  std::vector<int> FPageTops;      // in pixels, at the zoom
  int FContentsWidth = 0;
  int FContentsHeight = 0;
  double FZoom = 1;
  TZoomMode FZoomMode = TZoomMode::zmPercent;
  int FRotation = 0;
  TTool FTool = TTool::tlSelect;
  std::vector<TView> FViews;
  std::size_t FViewIndex = 0;
  std::map<int, TRendered> FRendered;
  int FRenderCount = 0;
  QString FFindText;
  // Hits by page, in points; the hit shown as (page, index).
  std::vector<QList<QRectF>> FHits;
  int FHitPage = -1;
  int FHitIndex = -1;
  // The mouse: where a drag began, and the selection in progress.
  QPoint FDragStart;
  QPoint FDragScroll;
  bool FDragging = false;
  int FSelectionPage = -1;
  QRectF FSelection;  // in the page's points
  QString FSelectedText;
};

}  // namespace vdb::app::reports
