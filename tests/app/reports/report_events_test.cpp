// A report's runs as its handlers and devices see them: the order of the
// events, the print dialog's model confirmed, cancelled or changed by its
// handlers, failures half-way, the device registry, and the report's
// objects and sub-reports by name.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/reports/report.h"
#include "app/reports/report_errors.h"
#include "report_test_support.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::HostToUtf8;
using vdb::platform::String;

class RecordingDevice : public TReportDevice {
 public:
  RecordingDevice(TReportDeviceKind Kind, std::vector<std::string>& Log, int FailAtPage)
      : TReportDevice(Kind), FLog(Log), FFailAtPage(FailAtPage) {}
  void StartJob(const TReport&) override { FLog.push_back("device start " + HostToUtf8(FileName)); }
  void PrintPage(const TReportPage& Page) override {
    if (Page.PageNo == FFailAtPage) throw std::runtime_error("device failed");
    FLog.push_back("device page " + std::to_string(Page.PageNo));
  }
  void EndJob() override { FLog.push_back("device end"); }
  void AbortJob() noexcept override { FLog.push_back("device abort"); }

 private:
  std::vector<std::string>& FLog;
  int FFailAtPage;
};

class ReportRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (auto [Type, Kind] : {std::pair{u"Recorder", TReportDeviceKind::dkFile},
                              std::pair{u"RecordScreen", TReportDeviceKind::dkScreen},
                              std::pair{u"RecordPrinter", TReportDeviceKind::dkPrinter}})
      ReportDevices().Register({Type, String(Type) + u" device", Kind, u".rec", [this, Kind = Kind] {
                                  return std::make_unique<RecordingDevice>(Kind, Log, FailAtPage);
                                }});
    Report.TextMetrics = &Metrics;
    Report.ExportFileName = u"proposed";
    auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
    Detail.Height = 100;
    Detail.DataSource = &Source;
    Detail.Objects.Add<TReportDataText>(u"dtRow").DataField = u"Row";
    TReportEvents& E = Report.Events;
    E.OnPrintDialogCreate = [this](TReportPrintDialog& D) {
      Log.push_back("dialog create " + HostToUtf8(D.DeviceType));
    };
    E.OnPrintDialogClose = [this](TReportPrintDialog&) { Log.push_back("dialog close"); };
    E.OnPreviewFormCreate = [this] { Log.push_back("preview create"); };
    E.OnPreviewFormClose = [this] { Log.push_back("preview close"); };
    E.OnScreenDeviceCreate = [this](TReportDevice&) { Log.push_back("screen device"); };
    E.OnPrinterDeviceCreate = [this](TReportDevice&) { Log.push_back("printer device"); };
    E.OnFileDeviceCreate = [this](TReportDevice& D) {
      Log.push_back("file device " + HostToUtf8(D.FileName) + (D.OpenFile ? " open" : ""));
      D.OnStartJob = [this](TReportDevice&) { Log.push_back("device's job start"); };
      D.OnEndJob = [this](TReportDevice&) { Log.push_back("device's job end"); };
    };
    E.OnStartJob = [this](TReportDevice&) { Log.push_back("job start"); };
    E.OnStartPage = [this](int PageNo) { Log.push_back("start page " + std::to_string(PageNo)); };
    E.OnEndPage = [this](int PageNo) { Log.push_back("end page " + std::to_string(PageNo)); };
    E.AfterPrint = [this] { Log.push_back("after print"); };
    E.OnEndJob = [this](TReportDevice&) { Log.push_back("job end"); };
  }
  void TearDown() override {
    for (const char16_t* Type : {u"Recorder", u"RecordScreen", u"RecordPrinter"})
      ReportDevices().Unregister(Type);
  }
  // A presenter that chooses Type and a file name and confirms.
  TPrintDialogPresenter Choose(const char16_t* Type) {
    return [this, Type](TReportPrintDialog& D) {
      Shown = D;
      Log.push_back("dialog shown");
      D.DeviceType = Type;
      D.FileName = u"chosen.rec";
      D.OpenFile = true;
      D.ModalResult = TModalResult::mrOK;
    };
  }

  std::vector<std::string> Log;
  int FailAtPage = 0;
  vdbtest::FixedTextMetrics Metrics;
  vdbtest::CountingSource Source{4};  // two pages of 100 mm bands
  TReport Report;
  TReportPrintDialog Shown;
};

