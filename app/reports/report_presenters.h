// The windows a report run shows, as the process's: the print dialog
// (report_print_dialog.h) before a run, shown by a presenter, and the
// preview form of a run to the screen, made by the previewer form class.
// The Qt side or the application installs them; a test installs scripts.
// An empty presenter shows nothing: the dialog counts as confirmed as
// filled. With no previewer form class a run to the screen shows nothing,
// and the pages stay with the report (TReport::ScreenDevice).
#pragma once

#include <functional>
#include <memory>

namespace vdb::app::reports {

class TReport;
class TReportDevice;
class TReportPrintDialog;

using TPrintDialogPresenter = std::function<void(TReportPrintDialog&)>;

// The preview window of one run to the screen. The report makes it before
// the run (its preview-form-created handler may set it up through
// TReport::PreviewForm), shows it once the pages are made, and frees it
// after its preview-form-closed handler.
class TReportPreviewForm {
 public:
  virtual ~TReportPreviewForm() = default;
  // Shows the pages of Screen, the device the run printed to, and returns
  // once the window is closed.
  virtual void ShowPreview(TReportDevice& Screen) = 0;
};

// Makes the preview form of a run of Report.
using TPreviewFormClass = std::function<std::unique_ptr<TReportPreviewForm>(TReport& Report)>;

// The process's presenter and previewer form class; each setter gives the
// previous one.
const TPrintDialogPresenter& PrintDialogPresenter();
TPrintDialogPresenter SetPrintDialogPresenter(TPrintDialogPresenter Presenter);
const TPreviewFormClass& PreviewFormClass();
TPreviewFormClass SetPreviewFormClass(TPreviewFormClass FormClass);

}  // namespace vdb::app::reports
