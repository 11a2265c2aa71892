// The built check-and-repair tool as a program of its own on a fresh demo
// environment: its window shows, a close request from the window manager
// ends it with status 0, and then nothing of it holds the Jobs table. Each
// failure of its start-up, in a process of its own: a non-zero status, the
// window never shown, and no password in what it shows or writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "app/demo/demo_environment.h"
#include "app/units/check_run.h"
#include "app/units/database_keys.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "engine/core/vdb_data_header.h"
#include "support/child_process.h"
#include "support/table_holder_child.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/table_file_editor.h"
#include "ui/ui_test_support.h"

// Last: Xlib's macros (None, Status, Bool ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using vdb::platform::HostToUtf8;
using vdb::platform::Utf8ToHost;
namespace fs = std::filesystem;

const char MainCaption[] = "Database Check and Repair";

const bool RegisteredHolder = vdbtest::RegisterTableHolderChild();

// Other tests on the display open and close windows while the tree is
// walked: a window gone between the query of the tree and the read of its
// properties is an error that Xlib's own handler would end this process for.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay() {
  XSetErrorHandler(IgnoreXError);
  return XOpenDisplay(nullptr);
}

// The process that owns the window, as its toolkit names it, or 0.
pid_t WindowPid(Display* X, Window W) {
  Atom Type = 0;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  pid_t Pid = 0;
  if (XGetWindowProperty(X, W, XInternAtom(X, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &Type, &Format,
                         &Count, &After, &Data) == Success &&
      Data) {
    if (Count == 1 && Format == 32) Pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(Data));
    XFree(Data);
  }
  return Pid;
}

// The viewable top-level windows of the process Pid with their titles.
void WindowsOf(Display* X, Window Parent, pid_t Pid, std::vector<std::pair<Window, std::string>>& Found) {
  Window Root = 0, Up = 0, *Children = nullptr;
  unsigned Count = 0;
  if (!XQueryTree(X, Parent, &Root, &Up, &Children, &Count)) return;
  for (unsigned I = 0; I < Count; ++I) {
    XWindowAttributes Attributes;
    if (WindowPid(X, Children[I]) == Pid && XGetWindowAttributes(X, Children[I], &Attributes) &&
        Attributes.map_state == IsViewable) {
      char* Title = nullptr;
      XFetchName(X, Children[I], &Title);
      Found.emplace_back(Children[I], Title ? Title : "");
      if (Title) XFree(Title);
    }
    WindowsOf(X, Children[I], Pid, Found);
  }
  if (Children) XFree(Children);
}

// What a window manager sends when the user closes a window.
void SendDeleteWindow(Display* X, Window W) {
  XEvent Event{};
  Event.xclient.type = ClientMessage;
  Event.xclient.window = W;
  Event.xclient.message_type = XInternAtom(X, "WM_PROTOCOLS", False);
  Event.xclient.format = 32;
  Event.xclient.data.l[0] = static_cast<long>(XInternAtom(X, "WM_DELETE_WINDOW", False));
  Event.xclient.data.l[1] = CurrentTime;
  XSendEvent(X, W, False, NoEventMask, &Event);
  XFlush(X);
}

