// The trace log: the ring of recent lines, the dump extensions, the dump
// file with its folder and its ten newest files, and the dump written for
// an exception that reaches the application.
#include "app/units/trace_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/units/global_settings.h"
#include "app/units/trace_log_dump.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/silent_abort.h"
#include "platform/ui/ui_services.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/unprivileged.h"

namespace {

using namespace vdb::app;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::Utf8ToHost;

std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  if (!std::filesystem::is_directory(Folder)) return Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A clean ring and no extensions, a desktop of its own, and a clock at
// 2026-12-17 09:05:Second.
class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTraceLog();
    FOldClock = vdb::platform::SetClock([this] {
      return vdb::platform::EncodeDate(2026, 12, 17) + vdb::platform::EncodeTime(9, 5, Second, 0);
    });
  }
  void TearDown() override {
    vdb::platform::SetClock(FOldClock);
    UnregisterTraceLogDumpExtension(this);
    ResetTraceLog();
  }
  std::string Folder() const { return Desktop.Settings() + "Trace Logs"; }
  std::string Dump(const std::string& Time) const { return Folder() + "/Trace 2026-12-17 " + Time + ".log"; }

  vdbtest::DesktopFolders Desktop;
  int Second = 7;
  vdb::platform::TClock FOldClock;
};

TEST_F(TraceLogTest, TheRingKeepsTheNewestThousandLines) {
  for (int I = 1; I <= 1001; ++I) AddTraceLine(u"line " + Utf8ToHost(std::to_string(I)));
  EXPECT_EQ(TraceLogCount(), 1000);
  EXPECT_EQ(TraceLogNextSlot(), 2);
  const std::vector<String> Lines = TraceLogLines();
  ASSERT_EQ(Lines.size(), 1000u);
  EXPECT_EQ(Lines.front(), u"09:05:07 line 2");
  EXPECT_EQ(Lines[998], u"09:05:07 line 1000");
  EXPECT_EQ(Lines.back(), u"09:05:07 line 1001");

  ResetTraceLog();
  EXPECT_EQ(TraceLogCount(), 0);
  EXPECT_EQ(TraceLogNextSlot(), 1);
  EXPECT_TRUE(TraceLogLines().empty());
  // A slot that held a longer line holds the new one alone.
  Second = 8;
  AddTraceLine(u"x");
  EXPECT_EQ(TraceLogLines(), (std::vector<String>{u"09:05:08 x"}));
}

TEST_F(TraceLogTest, ADumpHoldsTheReasonTheRingAndTheExtensions) {
  AddTraceLine(u"first");
  AddTraceLine(u"Caf\u00e9 \u00d8");
  const int Other = 0;
  RegisterTraceLogDumpExtension([](TLogFileWriter& File) { File.WriteLine(u""); File.WriteLine(u"---- One ----"); },
                                this);
  RegisterTraceLogDumpExtension([](TLogFileWriter&) { ADD_FAILURE() << "an unregistered extension was called"; },
                                &Other);
  RegisterTraceLogDumpExtension([](TLogFileWriter& File) { File.WriteLine(u"---- Two ----"); }, this);
  UnregisterTraceLogDumpExtension(&Other);
  EXPECT_EQ(TraceLogDumpExtensions().size(), 2u);

  // The folder is made when it is missing.
  ASSERT_FALSE(std::filesystem::exists(Folder()));
  const String Name = WriteTraceLogDump(u"Support request");
  EXPECT_EQ(HostToUtf8(Name), Dump("09-05-07"));
  EXPECT_EQ(vdbtest::ReadWholeFile(Dump("09-05-07")),
            "Support request\r\n09:05:07 first\r\n09:05:07 Caf\xc3\xa9 \xc3\x98\r\n\r\n---- One ----\r\n"
            "---- Two ----\r\n");
}

