// The layout of pages over fixed text metrics: page counts from the band
// heights, page numbers, text that wraps and grows its band, regions that
// keep together or break between lines, hidden objects, and a start-page
// handler that changes the rest of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/reports/report.h"
#include "app/reports/report_paginator.h"
#include "report_test_support.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;

String Num(int Value) {
  const std::string Text = std::to_string(Value);
  return String(Text.begin(), Text.end());
}

using vdbtest::BandHeights;

// The report of the page-count cases: one text per band, the detail's
// from the source, the footer's the page numbers.
void BuildCountedReport(TReport& Report, const BandHeights& H, TReportDataSource& Source) {
  struct TBandText {
    TReportBandKind Kind;
    double Height;
    const char16_t* Name;
    const char16_t* Text;
  };
  for (const TBandText& B : {TBandText{TReportBandKind::bkTitle, H.Title, u"dtTitle", u"Title"},
                             TBandText{TReportBandKind::bkHeader, H.Header, u"dtHeader", u"Header"},
                             TBandText{TReportBandKind::bkDetail, H.Detail, u"dtRow", nullptr},
                             TBandText{TReportBandKind::bkSummary, H.Summary, u"dtSummary", u"Summary"},
                             TBandText{TReportBandKind::bkFooter, H.Footer, u"dtPages", nullptr}}) {
    if (B.Height <= 0) continue;
    TReportBand& Band = Report.AddBand(B.Kind);
    Band.Height = B.Height;
    auto& Text = Band.Objects.Add<TReportDataText>(B.Name);
    Text.SetBounds(0, 0, 60, 4);
    if (B.Text) Text.OnGetText = [Value = String(B.Text)] { return Value; };
  }
  Report.Band(TReportBandKind::bkDetail)->DataSource = &Source;
  static_cast<TReportDataText&>(*Report.FindUserObject(u"dtRow")).DataField = u"Row";
  static_cast<TReportDataText&>(*Report.FindUserObject(u"dtPages")).PageNumberFormat = u"Page %d of %d";
}

struct PageCountCase {
  const char* Name;
  int Rows;
  BandHeights Heights;
};

class PageCountTest : public ::testing::TestWithParam<PageCountCase> {};

TEST_P(PageCountTest, PagesFollowTheBandHeightsAndCarryTheirNumbers) {
  const PageCountCase& Case = GetParam();
  vdbtest::FixedTextMetrics Metrics;
  vdbtest::CountingSource Source(Case.Rows);
  TReport Report;
  BuildCountedReport(Report, Case.Heights, Source);
  const std::vector<TReportPage> Pages = PaginateReport(Report, Metrics);
  const int Expected = vdbtest::ExpectedPageCount(Case.Rows, Case.Heights, Report.PageSetup);
  ASSERT_EQ(static_cast<int>(Pages.size()), Expected);

  // Every row once, in order, each command with its record, none below
  // the footer's top; the numbers of every page filled in.
  int NextRow = 1;
  const double FooterTop = Report.PageSetup.PaperHeight - Report.PageSetup.MarginBottom - Case.Heights.Footer;
  for (const TReportPage& Page : Pages) {
    bool Numbered = false;
    for (const TDrawCommand& Command : Page.Commands) {
      if (Command.Object->Name() == u"dtRow") {
        EXPECT_EQ(Command.RecordNo, NextRow);
        EXPECT_EQ(Command.Text, u"Row " + Num(NextRow));
        EXPECT_LE(Command.Bounds.Top + Case.Heights.Detail, FooterTop + 1e-9);
        ++NextRow;
      }
      if (Command.Object->Name() == u"dtPages") {
        EXPECT_EQ(Command.Text, u"Page " + Num(Page.PageNo) + u" of " + Num(Expected));
        EXPECT_DOUBLE_EQ(Command.Bounds.Top, FooterTop);
        Numbered = true;
      }
      if (Command.Object->Name() == u"dtTitle") {
        EXPECT_EQ(Page.PageNo, 1);
      }
    }
    EXPECT_TRUE(Numbered) << "page " << Page.PageNo;
  }
  EXPECT_EQ(NextRow, Case.Rows + 1);
  const auto Texts = vdbtest::CommandTexts(Pages.back());
  if (Case.Heights.Summary > 0) {
    EXPECT_NE(std::find(Texts.begin(), Texts.end(), u"Summary"), Texts.end());
  }
}