TEST(CheckProgramTest, ShowsItsWindowAndEndsOnAClose) {
  VDB_NEED_DISPLAY();
  vdbtest::DesktopFolders Desktop;
  std::ostringstream Out, Err;
  ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(vdb::app::demo::TDemoOptions(), Out, Err), 0) << Err.str();
  Display* X = OpenDisplay();
  ASSERT_NE(X, nullptr);
  const char* Argv[] = {VANX_DBREPAIR_PROGRAM, nullptr};
  pid_t Pid = -1;
  ASSERT_EQ(posix_spawn(&Pid, VANX_DBREPAIR_PROGRAM, nullptr, nullptr, const_cast<char**>(Argv), environ), 0);
  Window W = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!W && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int ExitStatus = 0;
    if (waitpid(Pid, &ExitStatus, WNOHANG) == Pid) {
      Pid = -1;
      break;
    }
    // The tool's own window: other tests on the display may show windows
    // of the same caption.
    std::vector<std::pair<Window, std::string>> Windows;
    WindowsOf(X, DefaultRootWindow(X), Pid, Windows);
    for (const auto& [Candidate, Title] : Windows)
      if (Title == "Database Check and Repair") W = Candidate;
  }
  ASSERT_NE(W, 0u) << "no window";
  // The close is asked again while the tool has not ended, as a user would.
  int ExitStatus = -1;
  bool Ended = false;
  for (int I = 0; I < 600 && !Ended; ++I) {
    if (I % 50 == 5) SendDeleteWindow(X, W);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Ended = waitpid(Pid, &ExitStatus, WNOHANG) == Pid;
  }
  if (!Ended) kill(Pid, SIGKILL), waitpid(Pid, &ExitStatus, 0);
  XCloseDisplay(X);
  ASSERT_TRUE(Ended && WIFEXITED(ExitStatus)) << (Ended ? "ended by signal " + std::to_string(WTERMSIG(ExitStatus)) : std::string("still running after a minute of close requests"));
  EXPECT_EQ(WEXITSTATUS(ExitStatus), 0);

  // Nothing of the tool holds the Jobs table any more.
  auto* Session = vdb::dataset::GetDefaultSession();
  Session->AddPassword(vdb::app::TDatabaseKeyFile().ReadJobsPassword());
  vdb::dataset::TVDBDatabase Db(nullptr);
  Db.SetDatabaseName(u"AfterTheTool");
  Db.SetDirectory(vdb::platform::PathToHost(Desktop.UserData() + "Jobs"));
  vdb::dataset::TVDBTable Jobs(nullptr);
  Jobs.SetDatabaseName(u"AfterTheTool");
  Jobs.SetTableName(u"Jobs");
  Jobs.SetExclusive(true);
  EXPECT_NO_THROW(Jobs.Open());
  Jobs.Close();
  Session->RemoveAllPasswords();
}

