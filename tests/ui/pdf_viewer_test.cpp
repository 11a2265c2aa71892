// The PDF viewer window under a real X server, on the demo job list merged
// with a cover before it and a landscape page after it: screenshots at the
// whole page, the width and turned clockwise, find against Poppler's own
// search, the zoom steps with only the pages in view rendered, the hand
// tool, select all, the window's placement, printing to the printer
// service's fake, and a file that is no PDF file.
#include "app/reports/qt/pdf_controller_form.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/reports/pdf_merge.h"
#include "app/reports/qt/qt_report_devices.h"
#include "app/units/form_state.h"
#include "app/units/global_settings.h"
#include "support/job_list_report.h"
#include "platform/ui/qt/fake_printer_service.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/qt/pdf_fixtures.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::PathToHost;
using A = TPDFViewerAction;
namespace fs = std::filesystem;

void Settle() {
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
}

class PdfViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::TestApplication();
    static const bool Registered = (RegisterQtReportDevices(), true);
    (void)Registered;
    Pdf = vdbtest::ExportDemoJobList(Desktop.Root() + "/Job List.pdf");
    vdbtest::WriteTextPdf(Desktop.Root() + "/cover.pdf", {"Cover"});
    vdbtest::WriteTextPdf(Desktop.Root() + "/terms.pdf", {"Terms"}, QSizeF(297, 210));
    vdb::platform::host::TStringList Before, After;
    Before.Add(PathToHost(Desktop.Root() + "/cover.pdf"));
    After.Add(PathToHost(Desktop.Root() + "/terms.pdf"));
    MergePDFFiles(PathToHost(Pdf), Before, After);
    Services = vdb::platform::ui::UIServices();
    Services.Messages = &Messages;
    Scope.emplace(Services);
  }

  // The window on the merged file, shown.
  std::unique_ptr<TFormPDFController> Open() {
    auto Form = std::make_unique<TFormPDFController>();
    Form->show();
    Settle();
    EXPECT_TRUE(Form->dxPDFViewer1->LoadFromFile(PathToHost(Pdf)));
    Settle();
    return Form;
  }
  void Trigger(TFormPDFController& Form, A Which) {
    Form.Action(Which)->trigger();
    Settle();
  }

  vdbtest::DesktopFolders Desktop;
  std::string Pdf;
  vdb::platform::ui::TFakeMessageService Messages;
  vdb::platform::ui::TUIServices Services;
  std::optional<vdb::platform::ui::TScopedUIServices> Scope;
};

TEST_F(PdfViewerTest, TheWholePageTheWidthAndTurnedClockwise) {
  VDB_NEED_DISPLAY();
  auto Form = Open();
  TPDFViewer& V = *Form->dxPDFViewer1;
  ASSERT_EQ(V.PageCount(), 3);
  EXPECT_EQ(Form->windowTitle(), "PDF Viewer");
  for (const char* Title : {"File", "Find", "Tools", "Navigation", "Zoom"}) EXPECT_NE(Form->ToolBar(Title), nullptr) << Title;
  for (const char* Menu : {"Navigation", "Rotate View", "Zoom"}) EXPECT_NE(Form->findChild<QToolButton*>(Menu), nullptr) << Menu;
  Trigger(*Form, A::vaNextPage);
  ASSERT_EQ(V.CurrentPage(), 1);

  Trigger(*Form, A::vaWholePage);
  QRect Page = V.PageRect(1);
  EXPECT_LE(Page.height(), V.viewport()->height());
  EXPECT_GE(Page.height(), V.viewport()->height() - 22);
  EXPECT_EQ(V.CurrentPage(), 1);
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "-whole-page");

  Trigger(*Form, A::vaFitWidth);
  // The widest page is the landscape one.
  EXPECT_NEAR(V.PageRect(2).width(), V.viewport()->width() - 20, 1);
  EXPECT_EQ(V.CurrentPage(), 1);
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "-fit-width");

  Trigger(*Form, A::vaActualSize);
  const QRect Upright = V.PageRect(1);
  Trigger(*Form, A::vaRotateClockwise);
  EXPECT_EQ(V.Rotation(), 90);
  EXPECT_EQ(V.PageRect(1).size(), Upright.size().transposed());
  Trigger(*Form, A::vaWholePage);
  EXPECT_EQ(V.CurrentPage(), 1);
  // Turned clockwise, the page's top (the title) is at the right.
  const QImage Image = vdbtest::WidgetImage(*V.viewport());
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "-rotated");
  const QRect Shown = V.ShownPageRect(1);
  auto Ink = [&](int FromX, int ToX) {
    int Count = 0;
    for (int X = std::max(FromX, 0); X < std::min(ToX, Image.width()); ++X)
      for (int Y = std::max(Shown.top(), 0); Y < std::min(Shown.bottom(), Image.height()); ++Y)
        if (qGray(Image.pixel(X, Y)) < 100) ++Count;
    return Count;
  };
  EXPECT_GT(Ink(Shown.right() - Shown.width() / 8, Shown.right()), Ink(Shown.left(), Shown.left() + Shown.width() / 8));
  Trigger(*Form, A::vaRotateCounterclockwise);
  EXPECT_EQ(V.Rotation(), 0);
}

