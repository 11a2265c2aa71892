// The screen, printer and PDF devices over one small report of several
// pages: the same pages on the printer's fake and in a PDF file, objects
// hidden in the model or per device, printer failures, the screen's
// hit-test, and PDF exports that fail or replace an older file.
#include <gtest/gtest.h>
#include <poppler-qt6.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "app/reports/qt/report_pdf_device.h"
#include "app/reports/qt/report_screen_device.h"
#include "app/reports/report.h"
#include "app/reports/report_errors.h"
#include "engine/core/vdb_os_files.h"
#include "platform/ui/qt/fake_printer_service.h"
#include "platform/ui/ui_services.h"
#include "report_test_support.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;
using vdb::platform::ui::EPrinterError;
using vdb::platform::ui::TFakePrinterService;
namespace fs = std::filesystem;

// 90 rows of a name and a description over three pages, a hidden label,
// page-break marks in a sub-report, page numbers in the footer.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::NeedReportApplication();
    Printers.emplace(Dir / "printed");
    fs::create_directories(Dir / "printed");
    Services = vdb::platform::ui::UIServices();
    Services.Printers = &*Printers;
    Scope = std::make_unique<vdb::platform::ui::TScopedUIServices>(Services);

    Report.Title = u"Device Test";
    Report.DocumentName = u"Vantyx Device Test";
    Report.ShowPrintDialog = false;
    auto& Header = Report.AddBand(TReportBandKind::bkHeader);
    Header.Height = 8;
    Header.Objects.Add<TReportLabel>(u"lblName").Caption = u"Name";
    auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
    Detail.Height = 8;
    Detail.DataSource = &Source;
    auto AddText = [&](const char16_t* Name, const char16_t* Field, double Left, double Width) {
      auto& Text = Detail.Objects.Add<TReportDataText>(Name);
      Text.DataField = Field;
      Text.SetBounds(Left, 0, Width, 5);
      return &Text;
    };
    AddText(u"dtName", u"Name", 0, 40);
    Description = AddText(u"dtDescription", u"Description", 45, 90);
    auto& Hidden = Detail.Objects.Add<TReportLabel>(u"lblHidden");
    Hidden.Caption = u"HIDDENTEXT";
    Hidden.SetBounds(140, 0, 40, 5);
    Hidden.Visible = false;
    auto& Marks = Detail.Objects.Add<TReportSubReport>(u"SubReportPageBreak");
    Marks.SetBounds(140, 0, 50, 5);
    auto& Mark = Marks.Objects.Add<TReportLabel>(u"LabelPageBreak");
    Mark.Caption = u"BREAKMARK";
    Mark.SetBounds(0, 0, 40, 5);
    auto& Footer = Report.AddBand(TReportBandKind::bkFooter);
    Footer.Height = 8;
    auto& Pages = Footer.Objects.Add<TReportDataText>(u"dtPages");
    Pages.PageNumberFormat = u"Page %d of %d";
    Pages.SetBounds(0, 0, 60, 5);
  }

  std::string PdfName() const { return Dir / "export.pdf"; }

  vdbtest::TempDir Dir{"vdb_report_devices"};
  std::optional<TFakePrinterService> Printers;
  vdb::platform::ui::TUIServices Services;
  std::unique_ptr<vdb::platform::ui::TScopedUIServices> Scope;
  vdbtest::CountingSource Source{90};
  TReport Report;
  TReportDataText* Description = nullptr;
};

bool Contains(const QString& Text, const char* Word) {
  return Text.contains(QString::fromUtf8(Word));
}

