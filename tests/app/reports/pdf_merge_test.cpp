// Merging an exported PDF file with its attachments: the pages in order
// with their own sizes, the files that are left out, the group and mode of
// the file replaced, and the failures that must leave the export byte for
// byte as it was with nothing beside it. The merged demo job list goes to
// PNG files for people to look at (screenshots/report-pages/merge/).
#include "app/reports/pdf_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/reports/report_errors.h"
#include "engine/core/vdb_os_files.h"
#include "support/job_list_report.h"
#include "report_test_support.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using vdb::app::reports::EReportFileError;
using vdb::app::reports::MergePDFFiles;
using vdb::platform::PathToHost;
using vdb::platform::host::TStringList;
using Texts = std::vector<std::string>;

std::unique_ptr<TStringList> Names(const std::vector<std::string>& Paths) {
  auto List = std::make_unique<TStringList>();
  for (const std::string& Path : Paths) List->Add(PathToHost(Path));
  return List;
}

// a (2 pages), b (1 page, A5 landscape), the output r (3), c (1), a FIFO
// and a text file named ".pdf", in a folder that the group shares.
class PdfMergeTest : public ::testing::Test {
 public:
  void SetUp() override {
    vdbtest::NeedReportApplication();
    ::chmod(Dir.Path().c_str(), 0777);
    vdbtest::WriteTextPdf(File("a"), {"a1", "a2"});
    vdbtest::WriteTextPdf(File("b"), {"b1"}, QSizeF(210, 148));
    vdbtest::WriteTextPdf(File("r"), {"r1", "r2", "r3"});
    vdbtest::WriteTextPdf(File("c"), {"c1"});
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    vdbtest::WriteFileText(File("text"), "not a PDF file\n");
    ASSERT_EQ(::chmod(File("r").c_str(), 0640), 0);
  }
  void TearDown() override { vdb::core::SetOSFaultHook(nullptr); }
  std::string File(const std::string& Name) const { return Dir / (Name + ".pdf"); }

  vdbtest::TempDir Dir{"vdb_pdf_merge"};
};

struct MergeCase {
  const char* Name;
  Texts Before;
  Texts After;
  Texts Pages;
};

class PdfMergeOrderTest : public PdfMergeTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(PdfMergeOrderTest, CopiesThePagesInOrderWithTheirOwnSizesAndKeepsTheGroupAndMode) {
  auto Paths = [&](const Texts& Stems) {
    std::vector<std::string> Result;
    for (const std::string& Stem : Stems) Result.push_back(File(Stem));
    return Result;
  };
  const std::set<std::string> Before = vdbtest::FolderNames(Dir.Path());
  struct stat Old {};
  ASSERT_EQ(::stat(File("r").c_str(), &Old), 0);
  MergePDFFiles(PathToHost(File("r")), *Names(Paths(GetParam().Before)), *Names(Paths(GetParam().After)));
  EXPECT_EQ(vdbtest::PdfPageTrimmedTexts(File("r")), GetParam().Pages);
  // Nothing is drawn again: b's page keeps its size, the others are A4.
  const std::vector<QSizeF> Sizes = vdbtest::PdfPageSizes(File("r"));
  for (std::size_t I = 0; I < Sizes.size(); ++I) {
    const QSizeF Expected = GetParam().Pages[I] == "b1" ? QSizeF(210, 148) : QSizeF(210, 297);
    EXPECT_NEAR(Sizes[I].width(), Expected.width(), 0.5) << I;
    EXPECT_NEAR(Sizes[I].height(), Expected.height(), 0.5) << I;
  }
  struct stat New {};
  ASSERT_EQ(::stat(File("r").c_str(), &New), 0);
  EXPECT_EQ(New.st_mode & 0777, 0640u);
  EXPECT_EQ(New.st_gid, Old.st_gid);
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), Before);
}

INSTANTIATE_TEST_SUITE_P(
    Merges, PdfMergeOrderTest,
    ::testing::Values(MergeCase{"BeforeAndAfter", {"a", "missing", "b"}, {"c"}, {"a1", "a2", "b1", "r1", "r2", "r3", "c1"}},
                      MergeCase{"EmptyLists", {}, {}, {"r1", "r2", "r3"}},
                      MergeCase{"AFifoAndATextFileAreLeftOut", {}, {"fifo", "text", "c"}, {"r1", "r2", "r3", "c1"}},
                      MergeCase{"TheSameFileTwice", {"a", "a"}, {}, {"a1", "a2", "a1", "a2", "r1", "r2", "r3"}}),
    [](const ::testing::TestParamInfo<MergeCase>& Info) { return std::string(Info.param.Name); });