TEST_F(PdfViewerTest, FindHighlightsAsManyHitsAsPopplerFinds) {
  VDB_NEED_DISPLAY();
  auto Form = Open();
  int Expected = 0;
  std::unique_ptr<Poppler::Document> Document = Poppler::Document::load(QString::fromStdString(Pdf));
  for (int I = 0; I < Document->numPages(); ++I)
    Expected += static_cast<int>(Document->page(I)->search(QStringLiteral("Total"), Poppler::Page::IgnoreCase).size());
  ASSERT_GT(Expected, 0);
  Form->edFind->setText(QStringLiteral("Total"));
  Trigger(*Form, A::vaFind);
  TPDFViewer& V = *Form->dxPDFViewer1;
  EXPECT_EQ(V.HitCount(), Expected);
  EXPECT_EQ(V.CurrentPage(), 1);
  const QImage Image = vdbtest::WidgetImage(*Form);
  vdbtest::SaveScreenshot(Image);
  EXPECT_TRUE(vdbtest::HasColour(Image, QColor(255, 200, 110), 40));
  // Find again moves on through every hit and comes back to the first.
  for (int I = 0; I < Expected; ++I) Trigger(*Form, A::vaFind);
  EXPECT_EQ(V.CurrentPage(), 1);
  EXPECT_EQ(V.HitCount(), Expected);
}

TEST_F(PdfViewerTest, TheZoomStepsRenderOnlyThePagesInView) {
  VDB_NEED_DISPLAY();
  auto Form = Open();
  TPDFViewer& V = *Form->dxPDFViewer1;
  const QSizeF Points = V.Document()->PageSize(0);
  const double PixelsPerPoint = V.logicalDpiX() / 72.0;
  const A Steps[] = {A::vaZoom10, A::vaZoom25, A::vaZoom50, A::vaZoom75, A::vaZoom100,
                     A::vaZoom125, A::vaZoom150, A::vaZoom200, A::vaZoom400, A::vaZoom500};
  for (std::size_t I = 0; I < std::size(Steps); ++I) {
    const int Step = TPDFViewer::ZoomSteps()[I];
    const int Before = V.RenderCount();
    Trigger(*Form, Steps[I]);
    EXPECT_NEAR(V.ZoomPercent(), Step, 1e-6);
    EXPECT_TRUE(Form->Action(Steps[I])->isChecked());
    EXPECT_NEAR(V.PageRect(0).width(), Points.width() * PixelsPerPoint * Step / 100, 1) << Step;
    int InView = 0;
    for (int P = 0; P < V.PageCount(); ++P)
      if (V.ShownPageRect(P).intersects(V.viewport()->rect())) ++InView;
    EXPECT_LE(V.RenderCount() - Before, InView) << Step;
    if (Step >= 200) {
      EXPECT_EQ(InView, 1) << Step;
    }
  }
  // Zoom out walks the steps down, zoom in up again.
  for (auto Step = TPDFViewer::ZoomSteps().rbegin() + 1; Step != TPDFViewer::ZoomSteps().rend(); ++Step) {
    Trigger(*Form, A::vaZoomOut);
    EXPECT_NEAR(V.ZoomPercent(), *Step, 1e-6);
  }
  Trigger(*Form, A::vaZoomOut);
  EXPECT_NEAR(V.ZoomPercent(), 10, 1e-6);
  Trigger(*Form, A::vaZoomIn);
  EXPECT_NEAR(V.ZoomPercent(), 25, 1e-6);
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form), "-25");
}