// The start-up failures, each in a process of its own on a fresh demo
// environment. The tool shows its error box (answered by a close request)
// and ends with a non-zero status; its window never shows; its standard
// error holds the text of the failure; no password is in it nor in any
// file it left in the environment.
TEST(CheckProgramTest, StartupFailures) {
  VDB_NEED_DISPLAY();
  struct TCase {
    const char* Name;
    // Given the desktop; may hand back a helper holding a table.
    std::function<void(vdbtest::DesktopFolders&, std::unique_ptr<vdbtest::Child>&)> Damage;
    // What standard error holds (nothing particular when the failure only
    // shows its box); the Jobs and Library folders are put in for %J and %L.
    std::string Expected;
    std::string NotExpected;
  };
  const TCase Cases[] = {
      // Both folders gone: the Jobs folder is named, the Library is not examined.
      {"Jobs folder missing",
       [](vdbtest::DesktopFolders& D, auto&) {
         fs::remove_all(D.UserData() + "Jobs");
         fs::remove_all(D.UserData() + "Library");
       },
       "Jobs database folder <%J> does not exist.", "Library"},
      {"Library folder missing", [](vdbtest::DesktopFolders& D, auto&) { fs::remove_all(D.UserData() + "Library"); },
       "Library database folder <%L> does not exist.", ""},
      {"Vanx.INI unreadable",
       [](vdbtest::DesktopFolders& D, auto&) { fs::create_directories(D.Settings() + "Vanx.INI"); },
       "Settings file <", ""},
      {"Items of another version",
       [](vdbtest::DesktopFolders& D, auto&) {
         vdbtest::TableFileEditor(D.UserData() + "Library/", "Items")
             .WriteByte(vdbtest::TableFile::Data, vdb::core::data_header_offsets::VersionNum, 5);
       },
       "", ""},
      {"Jobs files without write bits",
       [](vdbtest::DesktopFolders& D, auto&) {
         for (const auto& Entry : fs::directory_iterator(D.UserData() + "Jobs"))
           if (Entry.path().stem() == "Jobs") chmod(Entry.path().c_str(), 0444);
       },
       "Fatal Error: The files of the Jobs database in folder %J/ are set Read-Only. Vantyx requires that they are "
       "writeable. Please make all of these files writeable, for example with your file manager.",
       ""},
      {"Jobs held by another program",
       [](vdbtest::DesktopFolders& D, std::unique_ptr<vdbtest::Child>& Holder) {
         Holder = std::make_unique<vdbtest::Child>(
             vdbtest::TableHolderChild,
             std::vector<std::string>{D.UserData() + "Jobs", "Jobs",
                                      HostToUtf8(vdb::app::TDatabaseKeyFile().ReadJobsPassword())});
         ASSERT_EQ(Holder->ReadLine(), "locked");
       },
       "Fatal Error: The Jobs database in folder %J/ is currently locked for maintenance. Please consult your system "
       "administrator and/or go and have a coffee and come back later.",
       ""},
      {"Jobs.dat missing", [](vdbtest::DesktopFolders& D, auto&) { fs::remove(D.UserData() + "Jobs/Jobs.dat"); },
       "Fatal Error: The Jobs database in folder %J/ cannot be opened.\r\n\r\nThe error codes are 11010 and ", ""},
      {"no key file",
       [](vdbtest::DesktopFolders&, auto&) { fs::remove(HostToUtf8(vdb::app::TDatabaseKeyFile().FileName())); },
       "a password is required", ""},
  };
  Display* X = OpenDisplay();
  ASSERT_NE(X, nullptr);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    vdbtest::DesktopFolders Desktop;
    std::ostringstream Out, Err;
    ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(vdb::app::demo::TDemoOptions(), Out, Err), 0) << Err.str();
    const vdb::app::TDatabaseKeyFile Keys;
    const std::string Passwords[] = {HostToUtf8(Keys.ReadJobsPassword()), HostToUtf8(Keys.ReadLibraryPassword())};
    std::unique_ptr<vdbtest::Child> Holder;
    C.Damage(Desktop, Holder);
    const std::string ErrorFile = Desktop.Root() + "/stderr.txt";

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&Actions, 2, 1);
    const char* Argv[] = {VANX_DBREPAIR_PROGRAM, nullptr};
    pid_t Pid = -1;
    ASSERT_EQ(posix_spawn(&Pid, VANX_DBREPAIR_PROGRAM, &Actions, nullptr, const_cast<char**>(Argv), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    bool MainShown = false;
    int CloseRequests = 0, ExitStatus = -1;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < Deadline) {
      if (waitpid(Pid, &ExitStatus, WNOHANG) == Pid) break;
      std::vector<std::pair<Window, std::string>> Shown;
      WindowsOf(X, DefaultRootWindow(X), Pid, Shown);
      for (const auto& [W, Title] : Shown) {
        if (Title == MainCaption) MainShown = true;
        if (MainShown || CloseRequests > 20) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SendDeleteWindow(X, W);
        ++CloseRequests;
      }
      if (MainShown) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!WIFEXITED(ExitStatus)) kill(Pid, SIGKILL), waitpid(Pid, &ExitStatus, 0);
    if (Holder) {
      Holder->Send("");
      EXPECT_EQ(Holder->Wait(), 0);
    }
    ASSERT_TRUE(WIFEXITED(ExitStatus));
    EXPECT_NE(WEXITSTATUS(ExitStatus), 0);
    EXPECT_FALSE(MainShown);
    EXPECT_GE(CloseRequests, 1);  // its error box showed
    const std::string Errors = vdbtest::ReadWholeFile(ErrorFile);
    std::string Expected = C.Expected;
    for (const auto& [Mark, Folder] : {std::pair{"%J", Desktop.UserData() + "Jobs"},
                                       std::pair{"%L", Desktop.UserData() + "Library"}})
      if (const auto At = Expected.find(Mark); At != std::string::npos) Expected.replace(At, 2, Folder);
    EXPECT_NE(Errors.find(Expected), std::string::npos) << Errors;
    if (!C.NotExpected.empty()) {
      EXPECT_EQ(Errors.find(C.NotExpected), std::string::npos) << Errors;
    }
    // No password in standard error nor in any file left behind (logs,
    // settings), the key file apart.
    for (const std::string& Password : Passwords) {
      ASSERT_FALSE(Password.empty());
      EXPECT_EQ(Errors.find(Password), std::string::npos);
      for (const auto& Entry : fs::recursive_directory_iterator(Desktop.Root())) {
        if (!Entry.is_regular_file() || Entry.path() == HostToUtf8(Keys.FileName())) continue;
        EXPECT_EQ(vdbtest::ReadWholeFile(Entry.path()).find(Password), std::string::npos) << Entry.path();
      }
    }
  }
  XCloseDisplay(X);
}

}  // namespace