// Every failure leaves the export as it was and no temporary file beside it.
struct FailedMerge {
  const char* Name;
  std::function<void(PdfMergeTest& Test)> Arrange;
  Texts After;
  // Part of the error's text: the failure is the one arranged.
  const char* Reason;
};

// Fails every step of the OS layer of that name with Error.
std::function<void(PdfMergeTest&)> FailEach(const char* Step, int Error) {
  return [Step, Error](PdfMergeTest&) {
    vdb::core::SetOSFaultHook([Step, Error](const char* At) { return std::string(At) == Step ? Error : 0; });
  };
}

class PdfMergeFailureTest : public PdfMergeTest, public ::testing::WithParamInterface<FailedMerge> {};

TEST_P(PdfMergeFailureTest, LeavesTheExportByteForByteAsItWas) {
  // c cut in half: its cross-reference table is gone.
  const std::vector<vdb::core::Byte> Whole = vdbtest::ReadFileBytes(File("c"));
  vdbtest::WriteFileBytes(File("cut"), std::vector<vdb::core::Byte>(Whole.begin(), Whole.begin() + Whole.size() / 2));
  GetParam().Arrange(*this);
  const std::vector<vdb::core::Byte> Old = vdbtest::ReadFileBytes(File("r"));
  const std::set<std::string> Before = vdbtest::FolderNames(Dir.Path());
  bool Raised = false;
  try {
    std::optional<vdbtest::TUnprivileged> AsUser;
    if (std::string(GetParam().Name) == "FolderWithoutWriteBits") AsUser.emplace();
    std::vector<std::string> After;
    for (const std::string& Stem : GetParam().After) After.push_back(File(Stem));
    MergePDFFiles(PathToHost(File("r")), *Names({File("a")}), *Names(After));
  } catch (const EReportFileError& Error) {
    Raised = true;
    EXPECT_EQ(Error.FileName(), PathToHost(File("r")));
    EXPECT_NE(std::string(Error.what()).find(GetParam().Reason), std::string::npos) << Error.what();
  }
  vdb::core::SetOSFaultHook(nullptr);
  ::chmod(Dir.Path().c_str(), 0777);
  EXPECT_TRUE(Raised);
  EXPECT_EQ(vdbtest::ReadFileBytes(File("r")), Old);
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), Before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PdfMergeFailureTest,
    ::testing::Values(FailedMerge{"ADamagedAfterFile", [](PdfMergeTest&) {}, {"c", "cut"}, "cut.pdf"},
                      FailedMerge{"FolderWithoutWriteBits",
                                  [](PdfMergeTest& Test) { ::chmod(Test.Dir.Path().c_str(), 0555); },
                                  {"c"},
                                  "Permission denied"},
                      FailedMerge{"TheRenameFails", FailEach("replace", EIO), {"c"}, "Input/output error"},
                      FailedMerge{"AWriteFails", FailEach("write", ENOSPC), {"c"}, "No space left on device"},
                      FailedMerge{"TheOutputIsNoPdfFile",
                                  [](PdfMergeTest& Test) { vdbtest::WriteFileText(Test.File("r"), "an export\n"); },
                                  {"c"},
                                  "it is not a PDF file"}),
    [](const ::testing::TestParamInfo<FailedMerge>& Info) { return std::string(Info.param.Name); });

// The demo job list with a page before and after it, for people to look at.
TEST(PdfMergeDemoTest, TheMergedJobListKeepsItsPagesBetweenTheAttachments) {
  vdbtest::NeedReportApplication();
  vdbtest::DesktopFolders Desktop;
  const std::string Folder = vdbtest::ReportPagesFolder("merge");
  const std::string Pdf = vdbtest::ExportDemoJobList(Folder + "/Job List.pdf");
  const std::size_t JobListPages = vdbtest::PdfPageTexts(Pdf).size();
  ASSERT_GT(JobListPages, 0u);
  vdbtest::WriteTextPdf(Desktop.Root() + "/cover.pdf", {"Cover"});
  vdbtest::WriteTextPdf(Desktop.Root() + "/terms.pdf", {"Terms"}, QSizeF(297, 210));
  MergePDFFiles(PathToHost(Pdf), *Names({Desktop.Root() + "/cover.pdf"}), *Names({Desktop.Root() + "/terms.pdf"}));
  const std::vector<std::string> Pages = vdbtest::PdfPageTrimmedTexts(Pdf);
  ASSERT_EQ(Pages.size(), JobListPages + 2);
  EXPECT_EQ(Pages.front(), "Cover");
  EXPECT_NE(Pages[1].find("Job List"), std::string::npos) << Pages[1];
  EXPECT_EQ(Pages.back(), "Terms");
  EXPECT_EQ(vdbtest::RenderPdfPages(Pdf, Folder).size(), Pages.size());
}

}  // namespace