TEST_F(DeviceTest, ThePrinterAndThePdfFileGetTheSamePagesAndNoHiddenObject) {
  // As a report form does: the page-break marks show on the screen only.
  auto ShowMarks = [&](bool Visible) {
    TReportSubReport* Marks = Report.FindSubReport(u"SubReportPageBreak: ");
    ASSERT_NE(Marks, nullptr);
    Marks->Objects.Find(u"LabelPageBreak")->Visible = Visible;
  };
  Report.Events.OnScreenDeviceCreate = [&](TReportDevice&) { ShowMarks(true); };
  Report.Events.OnPrinterDeviceCreate = [&](TReportDevice&) { ShowMarks(false); };
  Report.Events.OnFileDeviceCreate = [&](TReportDevice&) { ShowMarks(false); };

  Report.PrintToDevice(u"Printer");
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  const auto& Job = Printers->Jobs[0];
  EXPECT_EQ(Job.PrinterName, u"Office Laser");
  EXPECT_EQ(Job.DocumentName, u"Vantyx Device Test");
  EXPECT_TRUE(Job.Finished);
  Report.ExportFileName = vdb::platform::PathToHost(PdfName());
  Report.PrintToDevice(u"PDF");
  const auto Printed = vdbtest::PdfPageTexts(Job.FileName);
  const auto Exported = vdbtest::PdfPageTexts(PdfName());
  ASSERT_EQ(Printed.size(), 3u);
  EXPECT_EQ(Job.PageCount, 3);
  EXPECT_EQ(Exported, Printed);
  for (const QString& Page : Exported) {
    EXPECT_FALSE(Contains(Page, "HIDDENTEXT"));
    EXPECT_FALSE(Contains(Page, "BREAKMARK"));
  }
  EXPECT_TRUE(Contains(Exported[0], "Description 1"));
  EXPECT_TRUE(Contains(Exported[2], "Description 90"));
  EXPECT_TRUE(Contains(Exported[2], "Page 3 of 3"));

  Report.PrintToDevice(u"Screen");
  auto* Screen = dynamic_cast<TReportScreenDevice*>(Report.ScreenDevice());
  ASSERT_NE(Screen, nullptr);
  ASSERT_EQ(Screen->PageCount(), 3);
  const auto Texts = vdbtest::CommandTexts(Screen->Page(0));
  EXPECT_EQ(std::count(Texts.begin(), Texts.end(), u"HIDDENTEXT"), 0);
  EXPECT_GT(std::count(Texts.begin(), Texts.end(), u"BREAKMARK"), 0);
  vdbtest::RenderPdfPages(PdfName(), vdbtest::ReportPagesFolder("devices"));
}

TEST_F(DeviceTest, APdfFileEmbedsItsFontsAndNamesItsTitleAndCreator) {
  Report.ExportFileName = vdb::platform::PathToHost(Dir / "titled");
  Report.Events.OnFileDeviceCreate = [](TReportDevice& Device) {
    static_cast<TReportPdfDevice&>(Device).PDFSettings.Creator = u"Vantyx Database Check and Repair";
  };
  Report.PrintToDevice(u"PDF");
  // A name without an extension gets ".pdf".
  std::unique_ptr<Poppler::Document> Document =
      Poppler::Document::load(QString::fromStdString(Dir / "titled.pdf"));
  ASSERT_TRUE(Document);
  EXPECT_EQ(Document->info(QStringLiteral("Title")), QStringLiteral("Device Test"));
  EXPECT_EQ(Document->info(QStringLiteral("Creator")), QStringLiteral("Vantyx Database Check and Repair"));
  const QList<Poppler::FontInfo> Fonts = Document->fonts();
  ASSERT_FALSE(Fonts.isEmpty());
  for (const Poppler::FontInfo& Font : Fonts) EXPECT_TRUE(Font.isEmbedded()) << Font.name().toStdString();
  EXPECT_FALSE(fs::exists(Dir / "titled"));
}

TEST_F(DeviceTest, APdfFileOpensAfterwardsUnlessTheJobStartSwitchesItOff) {
  for (bool SwitchedOff : {false, true}) {
    std::vector<String> Opened;
    Report.Events.OnFileDeviceCreate = [&](TReportDevice& Device) {
      Device.OpenFile = true;
      static_cast<TReportPdfDevice&>(Device).OnOpenFile = [&](const String& Name) { Opened.push_back(Name); };
    };
    Report.Events.OnStartJob = [&](TReportDevice& Device) {
      if (SwitchedOff) Device.OpenFile = false;
    };
    Report.ExportFileName = vdb::platform::PathToHost(Dir / "opened");
    Report.PrintToDevice(u"PDF");
    EXPECT_EQ(Opened,
              SwitchedOff ? std::vector<String>{} : std::vector<String>{Report.ExportFileName + u".pdf"});
  }
}

