// The report layer's previewer form: the window of a run to the screen
// (TReportPreviewForm, report_presenters.h), as a form of the platform
// (platform/ui/qt/qt_form.h). The registered previewer form class makes it
// for the report (PreviewerFormClassOf), and its language is set at once
// (LanguageChanged, also whenever the application's language changes);
// the report's preview-form-created handler runs next. Once the pages are
// made, ShowPreview gives them to Init and shows the form modally until it
// closes; each time it is shown, Activate runs after the form's own show
// handling.
//
// The layer's numbered texts are English only (ReportPackText).
// User-interface thread only.
#pragma once

#include <memory>

#include "app/reports/report_presenters.h"
#include "platform/host_string.h"
#include "platform/ui/qt/qt_form.h"

namespace vdb::app::reports {

using platform::String;

class TReport;
class TReportScreenDevice;
class TReportViewer;

// The report layer's text of that number: 23 is the caption "Print
// Preview"; empty for a number the layer has no text for.
String ReportPackText(int Number);
inline constexpr int PrintPreviewCaptionText = 23;

class TReportPreviewerForm : public platform::ui::TForm, public TReportPreviewForm {
  Q_OBJECT

 public:
  explicit TReportPreviewerForm(TReport& Report, QWidget* Owner = nullptr);

  TReport& Report() const { return FReport; }
  // The device whose pages are shown; null before ShowPreview.
  TReportScreenDevice* ScreenDevice() const { return FScreen; }
  // Whether the caption shows the report's document name.
  bool ShowDocumentName() const { return FShowDocumentName; }
  void SetShowDocumentName(bool Value) { FShowDocumentName = Value; }

  // EReportError for a device that is no screen device.
  void ShowPreview(TReportDevice& Screen) override;

  virtual void LanguageChanged() {}
  virtual TReportViewer* GetViewer() const = 0;

 protected:
  // Prepares the form for the pages of ScreenDevice.
  virtual void Init() {}
  virtual void Activate() {}
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  TReport& FReport;
  TReportScreenDevice* FScreen = nullptr;
  bool FShowDocumentName = false;
};

// The previewer form class of form F, made by F's constructor from the
// report.
template <class F>
TPreviewFormClass PreviewerFormClassOf() {
  return [](TReport& Report) -> std::unique_ptr<TReportPreviewForm> {
    auto Form = std::make_unique<F>(Report);
    Form->LanguageChanged();
    return Form;
  };
}

}  // namespace vdb::app::reports
