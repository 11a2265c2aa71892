// Printing PDF files by printer name to the printer service's fake: the
// pages of the files that exist in order, at their own sizes, the unknown
// printer, a printer that fails during the job, the merged sequence that
// changes no file, and the one object at a time.
#include "app/reports/qt/print_pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/reports/report_errors.h"
#include "platform/ui/qt/fake_printer_service.h"
#include "platform/ui/ui_fakes.h"
#include "report_test_support.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using vdb::app::reports::EReportError;
using vdb::app::reports::TPrintPDF;
using vdb::platform::PathToHost;
using vdb::platform::String;
using vdb::platform::host::TStringList;
using vdb::platform::ui::EPrinterError;
using vdb::platform::ui::TFakePrinterService;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

class PrintPdfTest : public ::testing::Test {
 public:
  void SetUp() override {
    vdbtest::NeedReportApplication();
    fs::create_directories(Dir / "printed");
    Printers.emplace(Dir / "printed");
    Services = vdb::platform::ui::UIServices();
    Services.Printers = &*Printers;
    Services.Messages = &Messages;
    Scope = std::make_unique<vdb::platform::ui::TScopedUIServices>(Services);
    vdbtest::WriteTextPdf(File("a"), {"a1", "a2"});
    vdbtest::WriteTextPdf(File("b"), {"b1"}, QSizeF(210, 148));
    vdbtest::WriteTextPdf(File("r"), {"r1", "r2", "r3"});
    vdbtest::WriteTextPdf(File("c"), {"c1"});
    vdbtest::WriteFileText(File("text"), "not a PDF file\n");
  }
  std::string File(const std::string& Name) const { return Dir / (Name + ".pdf"); }
  std::unique_ptr<TStringList> Names(const Texts& Stems) const {
    auto List = std::make_unique<TStringList>();
    for (const std::string& Stem : Stems) List->Add(PathToHost(File(Stem)));
    return List;
  }
  // The pages of the fake's job, known by their look.
  Texts JobPages(std::size_t Job) const {
    return vdbtest::LookAlikeTexts(Printers->Jobs.at(Job).FileName, {File("a"), File("b"), File("r"), File("c")});
  }

  vdbtest::TempDir Dir{"vdb_print_pdf"};
  std::optional<TFakePrinterService> Printers;
  vdb::platform::ui::TFakeMessageService Messages;
  vdb::platform::ui::TUIServices Services;
  std::unique_ptr<vdb::platform::ui::TScopedUIServices> Scope;
};

TEST_F(PrintPdfTest, PrintFilesPrintsTheFilesThatExistInOrderAtTheirOwnSizes) {
  TPrintPDF Print;
  Print.PrintFiles(*Names({"a", "missing", "text", "b"}), u"Plotter");
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  EXPECT_EQ(Printers->Jobs[0].PrinterName, u"Plotter");
  EXPECT_TRUE(Printers->Jobs[0].Finished);
  EXPECT_EQ(Printers->Jobs[0].PageCount, 3);
  EXPECT_EQ(JobPages(0), (Texts{"a1", "a2", "b1"}));
  const std::vector<QSizeF> Sizes = vdbtest::PdfPageSizes(Printers->Jobs[0].FileName);
  ASSERT_EQ(Sizes.size(), 3u);
  EXPECT_NEAR(Sizes[0].width(), 210, 0.5);
  EXPECT_NEAR(Sizes[0].height(), 297, 0.5);
  EXPECT_NEAR(Sizes[2].width(), 210, 0.5);
  EXPECT_NEAR(Sizes[2].height(), 148, 0.5);
  EXPECT_TRUE(Messages.Calls.empty());
}

TEST_F(PrintPdfTest, AnEmptyNameIsTheDefaultPrinterAndNothingToPrintStartsNoJob) {
  TPrintPDF Print;
  Print.PrintFiles(*Names({}), u"Plotter");
  Print.PrintFiles(*Names({"missing", "text"}), u"Plotter");
  EXPECT_TRUE(Printers->Jobs.empty());
  Print.PrintFiles(*Names({"c"}), u"");
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  EXPECT_EQ(Printers->Jobs[0].PrinterName, u"Office Laser");
}

