// The print preview's viewer: the pages of a screen device
// (report_screen_device.h) in a scrolling area, as one page, two pages side
// by side, or every page one below the other, singly or in pairs
// (TPageDisplay), zoomed to the whole page, the page's width, its size or
// a percentage of it (TZoomSetting). Side by side, pages pair as 1 and 2,
// 3 and 4 ...; the zoom to the whole page or to its width fits the row of
// pages into the area, and follows the area when it is resized.
//
// Pages are painted lazily: a page is drawn into an image at the present
// zoom the first time it shows, and the images of the pages in view and a
// few more are kept for scrolling back; a change of zoom drops them all.
// The current page is the page shown (the first of its pair); in the
// continuous displays, the page at the top of the area, and going to a
// page scrolls it there.
//
// A text search finds every occurrence of a text, without regard to case,
// in the texts of the pages' text commands (rich text by its plain text),
// in page order. The hits are highlighted, the current one more strongly,
// and going to a hit shows its page.
//
// RegeneratePages makes the pages anew from the report: while it runs the
// viewer is Busy, lets window messages through after each page is made, and
// Cancel ends the run with the pages shown before. The mouse's movement
// over the area is offered through OnMouseMove, with the point in the paint
// box (the area's viewport); FindDrawCommandAt gives the draw command
// there. User-interface thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <vector>

#include "app/reports/report_page.h"
#include "app/reports/report_values.h"

namespace vdb::app::reports {

class TReport;
class TReportScreenDevice;

struct TReportSearchHit {
  // The page (from 0) and the text command of the page's list.
  int PageIndex = 0;
  int CommandIndex = 0;
  // The occurrence within the command's text.
  int Start = 0;
  int Length = 0;
};

class TReportViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int MinZoom = 10;
  static constexpr int MaxZoom = 800;
  // Pixels around the pages and between them.
  static constexpr int PageGap = 12;

  explicit TReportViewer(QWidget* Parent = nullptr);
  ~TReportViewer() override;

  // The report whose pages are shown, and its screen device; null for
  // none. Both outlive their use here. Setting them shows the first page.
  void SetPages(TReport* Report, TReportScreenDevice* Screen);
  TReport* Report() const { return FReport; }
  TReportScreenDevice* ScreenDevice() const { return FScreen; }

  TPageDisplay PageDisplay() const { return FPageDisplay; }
  void SetPageDisplay(TPageDisplay Value);
  TZoomSetting ZoomSetting() const { return FZoomSetting; }
  // zsPercentage keeps the zoom shown now.
  void SetZoomSetting(TZoomSetting Value);
  // The zoom shown now, in percent of the page's size, whatever the setting
  // made it.
  int ZoomPercentage() const;
  // The zoom setting becomes zsPercentage, at Value kept within MinZoom
  // and MaxZoom.
  void SetZoomPercentage(int Value);

  int PageCount() const;
  // The current page, from 1; 0 without pages.
  int AbsolutePageNo() const { return PageCount() > 0 ? FPageIndex + 1 : 0; }
  // False, and nothing changes, for a number that is no page's.
  bool GotoPage(int PageNo);
  void FirstPage();
  void PriorPage();
  void NextPage();
  void LastPage();

  void RegeneratePages();
  bool Busy() const { return FBusy; }
  void Cancel();

  // Searches the pages for Text (nothing for an empty text), makes the
  // first hit the current one and shows it; the number of hits.
  int SearchText(const String& Text);
  const std::vector<TReportSearchHit>& SearchHits() const { return FHits; }
  // The current hit (from 0), or -1.
  int CurrentHit() const { return FCurrentHit; }
  // The next or prior hit, round from the last to the first and back;
  // false without hits.
  bool FindNext();
  bool FindPrior();
  void ClearSearch();

  // Page up and down, home and end page through the report, plus and minus
  // zoom in and out by 10 percent; false for any other key.
  bool KeyDown(int Key, Qt::KeyboardModifiers Shift);

  QWidget* PaintBox() const { return viewport(); }
  // The draw command under Point of the paint box, or null.
  const TDrawCommand* FindDrawCommandAt(QPoint Point) const;

  // The pages (from 0) that show in the area now.
  std::vector<int> VisiblePages() const;
  // The pages drawn into images since the pages or the zoom last changed,
  // and the images kept now.
  int PagesDrawn() const { return FPagesDrawn; }
  int PagesKept() const { return static_cast<int>(FKept.size()); }

  std::function<void(TReportViewer& Sender, QPoint Point)> OnMouseMove;
  // After the page, the zoom, the page display, the pages, the search or
  // the busy state changed.
  std::function<void(TReportViewer& Sender)> OnStateChange;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // The columns of a row: 2 for the side-by-side displays.
  int Columns() const;
  bool Continuous() const;
  // The pages of the row of the current page, or every page when
  // continuous.
  std::pair<int, int> LaidOutPages() const;
  // Works out the zoom of the setting, lays the pages out and sets the
  // scroll bars; drops the images when the zoom changed.
  void Relayout();
  double FittedZoom() const;
  // The page's rectangle in the area's coordinates, or an empty one for a
  // page not laid out.
  QRect PageRect(int Index) const;
  void ShowPage(int Index);
  const QImage& PageImage(int Index);
  void DropImages();
  void Changed();
  QRectF HitRect(const TReportSearchHit& Hit) const;

  TReport* FReport = nullptr;
  TReportScreenDevice* FScreen = nullptr;
  TPageDisplay FPageDisplay = TPageDisplay::pdSingle;
  TZoomSetting FZoomSetting = TZoomSetting::zsWholePage;
  // The zoom shown, and the one asked for by zsPercentage.
  double FZoom = 100;
  double FPercentage = 100;
  int FPageIndex = 0;
  // Each laid-out page's rectangle in content coordinates, and the size
  // of the content.
  std::vector<QRect> FLayout;
  QSize FContentSize;
  // Kept images, the most recently shown last.
  std::vector<std::pair<int, QImage>> FKept;
  int FPagesDrawn = 0;
  std::vector<TReportSearchHit> FHits;
  int FCurrentHit = -1;
  bool FBusy = false;
  bool FCancelled = false;
  bool FInLayout = false;
};

}  // namespace vdb::app::reports
