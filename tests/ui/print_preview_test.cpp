// The print preview under a real X server, on the job list of the large
// demo Jobs database: every run to the screen opens the application's
// preview window (registered as the program registers it), which pages,
// zooms and searches the pages the report layer made, shows the
// application's buttons after Print, prints from the preview, and keeps its
// zoom, page display and placement from one preview to the next, also in a
// second process. Screenshots go to the build folder's screenshots/.
#include "app/reports/qt/print_preview_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/demo/demo_environment.h"
#include "app/qwnkit/qwn_form_placement.h"
#include "app/qwnkit/qwn_form_storage.h"
#include "app/reports/qt/qt_report_devices.h"
#include "app/reports/qt/report_preview_default.h"
#include "app/reports/qt/report_screen_device.h"
#include "app/reports/qt/report_viewer.h"
#include "app/reports/report_settings.h"
#include "app/units/check_run.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/field.h"
#include "platform/ini_file.h"
#include "platform/ui/qt/fake_printer_service.h"
#include "platform/ui/qt/qt_application.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/job_list_report.h"
#include "support/qt/report_pdf_pages.h"
#include "support/report_fixtures.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;
namespace fs = std::filesystem;

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

// One desktop with the large demo set for the whole test program: the
// report settings and the placement file are the process's, computed once
// from the settings folder.
class DemoDesktop {
 public:
  DemoDesktop() {
    std::ostringstream Out, Err;
    vdb::app::demo::TDemoOptions Options;
    Options.Size = vdb::app::demo::dsLarge;
    Ready = vdb::app::demo::SetUpDemoEnvironment(Options, Out, Err) == 0;
    Error = Err.str();
    vdb::app::InitSettingsPaths();
    vdb::app::ResolveDatabaseFolders();
    if (Ready) AddJobs();
  }
  vdbtest::DesktopFolders Folders;
  bool Ready = false;
  std::string Error;

 private:
  // The demo's few jobs fill one page: CopiesPerJob copies of each, with a
  // number after the description, make the job list several pages long.
  static constexpr int CopiesPerJob = 30;
  static void AddJobs() {
    vdb::app::TDatabasesDM Databases(nullptr);
    Databases.Open(false, true);
    vdb::dataset::TVDBTable Jobs(nullptr);
    Jobs.SetDatabaseName(vdb::app::JobsDatabaseName);
    Jobs.SetTableName(u"Jobs");
    Jobs.Open();
    std::vector<std::vector<vdb::platform::TVariant>> Rows;
    for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) {
      Rows.emplace_back();
      for (int F = 0; F < Jobs.FieldCount(); ++F) Rows.back().push_back(Jobs.Fields().Fields(F)->AsVariant());
    }
    for (const std::vector<vdb::platform::TVariant>& Row : Rows)
      for (int Copy = 1; Copy <= CopiesPerJob; ++Copy) {
        Jobs.Append();
        for (int F = 0; F < Jobs.FieldCount(); ++F) {
          vdb::platform::TField* Field = Jobs.Fields().Fields(F);
          if (Field->FieldName() == u"JobID") continue;
          Field->SetAsVariant(Row[static_cast<std::size_t>(F)]);
        }
        vdb::platform::TField* Description = Jobs.FieldByName(u"Description");
        Description->SetAsString(Description->AsString() + u" " +
                                 vdb::platform::Utf8ToHost(std::to_string(Copy)));
        Jobs.Post();
      }
    Jobs.Close();
    Databases.Close();
  }
};

DemoDesktop& Desktop() {
  static DemoDesktop Value;
  return Value;
}

// Runs Report to the screen; While runs on its preview window once it
// shows, and the window is closed after, however While ends.
void Preview(TReport& Report, const std::function<void(TfmPrintPreview&)>& While) {
  bool Ours = false;
  vdbtest::ModalAnswer Answer([&](QWidget& Modal) {
    auto* Form = dynamic_cast<TfmPrintPreview*>(&Modal);
    Ours = Form != nullptr;
    if (Form) {
      Settle();
      While(*Form);
      Settle();
    }
    Modal.close();
  });
  Report.PrintToDevice(u"Screen");
  EXPECT_TRUE(Answer.Met());
  EXPECT_TRUE(Ours) << "the preview is not the application's window";
}