TEST_F(ReportRunTest, APrintRunCallsItsHandlersInOrder) {
  Report.PrintDialogPresenter = Choose(u"Recorder");
  Report.Print();
  EXPECT_EQ(Log, (std::vector<std::string>{"dialog create Screen", "dialog shown", "dialog close",
                                           "file device chosen.rec open", "device start chosen.rec",
                                           "job start", "device's job start", "start page 1", "end page 1",
                                           "start page 2", "end page 2", "device page 1", "device page 2",
                                           "after print", "device end", "device's job end", "job end"}));
  EXPECT_EQ(Report.Pages().size(), 2u);
  // What the dialog offered.
  EXPECT_EQ(Shown.DefaultDeviceType, u"Screen");
  EXPECT_EQ(Shown.FileName, u"proposed");
  bool Offered = false;
  for (const TReportDeviceChoice& Choice : Shown.DeviceTypes)
    if (Choice.DeviceType == u"Recorder") {
      Offered = true;
      EXPECT_EQ(Choice.Description, u"Recorder device");
      EXPECT_EQ(Choice.Kind, TReportDeviceKind::dkFile);
    }
  EXPECT_TRUE(Offered);
}

TEST_F(ReportRunTest, ThePreviewFormOpensAroundAScreenRunAndClosesAfterAFailure) {
  Report.PrintToDevice(u"RecordScreen");
  EXPECT_EQ(Log, (std::vector<std::string>{"preview create", "screen device", "device start proposed",
                                           "job start", "start page 1", "end page 1", "start page 2",
                                           "end page 2", "device page 1", "device page 2", "after print",
                                           "device end", "job end", "preview close"}));
  EXPECT_NE(Report.ScreenDevice(), nullptr);
  Log.clear();
  FailAtPage = 1;
  EXPECT_THROW(Report.PrintToDevice(u"RecordScreen"), std::runtime_error);
  EXPECT_EQ(Log.back(), "preview close");
  EXPECT_EQ(Log[Log.size() - 2], "device abort");
}

// A preview form that logs its life and runs Shown while it shows the
// pages.
class LoggingPreviewForm : public TReportPreviewForm {
 public:
  LoggingPreviewForm(std::vector<std::string>& Log, std::function<void()> Shown) : FLog(Log), FShown(Shown) {
    FLog.push_back("form made");
  }
  ~LoggingPreviewForm() override { FLog.push_back("form freed"); }
  void ShowPreview(TReportDevice& Screen) override {
    FLog.push_back(Screen.Kind() == TReportDeviceKind::dkScreen ? "form shows" : "form shows no screen");
    if (FShown) FShown();
  }

 private:
  std::vector<std::string>& FLog;
  std::function<void()> FShown;
};

class PreviewFormTest : public ReportRunTest {
 public:
  void SetUp() override {
    ReportRunTest::SetUp();
    Previous =
        SetPreviewFormClass([this](TReport&) { return std::make_unique<LoggingPreviewForm>(Log, Shown); });
    // The handlers see the form while it lives.
    Report.Events.OnPreviewFormCreate = [this] {
      Log.push_back(Report.PreviewForm() ? "preview create" : "none");
    };
    Report.Events.OnPreviewFormClose = [this] {
      Log.push_back(Report.PreviewForm() ? "preview close" : "none");
    };
  }
  void TearDown() override {
    SetPreviewFormClass(Previous);
    ReportRunTest::TearDown();
  }
  TPreviewFormClass Previous;
  std::function<void()> Shown;
};

