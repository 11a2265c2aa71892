// "Export Logs..." under a real X server: the choice of logs, the folder
// browser, and the copies.
#include "app/units/qt/admin_export_logs_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <filesystem>

#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app;
using vdb::platform::PathToHost;

using vdbtest::AnswerExportLogs;
using vdbtest::AnswerFolderBrowser;
using vdbtest::ModalSequence;

class ExportLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Logs());
    std::filesystem::create_directory(Target());
    for (const char* Stamp : {"20261203 100000", "20261201 100000", "20261202 100000"})
      vdbtest::WriteTextFile(Logs() + "/Repair Log " + Stamp + ".log", std::string("log ") + Stamp);
    vdbtest::WriteTextFile(Logs() + "/notes.txt", "not a log");
    vdbtest::WriteTextFile(Target() + "/Repair Log 20261201 100000.log", "older copy");
    Log.SetRepairLogsPath(PathToHost(Logs()));
  }
  std::string Logs() const { return Dir / "Repair Logs"; }
  std::string Target() const { return Dir / "Exported"; }

  vdbtest::TempDir Dir;
  TRepairLog Log;
};

TEST_F(ExportLogsTest, OKOnlyWhileALogIsTicked) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  ModalSequence Answers({[](QWidget& Modal) {
    auto* Dialog = qobject_cast<TAdminExportLogsDlg*>(&Modal);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->windowTitle(), QStringLiteral("Choose Logs to Export"));
    EXPECT_EQ(Dialog->HelpContext(), 40500);
    ASSERT_EQ(Dialog->ListBox->count(), 3);
    EXPECT_EQ(Dialog->ListBox->item(0)->text(), QStringLiteral("Repair Log 20261201 100000.log"));
    EXPECT_EQ(Dialog->ListBox->item(2)->text(), QStringLiteral("Repair Log 20261203 100000.log"));
    EXPECT_FALSE(Dialog->btnOK->isEnabled());
    Dialog->ListBox->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Dialog->btnOK->isEnabled());
    Dialog->ListBox->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Dialog->btnOK->isEnabled());
    Dialog->ListBox->item(0)->setCheckState(Qt::Checked);
    Dialog->ListBox->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Dialog->btnOK->isEnabled());
    vdbtest::SaveScreenshot(vdbtest::WidgetImage(*Dialog));
    EXPECT_EQ(Dialog->size(), QSize(267, 243));
    Dialog->btnCancel->click();
  }});
  ExportRepairLogs(Log, nullptr);
  EXPECT_EQ(Answers.Answered(), 1u);
  EXPECT_EQ(vdbtest::ReadWholeFile(Target() + "/Repair Log 20261201 100000.log"), "older copy");
}

TEST_F(ExportLogsTest, TickedLogsAreCopiedOverwriting) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  ModalSequence Answers({AnswerExportLogs({0, 2}), AnswerFolderBrowser(Target())});
  ExportRepairLogs(Log, nullptr);
  EXPECT_EQ(Answers.Answered(), 2u);
  EXPECT_EQ(vdbtest::ReadWholeFile(Target() + "/Repair Log 20261201 100000.log"), "log 20261201 100000");
  EXPECT_EQ(vdbtest::ReadWholeFile(Target() + "/Repair Log 20261203 100000.log"), "log 20261203 100000");
  EXPECT_FALSE(std::filesystem::exists(Target() + "/Repair Log 20261202 100000.log"));
}

TEST_F(ExportLogsTest, CancelledChoicesCopyNothing) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  {
    ModalSequence Answers({AnswerExportLogs({})});
    ExportRepairLogs(Log, nullptr);
    EXPECT_EQ(Answers.Answered(), 1u);
  }
  {
    ModalSequence Answers({AnswerExportLogs({1}), AnswerFolderBrowser("")});
    ExportRepairLogs(Log, nullptr);
    EXPECT_EQ(Answers.Answered(), 2u);
  }
  EXPECT_FALSE(std::filesystem::exists(Target() + "/Repair Log 20261202 100000.log"));
  EXPECT_EQ(vdbtest::ReadWholeFile(Target() + "/Repair Log 20261201 100000.log"), "older copy");
}

TEST_F(ExportLogsTest, AFailedCopyRaisesTheSystemsTextAndKeepsTheCopiesMade) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  // The second log's place in the target is taken by a folder.
  std::filesystem::create_directory(Target() + "/Repair Log 20261202 100000.log");
  ModalSequence Answers({AnswerExportLogs({0, 1, 2}), AnswerFolderBrowser(Target())});
  try {
    ExportRepairLogs(Log, nullptr);
    ADD_FAILURE() << "no failure raised";
  } catch (const EInOutError& E) {
    EXPECT_EQ(E.Message(), u"Is a directory");
  }
  EXPECT_EQ(vdbtest::ReadWholeFile(Target() + "/Repair Log 20261201 100000.log"), "log 20261201 100000");
  EXPECT_FALSE(std::filesystem::exists(Target() + "/Repair Log 20261203 100000.log"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the dialog was released
}

}  // namespace
