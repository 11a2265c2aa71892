// Sets up the report layer's Qt side for the process: registers the
// screen ("Screen"), printer ("Printer") and PDF file ("PDF") devices and
// installs the Qt text metrics for the layout. The print dialog's
// presenter is installed apart (ShowReportPrintDialog in
// report_print_dialog_form.h), so that a process without windows never
// opens one. Call once a QGuiApplication exists; user-interface thread.
#pragma once

namespace vdb::app::reports {

void RegisterQtReportDevices();

}  // namespace vdb::app::reports