namespace {

// The tool started on the display in the folder WorkFolder, its standard
// error and output going to ErrorFile, with core files of any size allowed
// as "ulimit -c unlimited" allows them.
pid_t StartTool(const std::string& WorkFolder, const std::string& ErrorFile) {
  rlimit Old{};
  getrlimit(RLIMIT_CORE, &Old);
  const rlimit Unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_CORE, &Unlimited);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addchdir_np(&Actions, WorkFolder.c_str());
  posix_spawn_file_actions_addopen(&Actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&Actions, 2, 1);
  const char* Argv[] = {VANX_DBREPAIR_PROGRAM, nullptr};
  pid_t Pid = -1;
  if (posix_spawn(&Pid, VANX_DBREPAIR_PROGRAM, &Actions, nullptr, const_cast<char**>(Argv), environ) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  setrlimit(RLIMIT_CORE, &Old);
  return Pid;
}

// The tool's main window, once it shows (0 when it ended or a minute
// passed first).
Window MainWindowOf(Display* X, pid_t Pid) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int ExitStatus = 0;
    if (waitpid(Pid, &ExitStatus, WNOHANG) == Pid) return 0;
    std::vector<std::pair<Window, std::string>> Windows;
    WindowsOf(X, DefaultRootWindow(X), Pid, Windows);
    for (const auto& [Candidate, Title] : Windows)
      if (Title == MainCaption) return Candidate;
  }
  return 0;
}

// The soft and hard core size limits of the running process Pid, as its
// limits file gives them ("0 0", "0 unlimited" ...).
std::string CoreLimitsOf(pid_t Pid) {
  std::istringstream Limits(vdbtest::ReadWholeFile("/proc/" + std::to_string(Pid) + "/limits"));
  for (std::string Line; std::getline(Limits, Line);) {
    if (Line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream Values(Line.substr(std::strlen("Max core file size")));
    std::string Soft, Hard;
    Values >> Soft >> Hard;
    return Soft + " " + Hard;
  }
  return "";
}

// The passwords of the key file are in no file under Root but the key file,
// and not in Text.
void ExpectNoPasswordIn(const vdbtest::DesktopFolders& Desktop, const std::string& Text,
                        const std::vector<std::string>& Passwords) {
  for (const std::string& Password : Passwords) {
    ASSERT_FALSE(Password.empty());
    EXPECT_EQ(Text.find(Password), std::string::npos);
    for (const auto& Entry : fs::recursive_directory_iterator(Desktop.Root())) {
      if (!Entry.is_regular_file() || Entry.path() == HostToUtf8(vdb::app::TDatabaseKeyFile().FileName())) continue;
      EXPECT_EQ(vdbtest::ReadWholeFile(Entry.path()).find(Password), std::string::npos) << Entry.path();
    }
  }
}

// Started with core files allowed, the tool switches them off for itself:
// aborted with its window up (its memory holding the passwords), it leaves
// no core file in its folder, and no password anywhere.
TEST(CheckProgramTest, AnAbortedToolWritesNoCoreFile) {
  VDB_NEED_DISPLAY();
  vdbtest::DesktopFolders Desktop;
  std::ostringstream Out, Err;
  ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(vdb::app::demo::TDemoOptions(), Out, Err), 0) << Err.str();
  const vdb::app::TDatabaseKeyFile Keys;
  const std::vector<std::string> Passwords = {HostToUtf8(Keys.ReadJobsPassword()),
                                              HostToUtf8(Keys.ReadLibraryPassword())};
  const std::string WorkFolder = Desktop.Root() + "/work";
  fs::create_directory(WorkFolder);
  Display* X = OpenDisplay();
  ASSERT_NE(X, nullptr);
  const pid_t Pid = StartTool(WorkFolder, Desktop.Root() + "/stderr.txt");
  ASSERT_GT(Pid, 0);
  const Window W = MainWindowOf(X, Pid);
  XCloseDisplay(X);
  if (!W) kill(Pid, SIGKILL);
  ASSERT_NE(W, 0u) << "no window";
  EXPECT_EQ(CoreLimitsOf(Pid), "0 0");
  kill(Pid, SIGABRT);
  int ExitStatus = 0;
  ASSERT_EQ(waitpid(Pid, &ExitStatus, 0), Pid);
  ASSERT_TRUE(WIFSIGNALED(ExitStatus));
  EXPECT_EQ(WTERMSIG(ExitStatus), SIGABRT);
  EXPECT_FALSE(WCOREDUMP(ExitStatus));
  EXPECT_EQ(std::distance(fs::directory_iterator(WorkFolder), {}), 0);
  ExpectNoPasswordIn(Desktop, vdbtest::ReadWholeFile(Desktop.Root() + "/stderr.txt"), Passwords);
}

