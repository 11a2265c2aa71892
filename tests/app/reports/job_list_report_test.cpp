// The job list over the large demo set, written to a PDF file whose pages
// go to PNG files for people to look at (screenshots/report-pages/joblist/),
// checked against the demo's jobs read back by SQL; and a template that
// hides a column label and moves the title.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/demo/demo_environment.h"
#include "app/reports/report_template.h"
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

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;

// The jobs as SQL sees them: count, sum of the cost totals, the first
// description and the descriptions in order.
struct JobsBySql {
  int Count = 0;
  vdb::platform::Currency CostSum = 0;
  std::vector<std::string> Descriptions;
};

class Sqlite {
 public:
  Sqlite() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Sqlite() { sqlite3_close(db_); }
  void Exec(const std::string& Sql) {
    EXPECT_EQ(sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << Sql;
  }
  // Each row of the query, its columns as text.
  std::vector<std::vector<std::string>> Rows(const std::string& Sql) {
    std::vector<std::vector<std::string>> Result;
    sqlite3_stmt* Statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, Sql.c_str(), -1, &Statement, nullptr), SQLITE_OK) << Sql;
    while (sqlite3_step(Statement) == SQLITE_ROW) {
      std::vector<std::string> Row;
      for (int I = 0; I < sqlite3_column_count(Statement); ++I) {
        const unsigned char* Text = sqlite3_column_text(Statement, I);
        Row.emplace_back(Text ? reinterpret_cast<const char*>(Text) : "");
      }
      Result.push_back(std::move(Row));
    }
    sqlite3_finalize(Statement);
    return Result;
  }
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class JobListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::NeedReportApplication();
    std::ostringstream Out, Err;
    vdb::app::demo::TDemoOptions Options;
    Options.Size = vdb::app::demo::dsLarge;
    ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(Options, Out, Err), 0) << Err.str();
    // Cost totals of their own for every job, then the jobs into SQL.
    vdb::app::InitSettingsPaths();
    vdb::app::ResolveDatabaseFolders();
    vdb::app::TDatabasesDM Databases(nullptr);
    Databases.Open(false, true);
    {
      vdb::dataset::TVDBTable Jobs(nullptr);
      Jobs.SetDatabaseName(vdb::app::JobsDatabaseName);
      Jobs.SetTableName(u"Jobs");
      Jobs.Open();
      Sql.Exec("create table Jobs (JobID integer, Description text, CostTotal integer)");
      sqlite3_stmt* Insert = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(Sql.Handle(), "insert into Jobs values (?, ?, ?)", -1, &Insert, nullptr),
                SQLITE_OK);
      for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) {
        const int Id = Jobs.FieldByName(u"JobID")->AsInteger();
        const vdb::platform::Currency Cost = Id * 1234567890LL + 4321;  // ten-thousandths
        Jobs.Edit();
        Jobs.FieldByName(u"CostTotal")->SetAsCurrency(Cost);
        Jobs.Post();
        const std::string Description =
            vdb::platform::HostToUtf8(Jobs.FieldByName(u"Description")->AsString());
        sqlite3_bind_int(Insert, 1, Id);
        sqlite3_bind_text(Insert, 2, Description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(Insert, 3, Jobs.FieldByName(u"CostTotal")->AsCurrency());
        EXPECT_EQ(sqlite3_step(Insert), SQLITE_DONE);
        sqlite3_reset(Insert);
      }
      sqlite3_finalize(Insert);
      Jobs.Close();
    }
    Databases.Close();
    const auto Totals = Sql.Rows("select count(*), sum(CostTotal) from Jobs");
    Expected.Count = std::stoi(Totals[0][0]);
    Expected.CostSum = std::stoll(Totals[0][1]);
    for (const auto& Row : Sql.Rows("select Description from Jobs order by Description"))
      Expected.Descriptions.push_back(Row[0]);
  }
  void TearDown() override { vdb::dataset::GetDefaultSession()->RemoveAllPasswords(); }

  vdbtest::DesktopFolders Desktop;
  Sqlite Sql;
  JobsBySql Expected;
};