// The texts of the page of that index of the preview's pages, joined.
QString PageText(const TReportViewer& Viewer, int Index) {
  QString Text;
  for (const String& Line : vdbtest::CommandTexts(Viewer.ScreenDevice()->Page(Index)))
    Text += QString::fromStdU16String(Line) + QLatin1Char('\n');
  return Text;
}

QString PageFooter(int PageNo, int Count) {
  return QStringLiteral("Page %1 of %2").arg(PageNo).arg(Count);
}

class PrintPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
      if (std::getenv("VDB_REQUIRE_DISPLAY")) FAIL() << "no X display";
      GTEST_SKIP() << "no X display (scripts/test starts its own Xvfb)";
    }
    vdbtest::TestApplication();
    RegisterQtReportDevices();
    ASSERT_TRUE(Desktop().Ready) << Desktop().Error;
    Registration = std::make_unique<TPrintPreviewRegistration>();
    JobList = std::make_unique<vdbtest::JobListReport>();
    JobList->Report().ShowPrintDialog = false;
  }
  void TearDown() override {
    JobList.reset();
    Registration.reset();
    vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  }
  TReport& Report() { return JobList->Report(); }

  std::unique_ptr<TPrintPreviewRegistration> Registration;
  std::unique_ptr<vdbtest::JobListReport> JobList;
};

TEST_F(PrintPreviewTest, ThePreviewZoomsAndLaysOutThePagesAndDrawsOnlyThoseInView) {
  Preview(Report(), [&](TfmPrintPreview& Form) {
    TReportViewer& Viewer = *Form.GetViewer();
    ASSERT_GE(Viewer.PageCount(), 3) << "the large demo set makes several pages";
    Form.resize(980, 760);
    Settle();
    struct Case {
      const char* Name;
      TPageDisplay Display;
      TZoomSetting Zoom;
      int Percent;
      // The pages in view at the top of the report.
      int PagesInView;
    };
    const Case Cases[] = {
        {"whole-page", TPageDisplay::pdSingle, TZoomSetting::zsWholePage, 0, 1},
        {"page-width", TPageDisplay::pdSingle, TZoomSetting::zsPageWidth, 0, 1},
        {"150-percent", TPageDisplay::pdSingle, TZoomSetting::zsPercentage, 150, 1},
        {"two-up", TPageDisplay::pdTwoUp, TZoomSetting::zsWholePage, 0, 2},
        {"continuous", TPageDisplay::pdContinuous, TZoomSetting::zsPercentage, 40, 2},
        {"continuous-two-up", TPageDisplay::pdContinuousTwoUp, TZoomSetting::zsPercentage, 40, 4},
    };
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.Name);
      Viewer.SetPageDisplay(C.Display);
      if (C.Zoom == TZoomSetting::zsPercentage)
        Viewer.SetZoomPercentage(C.Percent);
      else
        Viewer.SetZoomSetting(C.Zoom);
      Viewer.FirstPage();
      Settle();
      const QImage Shot = vdbtest::WidgetImage(Form);
      vdbtest::SaveScreenshot(Shot, std::string(".") + C.Name);
      EXPECT_EQ(Viewer.ZoomSetting(), C.Zoom);
      if (C.Percent) {
        EXPECT_EQ(Viewer.ZoomPercentage(), C.Percent);
      }
      EXPECT_EQ(static_cast<int>(Viewer.VisiblePages().size()), C.PagesInView);
      // Only what shows was drawn, however many pages the report has.
      EXPECT_LE(Viewer.PagesDrawn(), static_cast<int>(Viewer.VisiblePages().size()));
      EXPECT_GT(Viewer.PagesDrawn(), 0);
      // The zoom box shows the zoom, the status bar the page.
      EXPECT_EQ(Form.ZoomPercentageEdit()->text(),
                QString::number(Viewer.ZoomPercentage()) + QLatin1Char('%'));
      EXPECT_EQ(Form.StatusBar()->Panel(0)->text(), PageFooter(1, Viewer.PageCount()));
    }
    // A whole page fits the window; its width fills it.
    Viewer.SetPageDisplay(TPageDisplay::pdSingle);
    Viewer.SetZoomSetting(TZoomSetting::zsWholePage);
    const int WholePage = Viewer.ZoomPercentage();
    Viewer.SetZoomSetting(TZoomSetting::zsPageWidth);
    EXPECT_GT(Viewer.ZoomPercentage(), WholePage);
    // Continuous at 100 %: scrolling to the end draws the pages passed,
    // never the whole report at once; a zoom drops the images.
    Viewer.SetPageDisplay(TPageDisplay::pdContinuous);
    Viewer.SetZoomSetting(TZoomSetting::zs100Percent);
    Viewer.LastPage();
    Settle();
    EXPECT_EQ(Viewer.AbsolutePageNo(), Viewer.PageCount());
    EXPECT_LE(Viewer.PagesKept(), static_cast<int>(Viewer.VisiblePages().size()) + 4);
    Viewer.SetZoomPercentage(120);
    EXPECT_EQ(Viewer.PagesKept(), 0);
    EXPECT_EQ(Viewer.PagesDrawn(), 0);
  });
}