TEST_F(DeviceTest, APrinterThatFailsAtPage2RaisesItsErrorAndTheJobEndsUnfinished) {
  Printers->FailAtPage = 2;
  std::vector<std::string> Calls;
  Report.Events.AfterPrint = [&] { Calls.push_back("after print"); };
  Report.Events.OnEndJob = [&](TReportDevice&) { Calls.push_back("job end"); };
  try {
    Report.PrintToDevice(u"Printer");
    FAIL() << "no error";
  } catch (const EPrinterError& Error) {
    EXPECT_STREQ(Error.what(), "The printer <Office Laser> failed at page 2.");
  }
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  EXPECT_EQ(Printers->Jobs[0].PageCount, 1);
  EXPECT_FALSE(Printers->Jobs[0].Finished);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(DeviceTest, AMissingPrinterRaisesItsErrorAndStartsNoJob) {
  struct Case {
    const char16_t* Printer;
    const char16_t* Default;
    const char* Error;
  };
  bool Started = false;
  Report.Events.OnStartJob = [&](TReportDevice&) { Started = true; };
  for (const Case& C : {Case{u"Nowhere", u"Office Laser", "Printer <Nowhere> was not found."},
                        Case{u"office laser", u"Office Laser", "Printer <office laser> was not found."},
                        Case{u"", u"", "There is no default printer."}}) {
    Report.PrinterName = C.Printer;
    Printers->DefaultPrinter = C.Default;
    try {
      Report.PrintToDevice(u"Printer");
      ADD_FAILURE() << "no error for " << vdb::platform::HostToUtf8(C.Printer);
    } catch (const EPrinterError& Error) {
      EXPECT_STREQ(Error.what(), C.Error);
    }
    EXPECT_FALSE(Started);
    EXPECT_TRUE(Printers->Jobs.empty());
  }
  // The printer asked for, not the default.
  Report.PrinterName = u"Plotter";
  Printers->DefaultPrinter = u"Office Laser";
  Report.PrintToDevice(u"Printer");
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  EXPECT_EQ(Printers->Jobs[0].PrinterName, u"Plotter");
}

TEST_F(DeviceTest, TheScreenAt200PercentFindsTheRowUnderAPoint) {
  Report.PrintToDevice(u"Screen");
  auto* Screen = dynamic_cast<TReportScreenDevice*>(Report.ScreenDevice());
  ASSERT_NE(Screen, nullptr);
  const TDrawCommand* Row = nullptr;
  for (const TDrawCommand& Command : Screen->Page(1).Commands)
    if (Command.Object == Description && Command.RecordNo == 40) Row = &Command;
  ASSERT_NE(Row, nullptr);
  EXPECT_EQ(Row->Text, u"Description 40");
  const double PixelsPerMm = 96 * 2 / 25.4;
  const QPointF Inside((Row->Bounds.Left + 3) * PixelsPerMm,
                       (Row->Bounds.Top + Row->Bounds.Height / 2) * PixelsPerMm);
  EXPECT_EQ(Screen->FindDrawCommandAt(1, Inside, 200), Row);
  // The same point at 100 % lies elsewhere on the page.
  EXPECT_NE(Screen->FindDrawCommandAt(1, Inside, 100), Row);
  EXPECT_EQ(Screen->FindDrawCommandAt(1, QPointF(205 * PixelsPerMm, 150 * PixelsPerMm), 200), nullptr);

  const QImage Image = Screen->PageImage(1, 200);
  EXPECT_EQ(Image.width(), static_cast<int>(std::ceil(210 * PixelsPerMm)));
  // Ink where the row's text is, paper in the margin.
  bool Ink = false;
  for (int X = static_cast<int>(Inside.x()) - 20; X < static_cast<int>(Inside.x()) + 40 && !Ink; ++X)
    for (int Y = static_cast<int>(Row->Bounds.Top * PixelsPerMm);
         Y < static_cast<int>(Row->Bounds.Bottom() * PixelsPerMm); ++Y)
      if (qGray(Image.pixel(X, Y)) < 128) Ink = true;
  EXPECT_TRUE(Ink);
  EXPECT_EQ(Image.pixel(5, 5), qRgb(255, 255, 255));
  Image.save(QString::fromStdString(vdbtest::ReportPagesFolder("screen") + "/page-2-200.png"));
}

// An export that fails leaves the older file whole and nothing beside it.
struct FailedExport {
  const char* Name;
  std::function<void(const std::string& Folder)> Arrange;
  std::function<void(const std::string& Folder)> Restore;
};

vdb::core::Integer HeldHandle = vdb::core::InvalidOSHandle;

class FailedExportTest : public DeviceTest, public ::testing::WithParamInterface<FailedExport> {};

TEST_P(FailedExportTest, KeepsTheOlderFileWholeAndLeavesNoTemporaryFile) {
  const std::string Folder = Dir / "exports";
  fs::create_directories(Folder);
  ::chmod(Dir.Path().c_str(), 0755);
  ::chmod(Folder.c_str(), 0777);
  const std::string Target = Folder + "/Job List.pdf";
  vdbtest::WriteFileText(Target, "an older export");
  ::chmod(Target.c_str(), 0666);
  Report.ExportFileName = vdb::platform::PathToHost(Target);
  GetParam().Arrange(Folder);
  bool Raised = false;
  try {
    std::optional<vdbtest::TUnprivileged> AsUser;
    if (std::string(GetParam().Name) == "FolderWithoutWriteBits") AsUser.emplace();
    Report.PrintToDevice(u"PDF");
  } catch (const EReportFileError& Error) {
    Raised = true;
    EXPECT_EQ(Error.FileName(), Report.ExportFileName);
    EXPECT_NE(std::string(Error.what()).find("Cannot write the report file <" + Target + ">: "),
              std::string::npos)
        << Error.what();
  }
  GetParam().Restore(Folder);
  EXPECT_TRUE(Raised);
  EXPECT_EQ(vdbtest::ReadWholeFile(Target), "an older export");
  EXPECT_EQ(vdbtest::FolderNames(Folder), std::set<std::string>{"Job List.pdf"});
}

INSTANTIATE_TEST_SUITE_P(
    Exports, FailedExportTest,
    ::testing::Values(
        FailedExport{"FolderWithoutWriteBits",
                     [](const std::string& Folder) { ::chmod(Folder.c_str(), 0555); },
                     [](const std::string& Folder) { ::chmod(Folder.c_str(), 0777); }},
        FailedExport{"RenameFails",
                     [](const std::string&) {
                       vdb::core::SetOSFaultHook(
                           [](const char* Step) { return std::string(Step) == "replace" ? EIO : 0; });
                     },
                     [](const std::string&) { vdb::core::SetOSFaultHook(nullptr); }},
        FailedExport{"WriteFails",
                     [](const std::string&) {
                       vdb::core::SetOSFaultHook(
                           [](const char* Step) { return std::string(Step) == "write" ? EIO : 0; });
                     },
                     [](const std::string&) { vdb::core::SetOSFaultHook(nullptr); }},
        FailedExport{"OlderFileReadOnly",
                     [](const std::string& Folder) { ::chmod((Folder + "/Job List.pdf").c_str(), 0444); },
                     [](const std::string& Folder) { ::chmod((Folder + "/Job List.pdf").c_str(), 0666); }},
        // Another program holds the older file exclusively.
        FailedExport{"OlderFileHeldExclusively",
                     [](const std::string& Folder) {
                       HeldHandle = vdb::core::OSOpenFile(Folder + "/Job List.pdf", true, true, false, false);
                       ASSERT_NE(HeldHandle, vdb::core::InvalidOSHandle);
                     },
                     [](const std::string&) { vdb::core::OSCloseFile(HeldHandle); }}),
    [](const ::testing::TestParamInfo<FailedExport>& Info) { return std::string(Info.param.Name); });

struct Sharing {
  const char* Name;
  unsigned Mode;
  gid_t Group;
};

class SharedExportTest : public DeviceTest, public ::testing::WithParamInterface<Sharing> {};

TEST_P(SharedExportTest, AnExportOverAnOlderFileKeepsItsGroupAndMode) {
  const std::string Target = Dir / "shared.pdf";
  vdbtest::WriteFileText(Target, "an older export");
  ASSERT_EQ(::chmod(Target.c_str(), GetParam().Mode), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Target.c_str(), static_cast<uid_t>(-1), GetParam().Group), 0);
  }
  struct stat Before {};
  ASSERT_EQ(::stat(Target.c_str(), &Before), 0);
  const mode_t Mask = ::umask(022);
  Report.ExportFileName = vdb::platform::PathToHost(Target);
  Report.PrintToDevice(u"PDF");
  ::umask(Mask);
  struct stat After {};
  ASSERT_EQ(::stat(Target.c_str(), &After), 0);
  EXPECT_NE(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mode & 0777, GetParam().Mode);
  EXPECT_EQ(After.st_gid, Before.st_gid);
  EXPECT_EQ(vdbtest::PdfPageTexts(Target).size(), 3u);
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), (std::set<std::string>{"printed", "shared.pdf"}));
}

INSTANTIATE_TEST_SUITE_P(Exports, SharedExportTest,
                         ::testing::Values(Sharing{"GroupWritable", 0664, 65534},
                                           Sharing{"GroupReadable", 0640, 100},
                                           Sharing{"OwnerOnly", 0600, 0}),
                         [](const ::testing::TestParamInfo<Sharing>& Info) {
                           return std::string(Info.param.Name);
                         });

}  // namespace