// A4, margins of 10 mm: 277 mm between them.
INSTANTIATE_TEST_SUITE_P(
    Bands, PageCountTest,
    ::testing::Values(PageCountCase{"NoRows", 0, {20, 8, 8, 5, 10}},
                      PageCountCase{"OneRow", 1, {20, 8, 8, 5, 10}},
                      // 277 - 8 - 8 - 21 = 240: 48 rows fill page 1 exactly.
                      PageCountCase{"FirstPageExactlyFull", 48, {21, 8, 8, 5, 0}},
                      PageCountCase{"OneRowMore", 49, {21, 8, 8, 5, 0}},
                      PageCountCase{"SummaryMovesToTheNextPage", 48, {21, 8, 8, 5, 4}},
                      PageCountCase{"RowsThatDoNotDivideThePage", 200, {15, 9, 7, 7, 12}},
                      PageCountCase{"ThousandRows", 1000, {20, 8, 8, 5, 12}},
                      PageCountCase{"NoTitle", 1000, {0, 8, 8, 6, 0}}),
    [](const ::testing::TestParamInfo<PageCountCase>& Info) { return std::string(Info.param.Name); });

// The region holds ten lines of a memo below a label; page 1 has room for
// five lines only.
struct RegionCase {
  bool KeepTogether;
  std::set<int> LinePages;
  int Outlines;
};

class RegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, AKeptRegionMovesWholeAndAnotherBreaksBetweenLines) {
  vdbtest::FixedTextMetrics Metrics;
  TReport Report;
  Report.AddBand(TReportBandKind::bkTitle).Height = 277 - 24;  // 24 mm left on page 1
  TReportBand& Detail = Report.AddBand(TReportBandKind::bkDetail);
  Detail.Height = 5;
  auto& Region = Detail.Objects.Add<TReportRegion>(u"rgBlock");
  Region.SetBounds(0, 0, 100, 10);
  Region.KeepTogether = GetParam().KeepTogether;
  auto& Tag = Region.Objects.Add<TReportLabel>(u"lblTag");
  Tag.Caption = u"Tag";
  Tag.SetBounds(0, 0, 20, 4);
  auto& Memo = Region.Objects.Add<TReportMemo>(u"mmLines");
  Memo.SetBounds(0, 4, 80, 0);
  Memo.AutoSize = true;
  for (int I = 1; I <= 10; ++I) Memo.Lines += u"Line " + Num(I) + u"\n";
  Memo.Lines.pop_back();

  const std::vector<TReportPage> Pages = PaginateReport(Report, Metrics);
  std::set<int> LinePages, TagPages;
  std::vector<String> Lines;
  int Outlines = 0;
  for (const TReportPage& Page : Pages)
    for (const TDrawCommand& Command : Page.Commands) {
      if (Command.Object == &Memo) {
        LinePages.insert(Page.PageNo);
        Lines.push_back(Command.Text);
      }
      if (Command.Object == &Tag) TagPages.insert(Page.PageNo);
      if (Command.Object == &Region && Command.Kind == TDrawCommandKind::dcRectangle) ++Outlines;
    }
  EXPECT_EQ(LinePages, GetParam().LinePages);
  EXPECT_EQ(TagPages, std::set<int>{*GetParam().LinePages.begin()});
  ASSERT_EQ(Lines.size(), 10u);
  for (int I = 0; I < 10; ++I) EXPECT_EQ(Lines[static_cast<std::size_t>(I)], u"Line " + Num(I + 1));
  EXPECT_EQ(Outlines, GetParam().Outlines);
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionTest,
                         ::testing::Values(RegionCase{true, {2}, 1}, RegionCase{false, {1, 2}, 2}),
                         [](const ::testing::TestParamInfo<RegionCase>& Info) {
                           return std::string(Info.param.KeepTogether ? "KeepTogether" : "Breaks");
                         });

