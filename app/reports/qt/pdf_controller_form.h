// The PDF viewer window: a viewer (pdf_viewer.h) filling the client area
// under the toolbars "File" (open, close, print), "Find" (find, with the
// text to find), "Tools" (select tool, hand tool, select all), "Navigation"
// (the menus "Navigation", with the page and view moves, and "Rotate
// View") and "Zoom" (zoom out, zoom in and the menu "Zoom" with the zoom
// steps, actual size, whole page and fit width). The actions act on the
// viewer that fills the client area.
//
// Print sends the document through the printer service to PrinterName
// (empty: the default printer) with the window's print set-up
// (GetComponentPrinter): A4, margins 12.7 mm, header and footer 6.35 mm,
// each page turned to the paper's orientation that suits it and scaled to
// fit. The window's placement is kept in "formstate.ini", section
// "FormPDFController".
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "app/reports/qt/pdf_printing.h"
#include "app/reports/qt/pdf_viewer.h"
#include "platform/ui/qt/qt_form.h"

class QAction;
class QLineEdit;
class QToolBar;

namespace vdb::app::reports {

enum class TPDFViewerAction {
  vaFind, vaSelectTool, vaHandTool, vaSelectAll,
  vaFirstPage, vaPrevPage, vaNextPage, vaLastPage, vaPrevView, vaNextView,
  vaRotateClockwise, vaRotateCounterclockwise,
  vaZoomOut, vaZoomIn,
  vaZoom10, vaZoom25, vaZoom50, vaZoom75, vaZoom100, vaZoom125, vaZoom150, vaZoom200, vaZoom400, vaZoom500,
  vaActualSize, vaWholePage, vaFitWidth,
  vaOpen, vaClose, vaPrint
};

class TFormPDFController : public platform::ui::TForm {
  Q_OBJECT

 public:
  explicit TFormPDFController(QWidget* Owner = nullptr);
  ~TFormPDFController() override;

  // The designed viewer.
  TPDFViewer* dxPDFViewer1;
  // The text to find.
  QLineEdit* edFind;
  // The printer of Print; empty for the default printer.
  String PrinterName;

  // A new viewer owned and parented by the window; with AClientAlign it
  // fills the client area in place of the one there, and the actions act
  // on it.
  TPDFViewer* AddViewer(bool AClientAlign);
  TPDFViewer* ActiveViewer() const { return FActive; }
  const TPDFPrintSetup& GetComponentPrinter() const { return dxComponentPrinter1; }
  QAction* Action(TPDFViewerAction Which) const { return FActions.at(Which); }
  QToolBar* ToolBar(const QString& Title) const;

  void RestoreFormState();
  void SaveFormState();

 private:
  void MakeActions();
  void MakeToolBars();
  void UpdateActions();
  void OpenClick();
  void PrintClick();
  void FindClick();
  QAction* Add(TPDFViewerAction Which, const QString& Caption, std::function<void()> Handler,
               const QKeySequence& Shortcut = QKeySequence());
  std::map<TPDFViewerAction, QAction*> FActions;
  std::vector<QToolBar*> FToolBars;
  TPDFViewer* FActive;
  class QVBoxLayout* FLayout;
  // The print set-up of Print: the window's component printer.
  TPDFPrintSetup dxComponentPrinter1;
};

}  // namespace vdb::app::reports
