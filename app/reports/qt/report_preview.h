// The print preview's component: the viewer (report_viewer.h) under the
// standard toolbar, a text-search toolbar and an accessory toolbar, as a
// previewer form (report_previewer_form.h) hosts it. The standard toolbar
// holds, in order:
//   Print, Export, E-mail | Auto search, Text search | Whole page,
//   Page width, 100 %, the zoom percentage | First, Prior, the page
//   number, Next, Last | Cancel, Close
// Print prints the report from its preview (TReport::PrintFromPreview);
// Export runs ehFilebutton_Click, which prints from the preview proposing
// a file device; E-mail and Auto search are always hidden (nothing here
// sends mail, and the layer has no search fields). The page number and the
// zoom percentage take effect on Enter; a number that is no page's, or no
// number, is refused and the edit shows the current page again. Cancel is
// enabled only while the viewer makes the pages, and the rest of the
// toolbar is disabled then. Text search shows the text-search toolbar: the
// text, Find next, Find prior and the hits. The accessory toolbar chooses
// the page display; the viewer's context menu does the same.
//
// A preview component is made through the plug-in registry, which makes
// the registered class (a subclass that adds items in CreateToolbarItems)
// or this standard one. Its keys come from its form (KeyDown); its status
// shows in the first panel of the form's status bar ("Page 3 of 12").
// User-interface thread only.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/reports/report_values.h"

class QActionGroup;
class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace vdb::app::reports {

class TReport;
class TReportScreenDevice;
class TReportViewer;

// A row of items (buttons, edits, separators) in order. BeginUpdate and
// EndUpdate hold the painting while items are added and moved.
class TReportToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit TReportToolbar(QWidget* Parent = nullptr);
  // Adds Item at the end, or at Index (from 0) of the items.
  void AddItem(QWidget* Item);
  void InsertItem(int Index, QWidget* Item);
  // A new button with Icon (or Caption when the icon is null) and Hint.
  QToolButton* AddButton(const QString& Name, const QIcon& Icon, const QString& Caption, const QString& Hint);
  QWidget* AddSeparator(const QString& Name = QString());
  // The items in order.
  std::vector<QWidget*> Items() const;
  int IndexOf(const QWidget* Item) const;
  // Moves Item to Index of the items.
  void MoveItem(QWidget* Item, int Index);
  void BeginUpdate();
  void EndUpdate();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Gives the row of items its own width, the toolbar's at least.
  void FitRow();
  QWidget* FRow;
  QHBoxLayout* FLayout;
  int FUpdates = 0;
};

// A status bar of panels of fixed widths, each a label; never a single
// panel.
class TReportStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit TReportStatusBar(QWidget* Parent = nullptr);
  QLabel* AddPanel(int Width);
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  QLabel* Panel(int Index) const { return FPanels.at(static_cast<std::size_t>(Index)); }
  bool SimplePanel() const { return false; }

 private:
  std::vector<QLabel*> FPanels;
};

class TReportPreview : public QWidget {
  Q_OBJECT

 public:
  explicit TReportPreview(QWidget* Parent = nullptr);

  // The toolbar's building: run once by the plug-in registry after
  // construction.
  void BuildToolbar();

  TReportViewer* Viewer() const { return FViewer; }
  TReportToolbar* Toolbar() const { return FToolbar; }
  TReportToolbar* TextSearchToolbar() const { return FTextSearchToolbar; }
  TReportToolbar* AccessoryToolbar() const { return FAccessoryToolbar; }