TEST_F(PrintPreviewTest, PagingKeysAndThePageNumberShowThePagesTheReportMade) {
  Preview(Report(), [&](TfmPrintPreview& Form) {
    TReportViewer& Viewer = *Form.GetViewer();
    const int Count = Viewer.PageCount();
    ASSERT_EQ(Count, static_cast<int>(Report().Pages().size()));
    ASSERT_GE(Count, 3);
    // The page in view after each step, by the footer its texts carry.
    const auto Shows = [&](int PageNo) {
      const std::vector<int> Visible = Viewer.VisiblePages();
      EXPECT_EQ(Viewer.AbsolutePageNo(), PageNo);
      EXPECT_EQ(Visible, std::vector<int>{PageNo - 1});
      if (!Visible.empty()) {
        EXPECT_TRUE(PageText(Viewer, Visible.front()).contains(PageFooter(PageNo, Count)));
      }
      EXPECT_EQ(Form.PageNoEdit()->text(), QString::number(PageNo));
    };
    Shows(1);
    EXPECT_FALSE(Form.FirstButton()->isEnabled());
    Form.NextButton()->click();
    Shows(2);
    Form.LastButton()->click();
    Shows(Count);
    EXPECT_FALSE(Form.NextButton()->isEnabled());
    Form.PriorButton()->click();
    Shows(Count - 1);
    // The page number takes effect on Enter; a number that is no page's is
    // refused and the edit shows the current page again.
    struct Entry {
      QString Text;
      int Shown;
    };
    for (const Entry& E :
         {Entry{QStringLiteral("0"), Count - 1}, Entry{QString::number(Count + 1), Count - 1},
          Entry{QStringLiteral("two"), Count - 1}, Entry{QStringLiteral("2"), 2},
          Entry{QString::number(Count), Count}}) {
      SCOPED_TRACE(E.Text.toStdString());
      Form.PageNoEdit()->setText(E.Text);
      QTest::keyClick(Form.PageNoEdit(), Qt::Key_Return);
      Shows(E.Shown);
    }
    // Keys pressed on the window reach the preview.
    QTest::keyClick(&Form, Qt::Key_Home);
    Shows(1);
    QTest::keyClick(&Form, Qt::Key_PageDown);
    Shows(2);
    QTest::keyClick(&Form, Qt::Key_End);
    Shows(Count);
    QTest::keyClick(&Form, Qt::Key_PageUp);
    Shows(Count - 1);
    Viewer.SetZoomPercentage(100);
    QTest::keyClick(&Form, Qt::Key_Plus);
    EXPECT_EQ(Viewer.ZoomPercentage(), 110);
    QTest::keyClick(&Form, Qt::Key_Minus);
    QTest::keyClick(&Form, Qt::Key_Minus);
    EXPECT_EQ(Viewer.ZoomPercentage(), 90);
    // The mouse's movement over the pages is offered with the point in the
    // paint box, where the draw command under it is found.
    Viewer.SetZoomSetting(TZoomSetting::zsWholePage);
    Viewer.FirstPage();
    Settle();
    std::vector<QPoint> Moves;
    Viewer.OnMouseMove = [&](TReportViewer&, QPoint Point) { Moves.push_back(Point); };
    const QPoint Centre = Viewer.PaintBox()->rect().center();
    QMouseEvent Move(QEvent::MouseMove, QPointF(Centre), Viewer.PaintBox()->mapToGlobal(QPointF(Centre)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Viewer.PaintBox(), &Move);
    EXPECT_EQ(Moves, std::vector<QPoint>{Centre});
    Viewer.OnMouseMove = nullptr;
  });
}

TEST_F(PrintPreviewTest, TheSearchFindsEveryOccurrenceInThePagesTexts) {
  Preview(Report(), [&](TfmPrintPreview& Form) {
    Form.resize(900, 700);
    TReportViewer& Viewer = *Form.GetViewer();
    const int Count = Viewer.PageCount();
    int Expected = 0;
    for (int P = 0; P < Count; ++P)
      for (const String& Text : vdbtest::CommandTexts(Viewer.ScreenDevice()->Page(P)))
        Expected += static_cast<int>(
            QString::fromStdU16String(Text).count(QStringLiteral("total"), Qt::CaseInsensitive));
    ASSERT_GT(Expected, Count) << "every page's column label and the summary's caption";

    Form.TextSearchButton()->click();
    EXPECT_TRUE(Form.TextSearchToolbar()->isVisible());
    auto* Edit = Form.GetPreview()->SearchEdit();
    Edit->setText(QStringLiteral("Total"));
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(static_cast<int>(Viewer.SearchHits().size()), Expected);
    EXPECT_EQ(Viewer.CurrentHit(), 0);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 1);
    // Back from the first hit to the last, which is on the last page.
    Form.GetPreview()->FindPriorButton()->click();
    EXPECT_EQ(Viewer.CurrentHit(), Expected - 1);
    EXPECT_EQ(Viewer.AbsolutePageNo(), Count);
    EXPECT_EQ(Form.GetPreview()->SearchHitsLabel()->text(), QStringLiteral("%1 of %1").arg(Expected));
    Settle();
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form), ".last-page");
    // A text that is nowhere finds nothing and stays on the page.
    Edit->setText(QStringLiteral("no such words"));
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_TRUE(Viewer.SearchHits().empty());
    EXPECT_EQ(Viewer.AbsolutePageNo(), Count);
    EXPECT_EQ(Form.GetPreview()->SearchHitsLabel()->text(), QStringLiteral("No hits"));
  });
}