TEST_F(PreviewFormTest, TheFormIsMadeBeforeItsHandlerShowsThePagesAndGoesAfterItsCloseHandler) {
  Report.PrintToDevice(u"RecordScreen");
  EXPECT_EQ(Log.front(), "form made");
  EXPECT_EQ(Log[1], "preview create");
  const std::vector<std::string> End{"job end", "form shows", "preview close", "form freed"};
  EXPECT_EQ(std::vector<std::string>(Log.end() - 4, Log.end()), End);
  EXPECT_EQ(Report.PreviewForm(), nullptr);
  // A run that fails never shows the form, and frees it all the same.
  Log.clear();
  FailAtPage = 2;
  EXPECT_THROW(Report.PrintToDevice(u"RecordScreen"), std::runtime_error);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "form shows"), 0);
  EXPECT_EQ(std::vector<std::string>(Log.end() - 2, Log.end()),
            (std::vector<std::string>{"preview close", "form freed"}));
  // So does a created handler that fails.
  Log.clear();
  FailAtPage = 0;
  Report.Events.OnPreviewFormCreate = [] { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(Report.PrintToDevice(u"RecordScreen"), std::runtime_error);
  EXPECT_EQ(Log, (std::vector<std::string>{"form made", "form freed"}));
}

TEST_F(PreviewFormTest, FromThePreviewTheReportPrintsToAnyDeviceButTheScreen) {
  std::vector<TReportPrintDialog> Dialogs;
  Report.PrintDialogPresenter = [&](TReportPrintDialog& D) {
    Dialogs.push_back(D);
    D.ModalResult = TModalResult::mrOK;
  };
  std::string ScreenAgain;
  Shown = [&] {
    Report.PrintFromPreview();
    Report.PrintFromPreview(TReportDeviceKind::dkFile);
    try {
      Report.PrintToDevice(u"RecordScreen");
    } catch (const EReportError& E) {
      ScreenAgain = E.what();
    }
  };
  Report.PrintToDevice(u"RecordScreen");
  // The second screen run would take the pages the preview shows.
  EXPECT_EQ(ScreenAgain, "The report is already shown in its preview.");
  ASSERT_EQ(Dialogs.size(), 2u);
  for (const TReportPrintDialog& D : Dialogs)
    for (const TReportDeviceChoice& Choice : D.DeviceTypes)
      EXPECT_NE(Choice.Kind, TReportDeviceKind::dkScreen);
  ASSERT_NE(Dialogs[0].Chosen(), nullptr);
  EXPECT_EQ(Dialogs[0].Chosen()->Kind, TReportDeviceKind::dkPrinter);
  ASSERT_NE(Dialogs[1].Chosen(), nullptr);
  EXPECT_EQ(Dialogs[1].Chosen()->Kind, TReportDeviceKind::dkFile);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "printer device"), 1);
  EXPECT_EQ(Log.back(), "form freed");
  // The screen device of the preview is the one that stays.
  EXPECT_NE(Report.ScreenDevice(), nullptr);
}

TEST_F(ReportRunTest, ADialogThatIsNotConfirmedPrintsNothing) {
  struct Case {
    const char* Name;
    std::function<void(ReportRunTest&)> Arrange;
  };
  const Case Cases[] = {
      {"cancelled",
       [](ReportRunTest& T) {
         T.Report.PrintDialogPresenter = [](TReportPrintDialog& D) {
           D.ModalResult = TModalResult::mrCancel;
         };
       }},
      {"closed without an answer",
       [](ReportRunTest& T) { T.Report.PrintDialogPresenter = [](TReportPrintDialog&) {}; }},
      // As a report form that writes the export itself.
      {"cancelled by its close handler",
       [](ReportRunTest& T) {
         T.Report.PrintDialogPresenter = T.Choose(u"Recorder");
         T.Report.Events.OnPrintDialogClose = [](TReportPrintDialog& D) {
           D.ModalResult = TModalResult::mrCancel;
         };
       }},
  };
  for (const Case& C : Cases) {
    Log.clear();
    C.Arrange(*this);
    Report.Print();
    EXPECT_EQ(
        std::count_if(Log.begin(), Log.end(), [](const std::string& L) { return L.rfind("device", 0) == 0; }),
        0)
        << C.Name;
    EXPECT_TRUE(Report.Pages().empty()) << C.Name;
  }
}

