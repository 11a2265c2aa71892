// The header block: where the image and the text go on the page for each
// position and choice of below or beside, what prints nothing, the first
// page or every page, and objects kept across applies; then a header on
// the job list of the demo Jobs database, as a PDF file and its pages as
// PNG files for people to look at (screenshots/report-pages/header/).
#include "app/reports/qt/report_header_block.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <sstream>

#include "app/demo/demo_environment.h"
#include "app/reports/report_paginator.h"
#include "app/units/check_run.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "support/job_list_report.h"
#include "platform/field.h"
#include "report_test_support.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::PathToHost;
using vdb::platform::String;

const QColor LogoColour(20, 120, 200);

// A logo of Width x Height millimetres at 96 dots per inch.
std::string WriteLogo(const std::string& Path, double Width, double Height) {
  constexpr double DotsPerMm = 96 / 25.4;
  QImage Logo(static_cast<int>(Width * DotsPerMm + 0.5), static_cast<int>(Height * DotsPerMm + 0.5),
              QImage::Format_RGB32);
  Logo.fill(LogoColour);
  Logo.setDotsPerMeterX(3780);
  Logo.setDotsPerMeterY(3780);
  EXPECT_TRUE(Logo.save(QString::fromStdString(Path), "PNG"));
  return Path;
}

const TDrawCommand* FindCommand(const TReportPage& Page, TDrawCommandKind Kind) {
  for (const TDrawCommand& Command : Page.Commands)
    if (Command.Kind == Kind && Command.Object && Command.Object->Name() != u"dtRow") return &Command;
  return nullptr;
}

class HeaderBlockTest : public ::testing::Test {
 protected:
  HeaderBlockTest() {
    vdbtest::NeedReportApplication();
    // A4 portrait, 10 mm margins: 190 mm of printable width.
    TReportBand& Detail = Report.AddBand(TReportBandKind::bkDetail);
    Detail.Height = 6;
    Detail.DataSource = &Rows;
    auto& Row = Detail.Objects.Add<TReportDataText>(u"dtRow");
    Row.DataField = u"Row";
    Row.SetBounds(0, 0, 60, 4);
    Report.TextMetrics = &Metrics;
  }
  std::vector<TReportPage> Pages() { return PaginateReport(Report, Metrics); }

  vdbtest::TempDir Dir;
  // 100 x 50 mm: made smaller to 60 x 30.
  const std::string Logo = WriteLogo(Dir / "logo.png", 100, 50);
  vdbtest::FixedTextMetrics Metrics;
  vdbtest::CountingSource Rows{1};
  TReport Report;
};

TEST_F(HeaderBlockTest, TheImageAndTheTextGoWhereTheHeaderPutsThem) {
  struct Case {
    const char* Name;
    TImagePosition Position;
    bool Below;
    // Page coordinates: the image's left, the text's left, top and width
    // (-1: no image).
    double ImageLeft, TextLeft, TextTop, TextWidth;
  };
  // Indents: image 5, text 4 left and 6 right.
  const Case Cases[] = {
      {"right, text below", TImagePosition::ipRight, true, 135, 14, 43, 180},
      {"left, text below", TImagePosition::ipLeft, true, 15, 14, 43, 180},
      {"centred, without indent", TImagePosition::ipCentre, true, 75, 14, 43, 180},
      {"right, text beside", TImagePosition::ipRight, false, 135, 14, 10, 118},
      {"left, text beside", TImagePosition::ipLeft, false, 15, 78, 10, 116},
      {"centred, text beside", TImagePosition::ipCentre, false, 75, 138, 10, 56},
  };
  for (const Case& C : Cases) {
    TBoQReportHeader H;
    H.ImageFilename = PathToHost(Logo);
    H.ImageIndent = 5;
    H.ImagePosition = C.Position;
    H.HeaderText = u"Bayside Estimating";
    H.HeaderTextBelowImage = C.Below;
    H.HeaderTextLeftIndent = 4;
    H.HeaderTextRightIndent = 6;
    H.HeaderTextAlign = THeaderTextAlign::htaCentre;
    ApplyReportHeaderBlock(Report, H);
    const std::vector<TReportPage> P = Pages();
    ASSERT_EQ(P.size(), 1u) << C.Name;
    const TDrawCommand* Image = FindCommand(P[0], TDrawCommandKind::dcImage);
    const TDrawCommand* Text = FindCommand(P[0], TDrawCommandKind::dcText);
    ASSERT_TRUE(Image && Text) << C.Name;
    EXPECT_NEAR(Image->Bounds.Left, C.ImageLeft, 0.01) << C.Name;
    EXPECT_NEAR(Image->Bounds.Top, 10, 0.01) << C.Name;
    EXPECT_NEAR(Image->Bounds.Width, 60, 0.1) << C.Name;
    EXPECT_NEAR(Image->Bounds.Height, 30, 0.1) << C.Name;
    EXPECT_NEAR(Text->Bounds.Left, C.TextLeft, 0.1) << C.Name;
    EXPECT_NEAR(Text->Bounds.Top, C.TextTop, 0.1) << C.Name;
    EXPECT_NEAR(Text->Bounds.Width, C.TextWidth, 0.1) << C.Name;
    EXPECT_TRUE(Text->RichText) << C.Name;
    EXPECT_EQ(Text->Alignment, TReportAlignment::taCenter) << C.Name;
    EXPECT_EQ(Text->Font.Name, u"Courier New") << C.Name;
    EXPECT_EQ(Text->Font.Size, 9) << C.Name;
    // The body starts 3 mm below the lower of the two.
    const double Lower = std::max(Image->Bounds.Bottom(), Text->Bounds.Bottom());
    EXPECT_NEAR(P[0].Commands.back().Bounds.Top, Lower + 3, 0.1) << C.Name;
  }
}