TEST_F(PrintPreviewTest, TheApplicationsButtonsFollowPrintAndStartHidden) {
  Preview(Report(), [&](TfmPrintPreview& Form) {
    TReportPreview_Default* Preview = Form.GetPreview();
    ASSERT_NE(Preview, nullptr);
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form));
    const std::vector<QWidget*> Items = Form.Toolbar()->Items();
    const int Print = Form.Toolbar()->IndexOf(Form.PrintButton());
    ASSERT_GE(Print, 0);
    ASSERT_GE(static_cast<int>(Items.size()), Print + 6);
    const std::vector<QWidget*> AfterPrint(Items.begin() + Print + 1, Items.begin() + Print + 5);
    EXPECT_EQ(AfterPrint,
              (std::vector<QWidget*>{Preview->GetReportImageButton(), Preview->Separator1(),
                                     Preview->GetReportAttachPDFButton(), Preview->GetPageBreakButton()}));
    EXPECT_EQ(Items[static_cast<std::size_t>(Print + 5)], Preview->ExportButton());
    EXPECT_EQ(Form.GetReportImageButton(), Preview->GetReportImageButton());
    struct Button {
      QToolButton* Item;
      const char* Hint;
    };
    for (const Button& B :
         {Button{Preview->GetReportImageButton(), "Add an image and text to the header of the report"},
          Button{Preview->GetReportAttachPDFButton(), "Select pdf files to export with report"},
          Button{Preview->GetPageBreakButton(), "Click on a Description to insert a page break"}}) {
      SCOPED_TRACE(B.Hint);
      EXPECT_EQ(B.Item->toolTip(), QString::fromUtf8(B.Hint));
      EXPECT_FALSE(B.Item->icon().isNull());
      // Hidden until a report form shows it.
      EXPECT_TRUE(B.Item->isHidden());
    }
    EXPECT_EQ(Preview->GetReportExportPDFButton(), nullptr);
    EXPECT_TRUE(Form.EmailButton()->isHidden());
    EXPECT_TRUE(Preview->AccessoryToolbar()->isHidden());
    EXPECT_FALSE(Preview->ExportButton()->isHidden());
    Preview->HideExportButton();
    EXPECT_TRUE(Preview->ExportButton()->isHidden());
    // Shown, the three make room for themselves right after Print.
    for (QToolButton* B : {Preview->GetReportImageButton(), Preview->GetReportAttachPDFButton(),
                           Preview->GetPageBreakButton()})
      B->show();
    Settle();
    const QImage Shown = vdbtest::WidgetImage(Form);
    vdbtest::SaveScreenshot(Shown, ".shown");
    EXPECT_GT(Preview->GetReportImageButton()->x(), Form.PrintButton()->x());
    EXPECT_GT(Preview->GetPageBreakButton()->x(), Preview->GetReportAttachPDFButton()->x());

    // The window as the report layer and the help know it.
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Print Preview"));
    EXPECT_EQ(Form.StatusBar()->PanelCount(), 1);
    EXPECT_EQ(Form.StatusBar()->Panel(0)->width(), 275);
    EXPECT_EQ(Form.HelpContext(), 11100);
    EXPECT_EQ(Form.minimumSize(), QSize(400, 200));
    EXPECT_FALSE(Form.FormStorage().Active());
    EXPECT_FALSE(Form.FormStorage().AllowRestoreMinimized());
    EXPECT_EQ(Form.OutlineViewer(), nullptr);
    EXPECT_EQ(Form.Splitter(), nullptr);
  });
}

