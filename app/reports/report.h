// A report: its bands and their objects, its page set-up, the names under
// which it prints (title, document name, printer, export file name), its
// event handlers, and its runs.
//
// A run makes the pages once (report_paginator.h) and gives them to one
// device. Print shows the print dialog first (when ShowPrintDialog), then
// prints to the chosen device; PrintToDevice does the same without the
// dialog; RunJob runs a job on a device the caller made. The handlers run
// in this order:
//   print dialog created and closed (Print only; a dialog closed without
//   confirmation ends the run there),
//   preview form created (screen only),
//   screen, printer or file device created (the device is configured from
//   the dialog first, so a handler may change it),
//   job start (the report's, then the device's),
//   start page and end page for each page as it is made,
//   after print, once every page reached the device,
//   job end (the device's, then the report's),
//   preview form closed (screen only).
// When anything fails after the device started its job, the device aborts
// it and the exception reaches the caller; after print and job end do not
// run.
//
// A run to the screen makes its preview form (report_presenters.h) before
// the preview-form-created handler, which finds it in PreviewForm; the form
// shows the pages once they are made, and is freed after the
// preview-form-closed handler. While it shows them, PrintFromPreview prints
// the report to another device; a second run to the screen is refused
// (EReportError), since the preview shows the screen device of the first.
//
// The screen device of the last run to the screen stays with the report
// (ScreenDevice), for the preview and its hit-test. Reset drops the pages
// of the last run; a preview regenerates them by running the report to
// its screen device again. User-interface thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/reports/report_band.h"
#include "app/reports/report_device.h"
#include "app/reports/report_presenters.h"
#include "app/reports/report_print_dialog.h"

namespace vdb::app::reports {

class TReportTextMetrics;

struct TReportEvents {
  std::function<void(TReportPrintDialog&)> OnPrintDialogCreate;
  std::function<void(TReportPrintDialog&)> OnPrintDialogClose;
  std::function<void()> OnPreviewFormCreate;
  std::function<void()> OnPreviewFormClose;
  std::function<void(TReportDevice&)> OnScreenDeviceCreate;
  std::function<void(TReportDevice&)> OnPrinterDeviceCreate;
  std::function<void(TReportDevice&)> OnFileDeviceCreate;
  std::function<void(TReportDevice&)> OnStartJob;
  std::function<void(int PageNo)> OnStartPage;
  std::function<void(int PageNo)> OnEndPage;
  std::function<void()> AfterPrint;
  std::function<void(TReportDevice&)> OnEndJob;
};

// An entry of the report's list of sub-reports: "<Name>: <Caption>".
struct TSubReportEntry {
  String Text;
  TReportSubReport* SubReport = nullptr;
};

class TReport {
 public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  String Title;
  String DocumentName;
  // Empty for the default printer.
  String PrinterName;
  // The file name the print dialog proposes for a file device.
  String ExportFileName;
  // The device the print dialog proposes, and PrintToDevice's default.
  String DeviceType = u"Screen";
  bool ShowPrintDialog = true;
  TReportPageSetup PageSetup;
  TReportEvents Events;
  // The metrics of the layout; null for the process's.
  TReportTextMetrics* TextMetrics = nullptr;
  // The dialog's presenter for this report; empty for the process's.
  TPrintDialogPresenter PrintDialogPresenter;

  // The band of that kind, made on first use.
  TReportBand& AddBand(TReportBandKind Kind);
  // The band of that kind, or null when the report has none.
  TReportBand* Band(TReportBandKind Kind) const { return FBands[static_cast<std::size_t>(Kind)].get(); }

  // The object of that name in any band or container, or null.
  TReportObject* FindUserObject(const String& Name) const;
  // Calls Visit for every object of every band, in band order.
  void ForEachObject(const std::function<void(TReportObject&)>& Visit) const;
  std::vector<TSubReportEntry> SubReports() const;
  // The sub-report of the entry of that text, or null.
  TReportSubReport* FindSubReport(const String& EntryText) const;

  void Print();
  // The print dialog of a report shown in its preview: every device but
  // the screen, proposing the first of the Proposed kind.
  void PrintFromPreview(TReportDeviceKind Proposed = TReportDeviceKind::dkPrinter);
  void PrintToDevice(const String& DeviceType);
  void RunJob(TReportDevice& Device);

  // The pages of the last run (empty after Reset).
  const std::vector<TReportPage>& Pages() const { return FPages; }
  void Reset() { FPages.clear(); }
  TReportDevice* ScreenDevice() const { return FScreenDevice.get(); }
  // The preview form of the run to the screen under way, or null.
  TReportPreviewForm* PreviewForm() const { return FPreviewForm.get(); }

 private:
  void PrintThroughDialog(TReportPrintDialog& Dialog);
  void PrintWith(const TReportPrintDialog& Settings);
  std::array<std::unique_ptr<TReportBand>, ReportBandKindCount> FBands;
  std::vector<TReportPage> FPages;
  std::unique_ptr<TReportDevice> FScreenDevice;
  std::unique_ptr<TReportPreviewForm> FPreviewForm;
};

}  // namespace vdb::app::reports