TEST_F(HeaderBlockTest, WhatCannotPrintIsLeftOut) {
  vdbtest::WriteTextFile(Dir / "notes.png", "not a picture");
  struct Case {
    const char* Name;
    std::function<void(TBoQReportHeader&)> Change;
    bool Image, Text;
  };
  const Case Cases[] = {
      {"both", [](auto&) {}, true, true},
      {"a hidden image", [](auto& H) { H.ImageVisible = false; }, false, true},
      {"an image that is gone", [&](auto& H) { H.ImageFilename = PathToHost(Dir / "gone.png"); }, false,
       true},
      {"a file that is no picture", [&](auto& H) { H.ImageFilename = PathToHost(Dir / "notes.png"); }, false,
       true},
      {"no file name", [](auto& H) { H.ImageFilename = u" "; }, false, true},
      {"a hidden text", [](auto& H) { H.HeaderTextVisible = false; }, true, false},
      {"blank text", [](auto& H) { H.HeaderText = u"  \n "; }, true, false},
      {"rich text without a letter", [](auto& H) { H.HeaderText = u"<p> </p><p></p>"; }, true, false},
      {"neither",
       [](auto& H) {
         H.HeaderText.clear();
         H.ImageVisible = false;
       },
       false, false},
  };
  for (const Case& C : Cases) {
    TBoQReportHeader H;
    H.ImageFilename = PathToHost(Logo);
    H.HeaderText = u"Bayside Estimating";
    C.Change(H);
    ApplyReportHeaderBlock(Report, H);
    const std::vector<TReportPage> P = Pages();
    const TDrawCommand* Image = FindCommand(P[0], TDrawCommandKind::dcImage);
    const TDrawCommand* Text = FindCommand(P[0], TDrawCommandKind::dcText);
    EXPECT_EQ(Image != nullptr, C.Image) << C.Name;
    EXPECT_EQ(Text != nullptr, C.Text) << C.Name;
    if (Text && !C.Image) {
      EXPECT_NEAR(Text->Bounds.Top, 10, 0.01) << C.Name;
    }
    if (!C.Image && !C.Text) {
      EXPECT_NEAR(P[0].Commands.back().Bounds.Top, 10, 0.01) << C.Name;
    }
  }
}

TEST_F(HeaderBlockTest, ThePlainTextAndTheFontOfAHeaderPrintAsItSays) {
  TBoQReportHeader H;
  H.ImageVisible = false;
  H.HeaderText = u"Smith & <Sons>\nHarbour Road";
  H.HeaderFontName = u" ";
  H.HeaderFontSize = 0;
  H.HeaderFontBold = true;
  H.HeaderFontItalic = true;
  ApplyReportHeaderBlock(Report, H);
  std::vector<TReportPage> P = Pages();
  const TDrawCommand* Text = FindCommand(P[0], TDrawCommandKind::dcText);
  ASSERT_NE(Text, nullptr);
  QTextDocument Document;
  Document.setHtml(QString::fromStdU16String(Text->Text));
  EXPECT_EQ(Document.toPlainText().replace(QChar::LineSeparator, u'\n'),
            QStringLiteral("Smith & <Sons>\nHarbour Road"));
  EXPECT_EQ(Text->Font.Name, u"Courier New");
  EXPECT_EQ(Text->Font.Size, 9);
  EXPECT_TRUE(Text->Font.Bold && Text->Font.Italic);
  H.HeaderFontName = u"DejaVu Sans";
  H.HeaderFontSize = 100000;
  ApplyReportHeaderBlock(Report, H);
  P = Pages();
  Text = FindCommand(P[0], TDrawCommandKind::dcText);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Text->Font.Name, u"DejaVu Sans");
  EXPECT_EQ(Text->Font.Size, 500);
}