TEST_F(PrintPreviewTest, PrintFromThePreviewPrintsEveryPageOnThePrinterChosen) {
  vdbtest::TempDir Dir("vdb_preview_print");
  vdb::platform::ui::TFakePrinterService Printers(Dir.Path());
  vdb::platform::ui::TUIServices Services = vdb::platform::ui::UIServices();
  Services.Printers = &Printers;
  const vdb::platform::ui::TScopedUIServices Scope(Services);
  std::vector<TReportPrintDialog> Dialogs;
  Report().ShowPrintDialog = true;
  Report().PrintDialogPresenter = [&](TReportPrintDialog& D) {
    Dialogs.push_back(D);
    D.DeviceType = u"Printer";
    D.PrinterName = u"Plotter";
    D.ModalResult = TModalResult::mrOK;
  };
  int Count = 0;
  Preview(Report(), [&](TfmPrintPreview& Form) {
    Count = Form.GetViewer()->PageCount();
    Form.PrintButton()->click();
    // The preview still shows its pages.
    EXPECT_EQ(Form.GetViewer()->PageCount(), Count);
    EXPECT_TRUE(Form.isVisible());
  });
  ASSERT_EQ(Dialogs.size(), 1u);
  for (const TReportDeviceChoice& Choice : Dialogs[0].DeviceTypes)
    EXPECT_NE(Choice.Kind, TReportDeviceKind::dkScreen);
  ASSERT_EQ(Printers.Jobs.size(), 1u);
  const vdb::platform::ui::TFakePrintJobRecord& Job = Printers.Jobs.front();
  EXPECT_EQ(Job.PrinterName, u"Plotter");
  EXPECT_TRUE(Job.Finished);
  EXPECT_EQ(Job.PageCount, Count);
  const std::vector<QString> Pages = vdbtest::PdfPageTexts(Job.FileName);
  ASSERT_EQ(static_cast<int>(Pages.size()), Count);
  for (int P = 0; P < Count; ++P)
    EXPECT_TRUE(Pages[static_cast<std::size_t>(P)].contains(PageFooter(P + 1, Count))) << P;
  const std::vector<std::string> Pngs =
      vdbtest::RenderPdfPages(Job.FileName, vdbtest::ReportPagesFolder("preview-print"));
  EXPECT_EQ(static_cast<int>(Pngs.size()), Count);
}