TEST(PaginationTest, WrappedTextGrowsItsBandAndTheNextRecordStartsBelowIt) {
  vdbtest::FixedTextMetrics Metrics;
  TReport Report;
  TReportBand& Detail = Report.AddBand(TReportBandKind::bkDetail);
  Detail.Height = 5;
  vdbtest::CountingSource Source(2);
  Detail.DataSource = &Source;
  // 2 mm hold 10 characters at 0.2 mm.
  auto& Text = Detail.Objects.Add<TReportDataText>(u"dtText");
  Text.SetBounds(0, 0, 2, 4);
  Text.WordWrap = true;
  Text.AutoSize = true;
  Text.OnGetText = [&] { return String(u"alpha beta gamma delta epsilonzetaetatheta"); };
  auto& Fixed = Detail.Objects.Add<TReportLabel>(u"lblFixed");
  Fixed.SetBounds(30, 0, 20, 4);
  Fixed.Caption = u"one two three four";

  const std::vector<TReportPage> Pages = PaginateReport(Report, Metrics);
  ASSERT_EQ(Pages.size(), 1u);
  std::vector<String> Lines;
  std::vector<double> Tops;
  for (const TDrawCommand& Command : Pages[0].Commands)
    if (Command.Object == &Text && Command.RecordNo == 1) {
      Lines.push_back(Command.Text);
      Tops.push_back(Command.Bounds.Top);
      EXPECT_LE(Metrics.TextWidth(Text.Font, Command.Text), 2 + 1e-9);
    }
  // Words move whole to the next line; a word wider than the line breaks.
  EXPECT_EQ(Lines, (std::vector<String>{u"alpha beta", u"gamma", u"delta", u"epsilonzet", u"aetatheta"}));
  for (std::size_t I = 0; I < Tops.size(); ++I) EXPECT_DOUBLE_EQ(Tops[I], 10 + 4.0 * static_cast<double>(I));
  // A label without wrapping keeps one line and its height.
  int FixedLines = 0;
  for (const TDrawCommand& Command : Pages[0].Commands)
    if (Command.Object == &Fixed && Command.RecordNo == 1) {
      ++FixedLines;
      EXPECT_EQ(Command.Text, u"one two three four");
    }
  EXPECT_EQ(FixedLines, 1);
  // The second record starts below the five lines of the first.
  for (const TDrawCommand& Command : Pages[0].Commands) {
    if (Command.RecordNo == 2 && Command.Object == &Fixed) {
      EXPECT_DOUBLE_EQ(Command.Bounds.Top, 10 + 5 * 4.0);
    }
  }
}

TEST(PaginationTest, HiddenObjectsAndBandsPrintNothingAndTakeNoRoom) {
  vdbtest::FixedTextMetrics Metrics;
  TReport Report;
  TReportBand& Header = Report.AddBand(TReportBandKind::bkHeader);
  Header.Height = 30;
  Header.Visible = false;
  Header.Objects.Add<TReportLabel>(u"lblHeader").Caption = u"Header";
  TReportBand& Detail = Report.AddBand(TReportBandKind::bkDetail);
  Detail.Height = 4;
  auto& Shown = Detail.Objects.Add<TReportLabel>(u"lblShown");
  Shown.Caption = u"Shown";
  Shown.SetBounds(0, 0, 20, 4);
  auto& Hidden = Detail.Objects.Add<TReportMemo>(u"mmHidden");
  Hidden.Lines = u"a b c d e f g h i j k l m n o p";
  Hidden.Width = 1;
  Hidden.AutoSize = true;
  Hidden.Visible = false;
  auto& Region = Detail.Objects.Add<TReportRegion>(u"rgHidden");
  Region.Visible = false;
  Region.Height = 100;
  Region.Objects.Add<TReportLabel>(u"lblInside").Caption = u"Inside";

  const std::vector<TReportPage> Pages = PaginateReport(Report, Metrics);
  ASSERT_EQ(Pages.size(), 1u);
  ASSERT_EQ(Pages[0].Commands.size(), 1u);
  EXPECT_EQ(Pages[0].Commands[0].Text, u"Shown");
  EXPECT_DOUBLE_EQ(Pages[0].Commands[0].Bounds.Top, 10);
}