TEST_F(HeaderBlockTest, TheHeaderPrintsOnTheFirstPageOrOnEveryPage) {
  vdbtest::CountingSource Many(100);
  Report.Band(TReportBandKind::bkDetail)->DataSource = &Many;
  TBoQReportHeader H;
  H.ImageFilename = PathToHost(Logo);
  H.HeaderText = u"Bayside Estimating";
  ApplyReportHeaderBlock(Report, H);
  const TReportObject* Image = Report.FindUserObject(u"imgReportHeader");
  const TReportObject* Text = Report.FindUserObject(u"rtReportHeader");
  for (bool FirstOnly : {true, false}) {
    H.ShowOnFirstPageOnly = FirstOnly;
    ApplyReportHeaderBlock(Report, H);
    // The same objects, so that pages made before stay valid.
    EXPECT_EQ(Report.FindUserObject(u"imgReportHeader"), Image);
    EXPECT_EQ(Report.FindUserObject(u"rtReportHeader"), Text);
    const std::vector<TReportPage> P = Pages();
    ASSERT_GE(P.size(), 3u);
    int Rows = 0;
    for (const TReportPage& Page : P) {
      const bool Printed = FindCommand(Page, TDrawCommandKind::dcImage) != nullptr;
      EXPECT_EQ(Printed, Page.PageNo == 1 || !FirstOnly) << FirstOnly << " page " << Page.PageNo;
      for (const TDrawCommand& Command : Page.Commands) {
        if (Command.Object && Command.Object->Name() == u"dtRow") {
          ++Rows;
          // No row under the header block.
          if (Printed) {
            EXPECT_GE(Command.Bounds.Top, 10 + 30 + 3 + 3.6 + 3 - 0.01) << Page.PageNo;
          }
        }
      }
    }
    EXPECT_EQ(Rows, 100) << FirstOnly;
  }
}

// The job list over the large demo set and more jobs, with a logo on the
// right and a centred two-line text below it.
class HeaderOnJobListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::NeedReportApplication();
    std::ostringstream Out, Err;
    vdb::app::demo::TDemoOptions Options;
    Options.Size = vdb::app::demo::dsLarge;
    ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(Options, Out, Err), 0) << Err.str();
    // Enough jobs for three pages: copies of the first with numbers and
    // descriptions of their own.
    vdb::app::InitSettingsPaths();
    vdb::app::ResolveDatabaseFolders();
    vdb::app::TDatabasesDM Databases(nullptr);
    Databases.Open(false, true);
    vdb::dataset::TVDBTable Jobs(nullptr);
    Jobs.SetDatabaseName(vdb::app::JobsDatabaseName);
    Jobs.SetTableName(u"Jobs");
    Jobs.Open();
    Jobs.First();
    std::vector<vdb::platform::TVariant> Values;
    for (int I = 0; I < Jobs.FieldCount(); ++I) Values.push_back(Jobs.Fields()[I]->AsVariant());
    const int JobID = Jobs.Fields().IndexOf(Jobs.FieldByName(u"JobID"));
    const int Description = Jobs.Fields().IndexOf(Jobs.FieldByName(u"Description"));
    for (int N = 1; N <= AddedJobs; ++N) {
      Values[static_cast<std::size_t>(JobID)] =
          vdb::platform::TVariant(static_cast<vdb::platform::Integer>(1000 + N));
      Values[static_cast<std::size_t>(Description)] =
          vdb::platform::TVariant(u"Extension, plot " + vdb::platform::Utf8ToHost(std::to_string(100 + N)));
      Jobs.AppendRecord(Values);
    }
    Jobs.Close();
    Databases.Close();
  }
  void TearDown() override { vdb::dataset::GetDefaultSession()->RemoveAllPasswords(); }

  // Exports the job list with the header; the PDF file's name.
  std::string Export(const std::string& Name, bool FirstPageOnly, const std::string& Folder) {
    vdbtest::JobListReport JobList;
    TReport& Report = JobList.Report();
    TBoQReportHeader H;
    H.ImageFilename = PathToHost(Logo);
    H.ImagePosition = TImagePosition::ipRight;
    H.HeaderText = u"Bayside Estimating Ltd\n14 Harbour Road, Wellington";
    H.HeaderTextAlign = THeaderTextAlign::htaCentre;
    H.HeaderFontName = u"DejaVu Sans";
    H.HeaderFontSize = 12;
    H.HeaderFontBold = true;
    H.ShowOnFirstPageOnly = FirstPageOnly;
    ApplyReportHeaderBlock(Report, H);
    Report.ExportFileName = PathToHost(Folder + "/" + Name);
    Report.PrintToDevice(u"PDF");
    return Folder + "/" + Name + ".pdf";
  }

  vdbtest::DesktopFolders Desktop;
  static constexpr int AddedJobs = 84;
  const std::string Logo = WriteLogo(Desktop.Root() + "/logo.png", 50, 25);
};