TEST_F(PrintPreviewTest, AClosedPreviewLeavesItsZoomAndPageDisplayToTheNext) {
  TReportSettings& Settings = ReportSettings();
  const std::string File = vdb::platform::HostToPath(Settings.ReportSettingsFilename());
  struct Case {
    const char* Name;
    // What the user does in the first preview; none: no first preview,
    // and no settings file.
    std::function<void(TReportViewer&)> First;
    TZoomSetting Zoom;
    int Percent;  // 0: whatever the setting makes it
    TPageDisplay Display;
    const char* StoredSetting;
  };
  const Case Cases[] = {
      {"150 percent",
       [](TReportViewer& V) {
         V.SetPageDisplay(TPageDisplay::pdTwoUp);
         V.SetZoomPercentage(150);
       },
       TZoomSetting::zsPercentage, 150, TPageDisplay::pdTwoUp, "zsPercentage"},
      {"whole page after 150 percent",
       [](TReportViewer& V) {
         V.SetZoomPercentage(150);
         V.SetPageDisplay(TPageDisplay::pdContinuous);
         V.SetZoomSetting(TZoomSetting::zsWholePage);
       },
       TZoomSetting::zsWholePage, 0, TPageDisplay::pdContinuous, "zsWholePage"},
      {"no settings file", nullptr, TZoomSetting::zsWholePage, 0, TPageDisplay::pdSingle, nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove(File);
    Settings.Load();
    if (C.First) {
      Preview(Report(), [&](TfmPrintPreview& Form) { C.First(*Form.GetViewer()); });
      Settings.Save();
      const vdb::platform::TMemIniFile Ini(File);
      EXPECT_EQ(Ini.ReadString(u"ReportPreview", u"ZoomSettingType", u""),
                vdb::platform::Utf8ToHost(C.StoredSetting));
      // As the next report form does when it is made.
      Settings.SetPreviewZoomSettingType(TZoomSetting::zs100Percent);
      Settings.Load();
    }
    Preview(Report(), [&](TfmPrintPreview& Form) {
      const TReportViewer& Viewer = *Form.GetViewer();
      EXPECT_EQ(Viewer.ZoomSetting(), C.Zoom);
      if (C.Percent) {
        EXPECT_EQ(Viewer.ZoomPercentage(), C.Percent);
      }
      EXPECT_EQ(Viewer.PageDisplay(), C.Display);
      // The toolbar shows the setting.
      EXPECT_EQ(Form.WholePageButton()->isChecked(), C.Zoom == TZoomSetting::zsWholePage);
      vdbtest::SaveScreenshot(vdbtest::WidgetImage(Form), std::string(".") + C.Name);
    });
  }
  fs::remove(File);
  Settings.Load();
}

TEST_F(PrintPreviewTest, TheRegistrationLastsAsLongAsItsHolder) {
  QWidget Parent;
  EXPECT_NE(dynamic_cast<TReportPreview_Default*>(CreatePreviewPlugin(&Parent)), nullptr);
  ASSERT_TRUE(static_cast<bool>(PreviewFormClass()));
  Registration.reset();
  // After the program's end nothing of the application is made.
  TReportPreview* Standard = CreatePreviewPlugin(&Parent);
  EXPECT_EQ(dynamic_cast<TReportPreview_Default*>(Standard), nullptr);
  EXPECT_NE(Standard, nullptr);
  EXPECT_FALSE(static_cast<bool>(PreviewFormClass()));
}

TEST_F(PrintPreviewTest, TheCaptionShowsTheDocumentNameWhenTheFormIsSetTo) {
  Report().DocumentName = u"Vantyx Job List";
  for (const bool DocumentName : {false, true}) {
    auto Form = PreviewFormClass()(Report());
    auto& Window = dynamic_cast<TfmPrintPreview&>(*Form);
    Window.SetShowDocumentName(DocumentName);
    Window.show();
    Settle();
    EXPECT_EQ(Window.windowTitle(),
              DocumentName ? QStringLiteral("Vantyx Job List") : QStringLiteral("Print Preview"));
    Window.close();
  }
}

// A second run of the program: opens a preview of a small report and
// reports where its window is; the argument is the screenshot's file.
const bool RegisteredSecondRun =
    vdbtest::RegisterChild("preview-placement", [](const std::vector<std::string>& Args) {
      int Argc = 1;
      char Name[] = "ui_test";
      char* Argv[] = {Name, nullptr};
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      vdb::platform::ui::TApplication Application(Argc, Argv, u"Vantyx Database Check and Repair");
      RegisterQtReportDevices();
      vdb::app::InitSettingsPaths();
      const TPrintPreviewRegistration Registration;
      vdbtest::CountingSource Source(40);
      TReport Report;
      Report.ShowPrintDialog = false;
      auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
      Detail.Height = 8;
      Detail.DataSource = &Source;
      auto& Text = Detail.Objects.Add<TReportDataText>(u"txtRow");
      Text.DataField = u"Row";
      Text.SetBounds(0, 0, 60, 6);
      std::string Where;
      vdbtest::ModalAnswer Answer([&](QWidget& Modal) {
        Settle();
        const QRect G = Modal.geometry();
        Where = std::to_string(G.x()) + "," + std::to_string(G.y()) + "," + std::to_string(G.width()) + "," +
                std::to_string(G.height()) + (dynamic_cast<TfmPrintPreview*>(&Modal) ? "" : " not ours");
        vdbtest::WidgetImage(Modal).save(QString::fromStdString(Args.at(0)), "PNG");
        Modal.close();
      });
      Report.PrintToDevice(u"Screen");
      vdbtest::ChildWriteLine(Where);
      return 0;
    });

TEST_F(PrintPreviewTest, ThePlacementIsKeptForTheNextRunOfTheProgram) {
  (void)RegisteredSecondRun;
  const std::string File = vdb::platform::HostToPath(vdb::app::qwnkit::DefaultPlacementIniFileName());
  // S + the program's file name + ".INI", never beside the program.
  EXPECT_EQ(File, Desktop().Folders.Settings() + "ui_test.INI");
  fs::remove(File);
  QRect Closed;
  Preview(Report(), [&](TfmPrintPreview& Form) {
    Form.move(90, 110);
    Form.resize(700, 500);
    Settle();
    Closed = Form.geometry();
  });
  ASSERT_EQ(Closed, QRect(90, 110, 700, 500));
  const vdb::platform::ui::TMonitor Screen = vdb::platform::ui::MonitorOfRect(
      vdb::platform::ui::TRect{Closed.x(), Closed.y(), Closed.width(), Closed.height()});
  const String R = vdb::app::qwnkit::ResolutionSuffix(Screen.Bounds.Width, Screen.Bounds.Height);
  const vdb::platform::TMemIniFile Ini(File);
  EXPECT_EQ(Ini.ReadString(u"fmPrintPreview", u"NormalRect" + R, u""), u"90,110,790,610");

  const std::string Shot = std::string(VDB_SCREENSHOT_DIR) +
                           "/PrintPreviewTest.ThePlacementIsKeptForTheNextRunOfTheProgram.second.png";
  vdbtest::Child Second("preview-placement", {Shot});
  EXPECT_EQ(Second.ReadLine(60000), "90,110,700,500");
  EXPECT_EQ(Second.Wait(), 0);
  EXPECT_TRUE(fs::exists(Shot));
}

TEST_F(PrintPreviewTest, AWindowClosedWhileThePagesAreMadeCancelsThemAndStaysOpen) {
  Preview(Report(), [&](TfmPrintPreview& Form) {
    TReportViewer& Viewer = *Form.GetViewer();
    const int Count = Viewer.PageCount();
    Viewer.GotoPage(2);
    bool BusyShown = false;
    Report().Events.OnEndPage = [&](int PageNo) {
      if (PageNo != 2) return;
      BusyShown = Form.CancelButton()->isEnabled() && !Form.NextButton()->isEnabled();
      Form.close();
    };
    Viewer.RegeneratePages();
    Report().Events.OnEndPage = nullptr;
    EXPECT_TRUE(BusyShown);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_FALSE(Viewer.Busy());
    EXPECT_FALSE(Form.CancelButton()->isEnabled());
    // The pages of before, where the viewer was.
    EXPECT_EQ(Viewer.PageCount(), Count);
    EXPECT_EQ(Viewer.AbsolutePageNo(), 2);
    // Made to the end, the pages are the report's again.
    Viewer.RegeneratePages();
    EXPECT_EQ(Viewer.PageCount(), Count);
    EXPECT_TRUE(PageText(Viewer, Count - 1).contains(PageFooter(Count, Count)));
  });
}

}  // namespace
