// TfmPrintPreview: the window in which the application previews every
// report. On the previewer form (print_preview_base.h) it hides the
// preview's accessory toolbar, and keeps two things from one preview to
// the next:
//   - its placement, by the form storage "FormStorage" (not Active, never
//     restored minimised), restored when shown and saved when closed, in
//     section "fmPrintPreview" of the form kit's default placement file
//     (S + the program's file name + ".INI");
//   - the viewer's zoom and page display, in the report settings
//     (report_settings.h): applied when shown (zsPercentage zooms to the
//     stored percent, any other setting ignores it), copied back when
//     closed; they reach SettingsStore.ini when the settings are next
//     saved.
// Designed with the caption "fmPrintPreview", "Tahoma" at 11 pixels, a
// minimum size of 400 x 200; its help context is 11100 once shown.
//
// TPrintPreviewRegistration makes TReportPreview_Default the preview
// component and TfmPrintPreview the previewer form class of every report
// for its life, and takes both away after: the program holds one from its
// start to its end.
#pragma once

#include "app/reports/qt/print_preview_base.h"

namespace vdb::app::qwnkit {
class TqwnFormStorage;
}

namespace vdb::app::reports {

class TReportPreview_Default;

class TfmPrintPreview : public TfmBasePrintPreview {
  Q_OBJECT

 public:
  explicit TfmPrintPreview(TReport& Report, QWidget* Owner = nullptr);

  // The hosted preview, or null when the plug-in registry made another.
  TReportPreview_Default* GetPreview() const;
  QToolButton* GetReportImageButton() const;
  int HelpContext() const { return FHelpContext; }
  qwnkit::TqwnFormStorage& FormStorage() const { return *FFormStorage; }

 protected:
  void FormCreate() override;
  void FormShow() override;
  void done(int Result) override;

 private:
  void FormClose();
  qwnkit::TqwnFormStorage* FFormStorage = nullptr;
  int FHelpContext = 0;
};

void RegisterPrintPreviewForm();
void UnregisterPrintPreviewForm();

class TPrintPreviewRegistration {
 public:
  TPrintPreviewRegistration();
  ~TPrintPreviewRegistration();
  TPrintPreviewRegistration(const TPrintPreviewRegistration&) = delete;
  TPrintPreviewRegistration& operator=(const TPrintPreviewRegistration&) = delete;
};

}  // namespace vdb::app::reports