TEST_F(PdfViewerTest, TheHandToolScrollsAndTheViewHistoryGoesBack) {
  VDB_NEED_DISPLAY();
  auto Form = Open();
  TPDFViewer& V = *Form->dxPDFViewer1;
  Trigger(*Form, A::vaZoom200);
  Trigger(*Form, A::vaHandTool);
  EXPECT_EQ(V.Tool(), TPDFViewer::TTool::tlHand);
  QScrollBar& Bar = *V.verticalScrollBar();
  QScrollBar& Across = *V.horizontalScrollBar();
  Bar.setValue(300);
  Across.setValue(100);
  QWidget& Port = *V.viewport();
  QTest::mousePress(&Port, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  QTest::mouseMove(&Port, QPoint(250, 180));
  QTest::mouseRelease(&Port, Qt::LeftButton, Qt::NoModifier, QPoint(250, 180));
  Settle();
  EXPECT_EQ(Bar.value(), 420);
  EXPECT_EQ(Across.value(), 150);

  Trigger(*Form, A::vaLastPage);
  EXPECT_EQ(V.CurrentPage(), 2);
  Trigger(*Form, A::vaPrevView);
  EXPECT_NE(V.CurrentPage(), 2);
  EXPECT_TRUE(Form->Action(A::vaNextView)->isEnabled());
  Trigger(*Form, A::vaNextView);
  EXPECT_EQ(V.CurrentPage(), 2);
  Trigger(*Form, A::vaFirstPage);
  EXPECT_EQ(V.CurrentPage(), 0);
  EXPECT_FALSE(Form->Action(A::vaPrevPage)->isEnabled());
}

TEST_F(PdfViewerTest, SelectAllAndTheSelectToolCopyThePageText) {
  VDB_NEED_DISPLAY();
  auto Form = Open();
  TPDFViewer& V = *Form->dxPDFViewer1;
  const std::vector<QString> Texts = vdbtest::PdfPageTexts(Pdf);
  Trigger(*Form, A::vaSelectAll);
  EXPECT_EQ(QApplication::clipboard()->text(), Texts[0]);
  Trigger(*Form, A::vaNextPage);
  Trigger(*Form, A::vaSelectAll);
  EXPECT_EQ(QApplication::clipboard()->text(), Texts[1]);
  EXPECT_NE(Texts[1].indexOf(QStringLiteral("Job List")), -1);
  // A rectangle dragged over the job list's title copies the title.
  Trigger(*Form, A::vaActualSize);
  Trigger(*Form, A::vaSelectTool);
  Trigger(*Form, A::vaFirstPage);
  Trigger(*Form, A::vaNextPage);
  const QRect Page = V.ShownPageRect(1);
  QWidget& Port = *V.viewport();
  const double Mm = V.logicalDpiX() / 25.4;
  QTest::mousePress(&Port, Qt::LeftButton, Qt::NoModifier, Page.topLeft() + QPoint(int(8 * Mm), int(8 * Mm)));
  QTest::mouseMove(&Port, Page.topLeft() + QPoint(int(80 * Mm), int(24 * Mm)));
  QTest::mouseRelease(&Port, Qt::LeftButton, Qt::NoModifier, Page.topLeft() + QPoint(int(80 * Mm), int(24 * Mm)));
  Settle();
  EXPECT_EQ(V.SelectedText().trimmed(), QStringLiteral("Job List"));
  EXPECT_EQ(QApplication::clipboard()->text().trimmed(), QStringLiteral("Job List"));
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form));
}