  QToolButton* PrintButton() const { return FPrintButton; }
  QToolButton* ExportButton() const { return FExportButton; }
  QToolButton* EmailButton() const { return FEmailButton; }
  QToolButton* AutoSearchButton() const { return FAutoSearchButton; }
  QToolButton* TextSearchButton() const { return FTextSearchButton; }
  QToolButton* WholePageButton() const { return FWholePageButton; }
  QToolButton* PageWidthButton() const { return FPageWidthButton; }
  QToolButton* Percent100Button() const { return FPercent100Button; }
  QLineEdit* ZoomPercentageEdit() const { return FZoomPercentageEdit; }
  QToolButton* FirstButton() const { return FFirstButton; }
  QToolButton* PriorButton() const { return FPriorButton; }
  QLineEdit* PageNoEdit() const { return FPageNoEdit; }
  QToolButton* NextButton() const { return FNextButton; }
  QToolButton* LastButton() const { return FLastButton; }
  QToolButton* CancelButton() const { return FCancelButton; }
  QToolButton* CloseButton() const { return FCloseButton; }
  QLineEdit* SearchEdit() const { return FSearchEdit; }
  QToolButton* FindNextButton() const { return FFindNextButton; }
  QToolButton* FindPriorButton() const { return FFindPriorButton; }
  QLabel* SearchHitsLabel() const { return FSearchHits; }
  // The accessory toolbar's button of that page display.
  QToolButton* PageDisplayButton(TPageDisplay Display) const;

  // Not owned; null for none.
  void SetStatusBar(TReportStatusBar* StatusBar);
  // Run by Close: the form closes.
  std::function<void()> OnClose;

  // Shows the pages of Report's run on Screen, from the first page.
  void BeforePreview(TReport* Report, TReportScreenDevice* Screen);
  virtual void LanguageChanged();
  virtual void KeyDown(int Key, Qt::KeyboardModifiers Shift);

 protected:
  // Adds the standard items; a subclass adds its own after them.
  virtual void CreateToolbarItems();
  // The export button's click.
  virtual void ehFilebutton_Click();

 private:
  void Connect(QToolButton* Button, std::function<void()> Click);
  void PageNoEntered();
  void ZoomPercentageEntered();
  void Search();
  void UpdateState();
  void ShowContextMenu(QPoint Point);

  TReportViewer* FViewer;
  TReportToolbar* FToolbar;
  TReportToolbar* FTextSearchToolbar;
  TReportToolbar* FAccessoryToolbar;
  TReportStatusBar* FStatusBar = nullptr;
  QActionGroup* FPageDisplays = nullptr;
  bool FBuilt = false;

  QToolButton* FPrintButton = nullptr;
  QToolButton* FExportButton = nullptr;
  QToolButton* FEmailButton = nullptr;
  QToolButton* FAutoSearchButton = nullptr;
  QToolButton* FTextSearchButton = nullptr;
  QToolButton* FWholePageButton = nullptr;
  QToolButton* FPageWidthButton = nullptr;
  QToolButton* FPercent100Button = nullptr;
  QLineEdit* FZoomPercentageEdit = nullptr;
  QToolButton* FFirstButton = nullptr;
  QToolButton* FPriorButton = nullptr;
  QLineEdit* FPageNoEdit = nullptr;
  QToolButton* FNextButton = nullptr;
  QToolButton* FLastButton = nullptr;
  QToolButton* FCancelButton = nullptr;
  QToolButton* FCloseButton = nullptr;
  QLineEdit* FSearchEdit = nullptr;
  QToolButton* FFindNextButton = nullptr;
  QToolButton* FFindPriorButton = nullptr;
  QLabel* FSearchHits = nullptr;
};

// The plug-in registry of preview components: makes a component over
// Parent, which owns it, with its toolbar built.
using TPreviewPluginClass = std::function<TReportPreview*(QWidget* Parent)>;

template <class P>
TPreviewPluginClass PreviewPluginClassOf() {
  return [](QWidget* Parent) -> TReportPreview* {
    auto* Preview = new P(Parent);
    Preview->BuildToolbar();
    return Preview;
  };
}

// Registering replaces the class in use; unregistering puts the standard
// component back.
void RegisterPreviewPlugin(TPreviewPluginClass PluginClass);
void UnregisterPreviewPlugin();
TReportPreview* CreatePreviewPlugin(QWidget* Parent);

}  // namespace vdb::app::reports
