#include "app/reports/report.h"

#include "app/reports/report_errors.h"
#include "app/reports/report_paginator.h"
#include "app/reports/report_text_metrics.h"
#include "platform/collection.h"
#include "platform/ui/printer_service.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

void Fire(const std::function<void(TReportDevice&)>& Handler, TReportDevice& Device) {
  if (Handler) Handler(Device);
}

}  // namespace

TReport::TReport() = default;
TReport::~TReport() = default;

TReportBand& TReport::AddBand(TReportBandKind Kind) {
  auto& Band = FBands[static_cast<std::size_t>(Kind)];
  if (!Band) Band = std::make_unique<TReportBand>(Kind);
  return *Band;
}

TReportObject* TReport::FindUserObject(const String& Name) const {
  for (const auto& Band : FBands)
    if (Band)
      if (TReportObject* Object = Band->Objects.Find(Name)) return Object;
  return nullptr;
}

void TReport::ForEachObject(const std::function<void(TReportObject&)>& Visit) const {
  for (const auto& Band : FBands)
    if (Band) Band->Objects.ForEach(Visit);
}

std::vector<TSubReportEntry> TReport::SubReports() const {
  std::vector<TSubReportEntry> Entries;
  ForEachObject([&](TReportObject& Object) {
    if (Object.Kind() != TReportObjectKind::okSubReport) return;
    auto& SubReport = static_cast<TReportSubReport&>(Object);
    Entries.push_back({SubReport.Name() + u": " + SubReport.Caption, &SubReport});
  });
  return Entries;
}

TReportSubReport* TReport::FindSubReport(const String& EntryText) const {
  for (const TSubReportEntry& Entry : SubReports())
    if (platform::SameText(Entry.Text, EntryText)) return Entry.SubReport;
  return nullptr;
}

void TReport::Print() {
  TReportPrintDialog Dialog;
  for (const TReportDeviceClass& Class : ReportDevices().Classes())
    Dialog.DeviceTypes.push_back({Class.DeviceType, Class.Description, Class.Kind, Class.Extension});
  Dialog.DefaultDeviceType = Dialog.DeviceType = DeviceType;
  PrintThroughDialog(Dialog);
}

void TReport::PrintFromPreview(TReportDeviceKind Proposed) {
  TReportPrintDialog Dialog;
  for (const TReportDeviceClass& Class : ReportDevices().Classes()) {
    if (Class.Kind == TReportDeviceKind::dkScreen) continue;
    Dialog.DeviceTypes.push_back({Class.DeviceType, Class.Description, Class.Kind, Class.Extension});
    if (Class.Kind == Proposed && Dialog.DeviceType.empty())
      Dialog.DefaultDeviceType = Dialog.DeviceType = Class.DeviceType;
  }
  PrintThroughDialog(Dialog);
}

void TReport::PrintThroughDialog(TReportPrintDialog& Dialog) {
  if (platform::ui::TPrinterService* Printers = platform::ui::UIServices().Printers)
    Dialog.Printers = Printers->PrinterNames();
  Dialog.FileName = ExportFileName;
  Dialog.PrinterName = PrinterName;
  if (ShowPrintDialog) {
    if (Events.OnPrintDialogCreate) Events.OnPrintDialogCreate(Dialog);
    const TPrintDialogPresenter& Presenter =
        PrintDialogPresenter ? PrintDialogPresenter : reports::PrintDialogPresenter();
    if (Presenter)
      Presenter(Dialog);
    else
      Dialog.ModalResult = TModalResult::mrOK;
    if (Events.OnPrintDialogClose) Events.OnPrintDialogClose(Dialog);
    if (!Dialog.Confirmed()) return;
  }
  PrintWith(Dialog);
}

void TReport::PrintToDevice(const String& Type) {
  TReportPrintDialog Settings;
  Settings.DeviceType = Type;
  Settings.FileName = ExportFileName;
  Settings.PrinterName = PrinterName;
  PrintWith(Settings);
}

void TReport::PrintWith(const TReportPrintDialog& Settings) {
  std::unique_ptr<TReportDevice> Device = ReportDevices().CreateDevice(
      Settings.DeviceType.empty() ? Settings.DefaultDeviceType : Settings.DeviceType);
  Device->FileName = Settings.FileName;
  Device->OpenFile = Settings.OpenFile;
  Device->PrinterName = Settings.PrinterName;
  const bool Screen = Device->Kind() == TReportDeviceKind::dkScreen;
  if (Screen) {
    if (FPreviewForm) throw EReportError(u"The report is already shown in its preview.");
    if (const TPreviewFormClass& FormClass = reports::PreviewFormClass()) FPreviewForm = FormClass(*this);
    try {
      if (Events.OnPreviewFormCreate) Events.OnPreviewFormCreate();
    } catch (...) {
      FPreviewForm.reset();
      throw;
    }
  }
  // The preview form, once made, closes and goes however the run ends; a
  // failure of the run is the one reported.
  const auto ClosePreview = [this] {
    try {
      if (Events.OnPreviewFormClose) Events.OnPreviewFormClose();
    } catch (...) {
      FPreviewForm.reset();
      throw;
    }
    FPreviewForm.reset();
  };
  try {
    switch (Device->Kind()) {
      case TReportDeviceKind::dkScreen:
        Fire(Events.OnScreenDeviceCreate, *Device);
        break;
      case TReportDeviceKind::dkPrinter:
        Fire(Events.OnPrinterDeviceCreate, *Device);
        break;
      case TReportDeviceKind::dkFile:
        Fire(Events.OnFileDeviceCreate, *Device);
        break;
    }
    RunJob(*Device);
    if (Screen) {
      FScreenDevice = std::move(Device);
      if (FPreviewForm) FPreviewForm->ShowPreview(*FScreenDevice);
    }
  } catch (...) {
    if (Screen) try {
        ClosePreview();
      } catch (...) {
      }
    throw;
  }
  if (Screen) ClosePreview();
}

void TReport::RunJob(TReportDevice& Device) {
  TReportTextMetrics* Metrics = TextMetrics ? TextMetrics : ReportTextMetrics();
  if (!Metrics) throw EReportError(u"No text metrics are installed for the layout of reports.");
  FPages.clear();
  Device.StartJob(*this);
  try {
    Fire(Events.OnStartJob, Device);
    Fire(Device.OnStartJob, Device);
    FPages = PaginateReport(*this, *Metrics);
    for (const TReportPage& Page : FPages) Device.PrintPage(Page);
    if (Events.AfterPrint) Events.AfterPrint();
    Device.EndJob();
  } catch (...) {
    Device.AbortJob();
    throw;
  }
  Fire(Device.OnEndJob, Device);
  Fire(Events.OnEndJob, Device);
}

}  // namespace vdb::app::reports
