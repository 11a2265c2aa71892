// The windows a report run shows, as the process's presenters: the print
// dialog (report_print_dialog.h) before a run, and the preview of the
// screen device's pages after a run to the screen. The Qt side or the
// application installs them; a test installs scripts. An empty presenter
// shows nothing: the dialog counts as confirmed as filled, and the pages
// stay with the report (TReport::ScreenDevice).
#pragma once

#include <functional>

namespace vdb::app::reports {

class TReport;
class TReportDevice;
class TReportPrintDialog;

using TPrintDialogPresenter = std::function<void(TReportPrintDialog&)>;
using TPreviewPresenter = std::function<void(TReport&, TReportDevice& Screen)>;

// The process's presenters; each setter gives the previous one.
const TPrintDialogPresenter& PrintDialogPresenter();
TPrintDialogPresenter SetPrintDialogPresenter(TPrintDialogPresenter Presenter);
const TPreviewPresenter& PreviewPresenter();
TPreviewPresenter SetPreviewPresenter(TPreviewPresenter Presenter);

}  // namespace vdb::app::reports