// A close of the databases that fails after the message loop (here the key
// file became unreadable while the window was up) is shown in the error box
// and ends the tool with status 1; it never reaches std::terminate.
TEST(CheckProgramTest, ACloseErrorAfterTheLoopIsShownAndEndsTheTool) {
  VDB_NEED_DISPLAY();
  vdbtest::DesktopFolders Desktop;
  std::ostringstream Out, Err;
  ASSERT_EQ(vdb::app::demo::SetUpDemoEnvironment(vdb::app::demo::TDemoOptions(), Out, Err), 0) << Err.str();
  const std::string KeyFile = HostToUtf8(vdb::app::TDatabaseKeyFile().FileName());
  Display* X = OpenDisplay();
  ASSERT_NE(X, nullptr);
  const std::string ErrorFile = Desktop.Root() + "/stderr.txt";
  const pid_t Pid = StartTool(Desktop.Root(), ErrorFile);
  ASSERT_GT(Pid, 0);
  const Window W = MainWindowOf(X, Pid);
  if (!W) kill(Pid, SIGKILL);
  ASSERT_NE(W, 0u) << "no window";
  fs::remove(KeyFile);
  fs::create_directory(KeyFile);
  SendDeleteWindow(X, W);
  // The box, once the window is gone, answered by a close request.
  int ExitStatus = -1, BoxCloses = 0;
  bool Ended = false;
  for (int I = 0; I < 600 && !Ended; ++I) {
    std::vector<std::pair<Window, std::string>> Shown;
    WindowsOf(X, DefaultRootWindow(X), Pid, Shown);
    for (const auto& [Box, Title] : Shown) {
      if (Title == MainCaption || Box == W || I % 10 != 5) continue;
      SendDeleteWindow(X, Box);
      ++BoxCloses;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Ended = waitpid(Pid, &ExitStatus, WNOHANG) == Pid;
  }
  if (!Ended) kill(Pid, SIGKILL), waitpid(Pid, &ExitStatus, 0);
  XCloseDisplay(X);
  ASSERT_TRUE(Ended && WIFEXITED(ExitStatus))
      << (Ended ? "ended by signal " + std::to_string(WTERMSIG(ExitStatus)) : std::string("still running"));
  EXPECT_EQ(WEXITSTATUS(ExitStatus), 1);
  EXPECT_GE(BoxCloses, 1);
  EXPECT_NE(vdbtest::ReadWholeFile(ErrorFile).find("The database key file <" + KeyFile + "> cannot be read"),
            std::string::npos)
      << vdbtest::ReadWholeFile(ErrorFile);
}

}  // namespace
