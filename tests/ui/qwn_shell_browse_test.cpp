// The folder browser's own dialog under a real X server.
#include "app/qwnkit/qt/qwn_shell_browse.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "support/desktop_folders.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

using namespace vdb::app::qwnkit;
using vdb::platform::String;

String Host(const std::string& Path) { return QString::fromStdString(Path).toStdU16String(); }

template <typename T>
T* Child(QWidget& Dialog, const char* Name) {
  T* Found = Dialog.findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(Found, nullptr) << Name;
  return Found;
}

QString CurrentPath(QWidget& Dialog) {
  auto* Tree = Child<QTreeView>(Dialog, "Tree");
  return static_cast<QFileSystemModel*>(Tree->model())->filePath(Tree->currentIndex());
}

// Waits until the row below the tree's current one is Folder: the folder's
// siblings arrive from the model's own thread, and are sorted after that; a
// minute bounds the wait on a busy machine.
void AwaitBelowCurrent(QTreeView& Tree, const std::string& Folder) {
  auto* Model = static_cast<QFileSystemModel*>(Tree.model());
  const QString Wanted = QString::fromStdString(Folder);
  QElapsedTimer Clock;
  Clock.start();
  while (Model->filePath(Tree.indexBelow(Tree.currentIndex())) != Wanted && Clock.elapsed() < 60000) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  ASSERT_EQ(Model->filePath(Tree.indexBelow(Tree.currentIndex())), Wanted);
}

class ShellBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Name : {"alpha", "beta", "gamma"}) std::filesystem::create_directory(Dir / Name);
  }
  // Runs Execute with Answer given the open dialog.
  bool Run(TqwnShellBrowser& Browser, const std::function<void(QWidget&)>& Answer) {
    vdbtest::ModalAnswer Met([&](QWidget& Modal) {
      for (int I = 0; I < 10; ++I) QApplication::processEvents();
      EXPECT_EQ(&Modal, Browser.DialogWnd());
      Answer(Modal);
    });
    const bool Result = Browser.Execute();
    EXPECT_TRUE(Met.Met());
    return Result;
  }
  vdbtest::TempDir Dir;
};

TEST_F(ShellBrowseTest, CancelReturnsFalseAndEmptiesTheFolder) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TqwnShellBrowser Browser;
  Browser.StartDirectory = Host(Dir / "beta");
  EXPECT_TRUE(Run(Browser, [](QWidget& Modal) { Child<QPushButton>(Modal, "btnOK")->click(); }));
  EXPECT_EQ(Browser.FolderPath(), Host(Dir / "beta"));
  EXPECT_EQ(Browser.ImageIndex(), 0);
  EXPECT_FALSE(Run(Browser, [](QWidget& Modal) { Child<QPushButton>(Modal, "btnCancel")->click(); }));
  EXPECT_EQ(Browser.FolderPath(), u"");
  EXPECT_FALSE(Run(Browser, [](QWidget& Modal) { QTest::keyClick(&Modal, Qt::Key_Escape); }));
}

TEST_F(ShellBrowseTest, StartFolderSelectedAndShownInTheStatusLine) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TqwnShellBrowser Browser;
  Browser.WindowTitle = u"Choose Folder";
  Browser.Title = u"Choose where you want the log files exported to:";
  Browser.Options = {FileSystemDirsOnly, IncludeStatusText};
  Browser.StartDirectory = Host(Dir / "gamma");
  std::vector<String> Seen;
  Browser.OnSelectionChanged = [&](TqwnShellBrowser& Sender, const String& Folder, bool& Accept) {
    EXPECT_EQ(&Sender, &Browser);
    EXPECT_TRUE(Accept);
    Seen.push_back(Folder);
  };
  EXPECT_TRUE(Run(Browser, [&](QWidget& Modal) {
    EXPECT_EQ(Modal.windowTitle(), QStringLiteral("Choose Folder"));
    EXPECT_EQ(Child<QLabel>(Modal, "Prompt")->text(),
              QStringLiteral("Choose where you want the log files exported to:"));
    EXPECT_EQ(CurrentPath(Modal), QString::fromStdString(Dir / "gamma"));
    EXPECT_TRUE(Child<QLabel>(Modal, "StatusText")->isVisible());
    EXPECT_EQ(Child<QLabel>(Modal, "StatusText")->text(), QString::fromStdString(Dir / "gamma"));
    EXPECT_FALSE(Child<QLineEdit>(Modal, "EditBox")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(Modal, "btnOK")->isEnabled());
    // The start folder comes into view once its parent's entries are in.
    auto* Tree = Child<QTreeView>(Modal, "Tree");
    QElapsedTimer Clock;
    Clock.start();
    while (!Tree->viewport()->rect().contains(Tree->visualRect(Tree->currentIndex())) && Clock.elapsed() < 5000) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    EXPECT_TRUE(Tree->viewport()->rect().contains(Tree->visualRect(Tree->currentIndex())));
    // Centred on the screen.
    const QRect Frame = Modal.frameGeometry();
    EXPECT_NEAR(Frame.center().x(), 640, 2);
    EXPECT_NEAR(Frame.center().y(), 512, 2);
    vdbtest::SaveScreenshot(vdbtest::ScreenImage());
    Child<QPushButton>(Modal, "btnOK")->click();
  }));
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen.front(), Host(Dir / "gamma"));
  EXPECT_EQ(Browser.FolderPath(), Host(Dir / "gamma"));
}