TEST_F(JobListTest, TheJobListOfTheLargeDemoSetIsAPdfFileAPersonCanRead) {
  vdbtest::JobListReport JobList;
  ASSERT_EQ(JobList.JobCount(), Expected.Count);
  ASSERT_GT(Expected.Count, 0);
  const std::string Folder = vdbtest::ReportPagesFolder("joblist");
  const std::string Pdf = Folder + "/Job List.pdf";
  TReport& Report = JobList.Report();
  Report.ExportFileName = vdb::platform::PathToHost(Folder + "/Job List");
  Report.PrintToDevice(u"PDF");

  const std::vector<QString> Pages = vdbtest::PdfPageTexts(Pdf);
  using J = vdbtest::JobListReport;
  const int PageCount = vdbtest::ExpectedPageCount(
      Expected.Count, {J::TitleHeight, J::HeaderHeight, J::FooterHeight, J::DetailHeight, J::SummaryHeight},
      Report.PageSetup);
  ASSERT_EQ(static_cast<int>(Pages.size()), PageCount);
  const QString& First = Pages.front();
  EXPECT_TRUE(First.contains(QStringLiteral("Job List")));
  for (const char* Label : {"Job", "Description", "Created", "Created by", "Last modified", "Cost total"})
    EXPECT_TRUE(First.contains(QString::fromUtf8(Label))) << Label;
  EXPECT_TRUE(First.contains(QString::fromStdString(Expected.Descriptions.front())));
  // Every job once, in description order, across the pages.
  const QString All = [&] {
    QString Text;
    for (const QString& Page : Pages) Text += Page;
    return Text;
  }();
  qsizetype At = 0;
  for (const std::string& Description : Expected.Descriptions) {
    const qsizetype Found = All.indexOf(QString::fromStdString(Description), At);
    EXPECT_GE(Found, At) << Description;
    At = std::max(At, Found);
  }
  // The summary's count and sum, each on the line of its caption.
  const String Count = vdb::platform::Utf8ToHost(std::to_string(Expected.Count));
  const String Sum = vdbtest::JobListReport::FormatAmount(Expected.CostSum);
  const std::vector<vdbtest::PdfWord> Words = vdbtest::PdfPageWords(Pdf, PageCount - 1);
  auto ValueBeside = [&](const char* Caption) {
    for (const vdbtest::PdfWord& Word : Words)
      if (Word.Text == QString::fromUtf8(Caption))
        for (const vdbtest::PdfWord& Value : Words)
          if (Value.Box.left() > Word.Box.right() &&
              std::abs(Value.Box.center().y() - Word.Box.center().y()) < 1)
            return Value.Text.toStdU16String();
    return String();
  };
  EXPECT_EQ(ValueBeside("jobs"), Count);
  EXPECT_EQ(ValueBeside("totals"), Sum);
  const std::string Numbers = "Page " + std::to_string(PageCount) + " of " + std::to_string(PageCount);
  EXPECT_TRUE(Pages.back().contains(QString::fromStdString(Numbers))) << Numbers;

  const std::vector<std::string> Pngs = vdbtest::RenderPdfPages(Pdf, Folder);
  EXPECT_EQ(static_cast<int>(Pngs.size()), PageCount);
}

TEST_F(JobListTest, ATemplateHidesAColumnLabelAndMovesTheTitle) {
  const std::string Folder = vdbtest::ReportPagesFolder("joblist-template");
  const std::string Template = Folder + "/Job List.rtm";
  std::ofstream(Template) << R"({ "objects": {
      "lblCreatedBy": { "Visible": false },
      "lblTitle": { "Left": 60, "Top": 5, "Font": { "Name": "DejaVu Serif", "Size": 20 } } } })";
  // The title's first word where a run puts it, with and without the
  // template.
  auto TitleBox = [&](bool WithTemplate, const std::string& Pdf) {
    vdbtest::JobListReport JobList;
    if (WithTemplate) LoadReportTemplate(JobList.Report(), vdb::platform::PathToHost(Template));
    JobList.Report().ExportFileName = vdb::platform::PathToHost(Pdf);
    JobList.Report().PrintToDevice(u"PDF");
    QRectF Title;
    bool CreatedBy = false;
    const std::vector<vdbtest::PdfWord> Words = vdbtest::PdfPageWords(Pdf, 0);
    for (std::size_t I = 0; I < Words.size(); ++I) {
      if (Words[I].Text == QStringLiteral("List") && (Title.isNull() || Words[I].Box.top() < Title.top()))
        Title = Words[I - 1].Box;
      if (Words[I].Text == QStringLiteral("by") && I > 0 && Words[I - 1].Text == QStringLiteral("Created"))
        CreatedBy = true;
    }
    EXPECT_EQ(CreatedBy, !WithTemplate);
    return Title;
  };
  const QRectF Built = TitleBox(false, Folder + "/built-in.pdf");
  const QRectF Moved = TitleBox(true, Folder + "/Job List.pdf");
  // The margins are 10 mm; the title sits 2 mm into its band, 5 mm with
  // the template.
  EXPECT_NEAR(Built.left(), 10, 1);
  EXPECT_NEAR(Built.top(), 12, 1);
  EXPECT_NEAR(Moved.left(), 70, 1);
  EXPECT_NEAR(Moved.top(), 15, 1);
  EXPECT_GT(Moved.height(), Built.height());
  vdbtest::RenderPdfPages(Folder + "/Job List.pdf", Folder);
}

}  // namespace