TEST(PaginationTest, AStartPageHandlerChangesTheRestOfTheRun) {
  vdbtest::FixedTextMetrics Metrics;
  vdbtest::CountingSource Source(150);
  TReport Report;
  BuildCountedReport(Report, {0, 8, 8, 5, 0}, Source);
  // As an export that keeps the page header on the first page only.
  std::vector<int> Started, Ended;
  Report.Events.OnStartPage = [&](int PageNo) {
    Started.push_back(PageNo);
    Report.Band(TReportBandKind::bkHeader)->Visible = PageNo == 1;
  };
  Report.Events.OnEndPage = [&](int PageNo) { Ended.push_back(PageNo); };
  const std::vector<TReportPage> Pages = PaginateReport(Report, Metrics);
  ASSERT_GE(Pages.size(), 3u);
  for (const TReportPage& Page : Pages) {
    const auto Texts = vdbtest::CommandTexts(Page);
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), u"Header"), Page.PageNo == 1 ? 1 : 0) << Page.PageNo;
  }
  // Without the header, later pages hold more rows: 261 / 5 and 269 / 5.
  EXPECT_EQ(std::count_if(Pages[1].Commands.begin(), Pages[1].Commands.end(),
                          [](const TDrawCommand& C) { return C.Object->Name() == u"dtRow"; }),
            53);
  std::vector<int> Numbers;
  for (const TReportPage& Page : Pages) Numbers.push_back(Page.PageNo);
  EXPECT_EQ(Started, Numbers);
  EXPECT_EQ(Ended, Numbers);
}

TEST(PaginationTest, PageNumberFormats) {
  struct Case {
    const char16_t* Format;
    const char16_t* Expected;
  };
  for (const Case& C : {Case{u"Page %d of %d", u"Page 3 of 12"}, Case{u"%d/%d", u"3/12"},
                        Case{u"Page %d", u"Page 3"}, Case{u"No numbers", u"No numbers"},
                        Case{u"%d %d %d %%d", u"3 12 %d %%d"}, Case{u"100% %d", u"100% 3"}, Case{u"%", u"%"}})
    EXPECT_EQ(FormatPageNumbers(C.Format, 3, 12), C.Expected) << vdb::platform::HostToUtf8(C.Format);
}

TEST(PaginationTest, ABandTallerThanAPageGetsPagesOfItsOwnAndTheRunEnds) {
  vdbtest::FixedTextMetrics Metrics;
  TReport Report;
  TReportBand& Detail = Report.AddBand(TReportBandKind::bkDetail);
  Detail.Height = 5;
  // One image of 400 mm: it never breaks, and fits on no page.
  auto& Image = Detail.Objects.Add<TReportImage>(u"imgTall");
  Image.SetBounds(0, 0, 50, 400);
  Image.Picture = std::make_shared<const std::vector<unsigned char>>(1, 0);
  auto& After = Report.AddBand(TReportBandKind::bkSummary).Objects.Add<TReportLabel>(u"lblAfter");
  After.Caption = u"After";
  After.SetBounds(0, 0, 20, 4);
  const std::vector<TReportPage> Pages = PaginateReport(Report, Metrics);
  ASSERT_EQ(Pages.size(), 2u);
  ASSERT_EQ(Pages[0].Commands.size(), 1u);
  EXPECT_EQ(Pages[0].Commands[0].Object, &Image);
  EXPECT_EQ(vdbtest::CommandTexts(Pages[1]), std::vector<String>{u"After"});
}

}  // namespace