TEST_F(TraceLogTest, TheTenNewestDumpsStay) {
  AddTraceLine(u"x");
  vdbtest::WriteTextFile(Folder() + "/notes.txt", "mine");
  vdbtest::WriteTextFile(Folder() + "/Trace notes.log", "mine too");
  // Two dumps in one second, then one a second.
  Second = 0;
  WriteTraceLogDump(u"a");
  EXPECT_EQ(HostToUtf8(WriteTraceLogDump(u"b")), Dump("09-05-00 (2)"));
  for (Second = 1; Second <= 9; ++Second) WriteTraceLogDump(u"c");
  std::vector<std::string> Expected = {"Trace 2026-12-17 09-05-00 (2).log"};
  for (int I = 1; I <= 9; ++I) Expected.push_back("Trace 2026-12-17 09-05-0" + std::to_string(I) + ".log");
  Expected.push_back("Trace notes.log");
  Expected.push_back("notes.txt");
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(FilesIn(Folder()), Expected);
  EXPECT_EQ(vdbtest::ReadWholeFile(Dump("09-05-00 (2)")), "b\r\n09:05:07 x\r\n");
}

TEST_F(TraceLogTest, AnExceptionReachingTheApplicationWritesADumpWhenTheRingHoldsLines) {
  std::vector<String> Shown;
  vdb::platform::SetApplicationExceptionHandler(WithTraceLogDump([&Shown](std::exception_ptr Error) {
    String Text;
    if (vdb::platform::ExceptionText(Error, Text)) Shown.push_back(Text);
  }));
  const auto Raise = [] { throw vdb::platform::Exception(u"boom"); };
  vdb::platform::ui::RunEventHandler(Raise);
  EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>());

  AddTraceLine(u"before");
  vdb::platform::ui::RunEventHandler(Raise);
  EXPECT_EQ(vdbtest::ReadWholeFile(Dump("09-05-07")), "Unexpected exception: boom\r\n09:05:07 before\r\n");
  // The silent abort shows nothing and writes nothing.
  vdb::platform::ui::RunEventHandler([] { vdb::platform::Abort(); });
  vdb::platform::SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(FilesIn(Folder()).size(), 1u);
  EXPECT_EQ(Shown, (std::vector<String>{u"boom", u"boom"}));
}

TEST_F(TraceLogTest, AFolderWithoutWriteBitsRaisesTheFileError) {
  AddTraceLine(u"x");
  struct Case {
    std::string Locked;  // the folder without write bits
    const char16_t* Text;
  };
  const Case Cases[] = {
      {Desktop.Settings(), u"Cannot create folder \""},
      {Folder(), u"Cannot create file \""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Locked);
    std::filesystem::remove_all(Desktop.Settings());
    vdbtest::MakeFolders(C.Locked);
    // The user may search the folders down to the locked one.
    for (std::filesystem::path Path = C.Locked; Path.string().size() >= Desktop.Root().size();
         Path = Path.parent_path())
      ::chmod(Path.c_str(), 0755);
    ::chmod(C.Locked.c_str(), 0555);
    try {
      vdbtest::TUnprivileged AsUser;
      WriteTraceLogDump(u"reason");
      ADD_FAILURE() << "no failure raised";
    } catch (const EInOutError& E) {
      EXPECT_TRUE(E.Message().starts_with(C.Text)) << E.what();
      EXPECT_TRUE(E.Message().ends_with(u"Permission denied")) << E.what();
    }
    ::chmod(C.Locked.c_str(), 0755);
    EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>());
  }
}

// A file size limit of a few bytes, as a full disk would refuse the dump
// part way, while the object lives.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = FOld;
    Limit.rlim_cur = Bytes;
    ::setrlimit(RLIMIT_FSIZE, &Limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    ::signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  sighandler_t FOldHandler;
};

TEST_F(TraceLogTest, AFailedWriteLeavesNoPartialDump) {
  for (int I = 0; I < 50; ++I) AddTraceLine(u"a line of the ring");
  try {
    const TFileSizeLimit Limit(100);
    WriteTraceLogDump(u"reason");
    ADD_FAILURE() << "no failure raised";
  } catch (const EInOutError& E) {
    EXPECT_TRUE(E.Message().starts_with(u"Cannot write to file \"" + Utf8ToHost(Dump("09-05-07")))) << E.what();
  }
  EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>());
  // An extension that fails also takes its dump with it.
  RegisterTraceLogDumpExtension([](TLogFileWriter&) { throw vdb::platform::Exception(u"extension failed"); }, this);
  EXPECT_THROW(WriteTraceLogDump(u"reason"), vdb::platform::Exception);
  EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>());
}

}  // namespace