TEST_F(ShellBrowseTest, RefusingEveryFolderKeepsOKDisabled) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TqwnShellBrowser Browser;
  Browser.StartDirectory = Host(Dir / "alpha");
  int Asked = 0;
  Browser.OnSelectionChanged = [&](TqwnShellBrowser&, const String&, bool& Accept) {
    ++Asked;
    Accept = false;
  };
  EXPECT_FALSE(Run(Browser, [&](QWidget& Modal) {
    auto* OK = Child<QPushButton>(Modal, "btnOK");
    EXPECT_FALSE(OK->isEnabled());
    auto* Tree = Child<QTreeView>(Modal, "Tree");
    AwaitBelowCurrent(*Tree, Dir / "beta");
    Tree->setFocus();
    QTest::keyClick(Tree, Qt::Key_Down);
    QTest::keyClick(Tree, Qt::Key_Down);
    EXPECT_FALSE(OK->isEnabled());
    EXPECT_NE(CurrentPath(Modal), QString::fromStdString(Dir / "alpha"));
    Child<QPushButton>(Modal, "btnCancel")->click();
  }));
  EXPECT_GE(Asked, 3);
}

TEST_F(ShellBrowseTest, OKInitiallyDisabledUntilTheSelectionChanges) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TqwnShellBrowser Browser;
  Browser.StartDirectory = Host(Dir / "alpha");
  Browser.OKInitiallyDisabled = true;
  EXPECT_TRUE(Run(Browser, [&](QWidget& Modal) {
    auto* OK = Child<QPushButton>(Modal, "btnOK");
    EXPECT_FALSE(OK->isEnabled());
    auto* Tree = Child<QTreeView>(Modal, "Tree");
    AwaitBelowCurrent(*Tree, Dir / "beta");
    Tree->setFocus();
    QTest::keyClick(Tree, Qt::Key_Down);
    EXPECT_TRUE(OK->isEnabled());
    OK->click();
  }));
  EXPECT_EQ(Browser.FolderPath(), Host(Dir / "beta"));
}

TEST_F(ShellBrowseTest, TypedFolderThatDoesNotExistKeepsTheDialogOpen) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  TqwnShellBrowser Browser;
  Browser.Options = {FileSystemDirsOnly, EditBox};
  Browser.StartDirectory = Host(Dir / "alpha");
  std::vector<String> Invalid;
  Browser.OnInvalidEntry = [&](TqwnShellBrowser&, const String& Folder) { Invalid.push_back(Folder); };
  EXPECT_TRUE(Run(Browser, [&](QWidget& Modal) {
    auto* Edit = Child<QLineEdit>(Modal, "EditBox");
    EXPECT_TRUE(Edit->isVisible());
    EXPECT_EQ(Edit->text(), QStringLiteral("alpha"));
    Edit->setText(QStringLiteral("no such folder"));
    Child<QPushButton>(Modal, "btnOK")->click();
    for (int I = 0; I < 10; ++I) QApplication::processEvents();
    EXPECT_TRUE(Modal.isVisible());
    Edit->setText(QString::fromStdString(Dir / "gamma"));
    Child<QPushButton>(Modal, "btnOK")->click();
  }));
  EXPECT_EQ(Invalid, std::vector<String>{u"no such folder"});
  EXPECT_EQ(Browser.FolderPath(), Host(Dir / "gamma"));
}

TEST_F(ShellBrowseTest, FilesShownOnlyWhenAskedAndTheDomainKeptAtItsRoot) {
  VDB_NEED_DISPLAY();
  vdbtest::TestApplication();
  vdbtest::WriteTextFile(Dir / "beta/notes.txt", "a file");
  struct Case {
    TBrowseOptionSet Options;
    bool FileShown;
    bool Expandable;
  };
  const Case Cases[] = {{{FileSystemDirsOnly}, false, true},
                        {{FileSystemDirsOnly, BrowseFiles}, true, true},
                        {{FileSystemDirsOnly, DontGoBelowDomain}, false, false}};
  for (const Case& C : Cases) {
    TqwnShellBrowser Browser;
    Browser.Options = C.Options;
    Browser.StartDirectory = Host(Dir / "beta");
    EXPECT_FALSE(Run(Browser, [&](QWidget& Modal) {
      auto* Tree = Child<QTreeView>(Modal, "Tree");
      auto* Model = static_cast<QFileSystemModel*>(Tree->model());
      const QModelIndex Beta = Model->index(QString::fromStdString(Dir / "beta"));
      QElapsedTimer Clock;
      Clock.start();
      // The folder's entries arrive from the model's own thread; a minute
      // bounds the wait on a busy machine.
      while (Clock.elapsed() < 60000 &&
             (Model->canFetchMore(Beta) || (Model->rowCount(Beta) == 0 && Clock.elapsed() < 1000))) {
        Model->fetchMore(Beta);
        QApplication::processEvents();
        QThread::msleep(10);
      }
      EXPECT_EQ(Model->rowCount(Beta), C.FileShown ? 1 : 0);
      EXPECT_EQ(Tree->itemsExpandable(), C.Expandable);
      Child<QPushButton>(Modal, "btnCancel")->click();
    }));
  }
}

TEST(ShellDomainRootTest, DomainsAndTheirRoots) {
  EXPECT_EQ(ShellDomainRoot(sdDesktop), u"/");
  EXPECT_EQ(ShellDomainRoot(sdDrives), u"/");
  EXPECT_EQ(ShellDomainRoot(sdFonts), QDir::homePath().toStdU16String());
  EXPECT_EQ(ShellDomainRoot(sdNetwork), QDir::homePath().toStdU16String());
}

}  // namespace