TEST_F(PdfViewerTest, TheWindowStateIsRestoredOnASecondOpening) {
  VDB_NEED_DISPLAY();
  vdbtest::MakeFolders(Desktop.Settings());
  vdb::app::InitSettingsPaths();
  vdbtest::ScriptedScreens Screens;
  {
    auto Form = Open();
    Form->setGeometry(140, 90, 700, 420);
    Settle();
    Form->SaveFormState();
  }
  const std::string Ini = vdbtest::ReadWholeFile(Desktop.Settings() + "formstate.ini");
  EXPECT_NE(Ini.find("[FormPDFController]"), std::string::npos) << Ini;
  TFormPDFController Again;
  Again.RestoreFormState();
  Again.show();
  Settle();
  EXPECT_EQ(Again.geometry(), QRect(140, 90, 700, 420));
}

TEST_F(PdfViewerTest, PrintGivesEveryPageOnA4) {
  VDB_NEED_DISPLAY();
  fs::create_directories(Desktop.Root() + "/printed");
  vdb::platform::ui::TFakePrinterService Printers(Desktop.Root() + "/printed");
  vdb::platform::ui::TUIServices WithPrinters = vdb::platform::ui::UIServices();
  WithPrinters.Printers = &Printers;
  vdb::platform::ui::TScopedUIServices PrinterScope(WithPrinters);
  auto Form = Open();
  const TPDFPrintSetup& Setup = Form->GetComponentPrinter();
  EXPECT_EQ(Setup.Scale, TPDFPrintScale::psFitToPage);
  EXPECT_DOUBLE_EQ(Setup.MarginLeft, 12.7);
  EXPECT_DOUBLE_EQ(Setup.Header, 6.35);
  Trigger(*Form, A::vaPrint);
  ASSERT_EQ(Printers.Jobs.size(), 1u);
  EXPECT_EQ(Printers.Jobs[0].PrinterName, u"Office Laser");
  EXPECT_TRUE(Printers.Jobs[0].Finished);
  const std::vector<QSizeF> Sizes = vdbtest::PdfPageSizes(Printers.Jobs[0].FileName);
  ASSERT_EQ(Sizes.size(), 3u);
  for (std::size_t I = 0; I < Sizes.size(); ++I) {
    const bool Landscape = I == 2;
    EXPECT_NEAR(Sizes[I].width(), Landscape ? 297 : 210, 0.5) << I;
    EXPECT_NEAR(Sizes[I].height(), Landscape ? 210 : 297, 0.5) << I;
  }
  // The printed pages, for people to look at.
  std::unique_ptr<Poppler::Document> Printed =
      Poppler::Document::load(QString::fromStdString(Printers.Jobs[0].FileName));
  for (int I = 0; I < Printed->numPages(); ++I)
    vdbtest::SaveScreenshot(Printed->page(I)->renderToImage(80, 80), "-page-" + std::to_string(I + 1));
  vdbtest::SaveScreenshot(Printed->page(1)->renderToImage(200, 200, 0, 0, 900, 500), "-page-2-detail");
}

TEST_F(PdfViewerTest, AFileThatIsNoPdfFileShowsTheRefusalAndNothingElse) {
  VDB_NEED_DISPLAY();
  auto Form = Open();
  const std::string Text = Desktop.Root() + "/notes.pdf";
  vdbtest::WriteFileText(Text, "not a PDF file\n");
  EXPECT_FALSE(Form->dxPDFViewer1->LoadFromFile(PathToHost(Text)));
  Settle();
  ASSERT_EQ(Messages.Calls.size(), 1u);
  EXPECT_EQ(Messages.Calls[0].Name, u"Error");
  EXPECT_EQ(Messages.Calls[0].Text, u"Unable to open the PDF file <" + PathToHost(Text) + u">.");
  EXPECT_EQ(Form->dxPDFViewer1->Document(), nullptr);
  EXPECT_FALSE(Form->Action(A::vaPrint)->isEnabled());
  vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Form));
}

}  // namespace
