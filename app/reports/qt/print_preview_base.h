// TfmBasePrintPreview: the application's previewer form. It hosts the
// preview component that the plug-in registry makes (report_preview.h)
// above a status bar of one panel, 275 pixels wide, in which the preview
// shows its status; the preview's Close closes the form. Designed with the
// caption "Print Preview", a client area of 539 x 317, centred on the
// screen.
//
// Its language sets the caption to the layer's text 23 ("Print Preview");
// when the form is set to show the document name, each showing sets the
// caption to the report's document name. Keys go to the preview, mouse
// presses on the form itself do nothing. The read-only item properties
// give the preview's items; OutlineViewer and Splitter give none, since
// the layer has no outline. A close asked for while the viewer makes the
// pages cancels them and leaves the form open. The report frees the form
// once it is closed (report.h).
#pragma once

#include "app/reports/qt/report_previewer_form.h"

class QLineEdit;
class QToolButton;

namespace vdb::app::reports {

class TReportPreview;
class TReportStatusBar;
class TReportToolbar;

class TfmBasePrintPreview : public TReportPreviewerForm {
  Q_OBJECT

 public:
  explicit TfmBasePrintPreview(TReport& Report, QWidget* Owner = nullptr);

  TReportStatusBar* StatusBar() const { return FStatusBar; }
  TReportPreview* Preview() const { return FPreview; }

  QToolButton* AutoSearchButton() const;
  QToolButton* CancelButton() const;
  QToolButton* FirstButton() const;
  QToolButton* LastButton() const;
  QToolButton* NextButton() const;
  QToolButton* EmailButton() const;
  QWidget* OutlineViewer() const { return nullptr; }
  QLineEdit* PageNoEdit() const;
  QToolButton* PageWidthButton() const;
  QToolButton* Percent100Button() const;
  QToolButton* PrintButton() const;
  QToolButton* PriorButton() const;
  QWidget* Splitter() const { return nullptr; }
  TReportToolbar* TextSearchToolbar() const;
  QToolButton* TextSearchButton() const;
  TReportToolbar* Toolbar() const;
  QToolButton* WholePageButton() const;
  QLineEdit* ZoomPercentageEdit() const;

  void LanguageChanged() override;
  TReportViewer* GetViewer() const override;

 protected:
  // Makes the status bar and the preview; runs once, later calls change
  // nothing.
  virtual void FormCreate();
  void Init() override;
  void Activate() override;
  void done(int Result) override;
  // The keys go to the preview; a mouse press on the form does nothing.
  virtual void FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
  virtual void FormMouseDown() {}
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  TReportStatusBar* FStatusBar = nullptr;
  TReportPreview* FPreview = nullptr;
};

}  // namespace vdb::app::reports