// Where the logo's colour lies on a rendered page: its box in pixels, or an
// empty box when the page has none of it.
QRect LogoPixels(const std::string& Png) {
  const QImage Page(QString::fromStdString(Png));
  QRect Box;
  for (int Y = 0; Y < Page.height(); ++Y)
    for (int X = 0; X < Page.width(); ++X)
      if (const QColor C = Page.pixelColor(X, Y); std::abs(C.red() - LogoColour.red()) <= 12 &&
                                                  std::abs(C.green() - LogoColour.green()) <= 12 &&
                                                  std::abs(C.blue() - LogoColour.blue()) <= 12)
        Box |= QRect(X, Y, 1, 1);
  return Box;
}

TEST_F(HeaderOnJobListTest, AHeaderOnTheFirstPageOrOnEveryPageOfTheJobList) {
  const QString Lines[] = {QStringLiteral("Bayside Estimating Ltd"),
                           QStringLiteral("14 Harbour Road, Wellington")};
  for (bool FirstPageOnly : {true, false}) {
    const std::string Folder =
        vdbtest::ReportPagesFolder(FirstPageOnly ? "header/first-page" : "header/all-pages");
    const std::string Pdf = Export("Job List", FirstPageOnly, Folder);
    const std::vector<QString> Texts = vdbtest::PdfPageTexts(Pdf);
    ASSERT_EQ(Texts.size(), 3u) << FirstPageOnly;
    for (std::size_t Page = 0; Page < Texts.size(); ++Page)
      for (const QString& Line : Lines)
        EXPECT_EQ(Texts[Page].contains(Line), Page == 0 || !FirstPageOnly)
            << FirstPageOnly << " page " << Page + 1 << ": " << Line.toStdString();
    // The text is centred across the printable width (10 to 200 mm).
    double Left = 1e9, Right = -1e9;
    for (const vdbtest::PdfWord& Word : vdbtest::PdfPageWords(Pdf, 0))
      if (Word.Text == QStringLiteral("Bayside") || Word.Text == QStringLiteral("Ltd")) {
        Left = std::min(Left, Word.Box.left());
        Right = std::max(Right, Word.Box.right());
      }
    EXPECT_NEAR((Left + Right) / 2, 105, 2) << FirstPageOnly;

    const std::vector<std::string> Pngs = vdbtest::RenderPdfPages(Pdf, Folder);
    ASSERT_EQ(Pngs.size(), 3u);
    for (std::size_t Page = 0; Page < Pngs.size(); ++Page) {
      const QRect Box = LogoPixels(Pngs[Page]);
      EXPECT_EQ(!Box.isEmpty(), Page == 0 || !FirstPageOnly) << FirstPageOnly << " page " << Page + 1;
      if (Box.isEmpty()) continue;
      // 80 dots per inch: 50 x 25 mm at the right margin, on the top margin.
      constexpr double Dots = 80 / 25.4;
      EXPECT_NEAR(Box.width(), 50 * Dots, 3);
      EXPECT_NEAR(Box.height(), 25 * Dots, 3);
      EXPECT_NEAR(Box.right(), 200 * Dots, 3);
      EXPECT_NEAR(Box.top(), 10 * Dots, 3);
    }
  }
}

}  // namespace