TEST_F(ReportRunTest, WithoutAPresenterOrADialogTheReportPrintsToItsDevice) {
  Report.DeviceType = u"RecordPrinter";
  Report.PrinterName = u"Plotter";
  std::string Printer;
  Report.Events.OnPrinterDeviceCreate = [&](TReportDevice& D) { Printer = HostToUtf8(D.PrinterName); };
  Report.Print();
  EXPECT_EQ(Printer, "Plotter");
  EXPECT_EQ(Log.front(), "dialog create RecordPrinter");
  Log.clear();
  Report.ShowPrintDialog = false;
  Report.Print();
  EXPECT_EQ(Log.front(), "device start proposed");
}

TEST_F(ReportRunTest, AFailureHalfWayAbortsTheJobAndSkipsItsEnd) {
  FailAtPage = 2;
  EXPECT_THROW(Report.PrintToDevice(u"Recorder"), std::runtime_error);
  EXPECT_EQ(Log.back(), "device abort");
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "device page 1"), 1);
  for (const char* Skipped : {"after print", "device end", "device's job end", "job end"})
    EXPECT_EQ(std::count(Log.begin(), Log.end(), Skipped), 0) << Skipped;
}

TEST_F(ReportRunTest, TheRegistryReplacesIgnoresAndRefuses) {
  TReportDeviceRegistry& Devices = ReportDevices();
  const std::size_t Count = Devices.Classes().size();
  Devices.Register({u"recorder", u"Again", TReportDeviceKind::dkFile, u".rec",
                    [this] { return std::make_unique<RecordingDevice>(TReportDeviceKind::dkFile, Log, 0); }});
  EXPECT_EQ(Devices.Classes().size(), Count);
  EXPECT_EQ(Devices.Find(u"RECORDER")->Description, u"Again");
  Devices.Unregister(u"No such device");
  EXPECT_EQ(Devices.Classes().size(), Count);
  try {
    Report.PrintToDevice(u"No such device");
    FAIL() << "no error";
  } catch (const EReportDeviceError& Error) {
    EXPECT_STREQ(Error.what(), "Device type <No such device> is not registered.");
  }
  EXPECT_TRUE(Log.empty());
}

TEST(ReportObjectsTest, ObjectsAndSubReportsAreFoundByName) {
  TReport Report;
  auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
  auto& Region = Detail.Objects.Add<TReportRegion>(u"DetailRegion");
  auto& Memo = Region.Objects.Add<TReportMemo>(u"CodeMemo");
  auto& Marks = Region.Objects.Add<TReportSubReport>(u"SubReportPageBreak");
  auto& Line = Marks.Objects.Add<TReportLine>(u"PageBreakLine1");
  auto& Title = Report.AddBand(TReportBandKind::bkTitle).Objects.Add<TReportLabel>(u"lblTitle");
  EXPECT_EQ(&Report.AddBand(TReportBandKind::bkDetail), &Detail);
  EXPECT_EQ(Report.FindUserObject(u"codememo"), &Memo);
  EXPECT_EQ(Report.FindUserObject(u"PageBreakLine1"), &Line);
  EXPECT_EQ(Report.FindUserObject(u"lblTitle"), &Title);
  EXPECT_EQ(Report.FindUserObject(u"Nothing"), nullptr);
  EXPECT_EQ(Line.Parent(), &Marks);
  EXPECT_EQ(Marks.Parent(), &Region);
  EXPECT_EQ(Region.Parent(), nullptr);
  const std::vector<TSubReportEntry> Entries = Report.SubReports();
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].Text, u"SubReportPageBreak: ");
  EXPECT_EQ(Report.FindSubReport(u"SubReportPageBreak: "), &Marks);
  EXPECT_EQ(Report.FindSubReport(u"SubReportPageBreak"), nullptr);
  EXPECT_EQ(Report.Band(TReportBandKind::bkFooter), nullptr);
}

}  // namespace