// The printer name is checked before anything is drawn, for both calls.
struct PrintCall {
  const char* Name;
  std::function<void(PrintPdfTest& Test, TPrintPDF& Print, const String& Printer)> Run;
  int Pages;
};

class PrintPdfCallTest : public PrintPdfTest, public ::testing::WithParamInterface<PrintCall> {};

TEST_P(PrintPdfCallTest, AnUnknownPrinterRaisesItsErrorAndStartsNoJob) {
  TPrintPDF Print;
  try {
    GetParam().Run(*this, Print, u"Nowhere");
    ADD_FAILURE() << "no error";
  } catch (const EPrinterError& Error) {
    EXPECT_STREQ(Error.what(), "Printer <Nowhere> was not found.");
  }
  EXPECT_TRUE(Printers->Jobs.empty());
  EXPECT_TRUE(vdbtest::FolderNames(Dir / "printed").empty());
}

TEST_P(PrintPdfCallTest, APrinterThatFailsAtPage2ShowsItsMessageOnceAndEndsTheJob) {
  Printers->FailAtPage = 2;
  TPrintPDF Print;
  GetParam().Run(*this, Print, u"Office Laser");
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  EXPECT_EQ(Printers->Jobs[0].PageCount, 1);
  EXPECT_FALSE(Printers->Jobs[0].Finished);
  ASSERT_EQ(Messages.Calls.size(), 1u);
  EXPECT_EQ(Messages.Calls[0].Name, u"Error");
  EXPECT_EQ(Messages.Calls[0].Text, u"A printer error occurred. Please check your printer connection.");
  // The next job prints whole.
  Printers->FailAtPage = 0;
  GetParam().Run(*this, Print, u"Office Laser");
  ASSERT_EQ(Printers->Jobs.size(), 2u);
  EXPECT_EQ(Printers->Jobs[1].PageCount, GetParam().Pages);
  EXPECT_TRUE(Printers->Jobs[1].Finished);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PrintPdfCallTest,
    ::testing::Values(PrintCall{"PrintFiles",
                                [](PrintPdfTest& Test, TPrintPDF& Print, const String& Printer) {
                                  Print.PrintFiles(*Test.Names({"a", "c"}), Printer);
                                },
                                3},
                      PrintCall{"PrintMergedFiles",
                                [](PrintPdfTest& Test, TPrintPDF& Print, const String& Printer) {
                                  Print.PrintMergedFiles(Printer, PathToHost(Test.File("r")), *Test.Names({"a"}),
                                                         *Test.Names({"c"}));
                                },
                                6}),
    [](const ::testing::TestParamInfo<PrintCall>& Info) { return std::string(Info.param.Name); });

TEST_F(PrintPdfTest, PrintMergedFilesPrintsTheMergedSequenceAndChangesNoFile) {
  const auto Before = vdbtest::ReadFolderFiles(Dir.Path());
  {
    TPrintPDF Print;
    Print.PrintMergedFiles(u"Plotter", PathToHost(File("r")), *Names({"a", "missing", "b"}), *Names({"c"}));
  }
  ASSERT_EQ(Printers->Jobs.size(), 1u);
  EXPECT_EQ(Printers->Jobs[0].PageCount, 7);
  EXPECT_EQ(JobPages(0), (Texts{"a1", "a2", "b1", "r1", "r2", "r3", "c1"}));
  fs::remove_all(Dir / "printed");
  auto After = vdbtest::ReadFolderFiles(Dir.Path());
  EXPECT_EQ(After, Before);
  // An output that is no PDF file prints nothing.
  TPrintPDF Print;
  EXPECT_THROW(Print.PrintMergedFiles(u"Plotter", PathToHost(File("text")), *Names({"a"}), *Names({})),
               EReportError);
  EXPECT_EQ(Printers->Jobs.size(), 1u);
}

TEST_F(PrintPdfTest, OnlyOneObjectAtATime) {
  {
    TPrintPDF First;
    try {
      TPrintPDF Second;
      ADD_FAILURE() << "a second object";
    } catch (const EReportError& Error) {
      EXPECT_STREQ(Error.what(), "Only one instance of TPrintPDF allowed");
    }
  }
  EXPECT_NO_THROW(TPrintPDF());
}

}  // namespace
