#include "engine/core/vdb_os_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/shared_group.h"
#include "support/temp_dir.h"

namespace vdb::core {
namespace {

namespace fs = std::filesystem;
using vdbtest::ReadWholeFile;
using vdbtest::WriteFileText;

constexpr Int64 Top = std::numeric_limits<Int64>::max();
constexpr Int64 NearTop = Top - 1000;  // a range near 2^63

// ---------------------------------------------------------------------------
// Child processes: each opens a file as asked, reports, then holds it until
// told "close".

std::string Result(bool ok) {
  return ok ? "ok" : "fail " + std::to_string(MapOSError());
}

// args: file, "shared" | "exclusive"
bool gHolder = vdbtest::RegisterChild("os_holder", [](const std::vector<std::string>& args) {
  Integer h = OSOpenFile(args.at(0), false, args.at(1) == "exclusive", false, false);
  vdbtest::ChildWriteLine(Result(h >= 0));
  if (h < 0) return 0;
  vdbtest::ChildReadLine();
  OSCloseFile(h);
  vdbtest::ChildWriteLine("closed");
  return 0;
});

// args: file, offset, length: holds a byte-range lock.
bool gLocker = vdbtest::RegisterChild("os_locker", [](const std::vector<std::string>& args) {
  Integer h = OSOpenFile(args.at(0), false, false, false, false);
  bool ok = h >= 0 && OSLockFile(h, std::stoll(args.at(1)), std::stoll(args.at(2)));
  vdbtest::ChildWriteLine(Result(ok));
  vdbtest::ChildReadLine();
  if (h >= 0) OSCloseFile(h);
  return 0;
});

std::string Outcome(bool ok) {
  if (ok) return "ok";
  return "fail " + std::to_string(MapOSError()) + (OSLastError() == OSErrorSharingViolation ? " sv" : "");
}

// A peer process driven line by line; with the argument "nobody" it runs as
// an unprivileged user (it answers "no-user" when it cannot). It answers
// "ready", then one line per command:
//   open FILE ro|rw shared|exclusive   the handle is kept
//   create FILE                        the handle is kept
//   rename FROM TO / delete FILE
//   lock OFFSET                        one byte through the last kept handle
//   close                              every kept handle closed
// with "ok", "fail <engine code>" (" sv" added for a sharing violation) or,
// for close, "closed".
bool gOpener = vdbtest::RegisterChild("os_opener", [](const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "nobody") {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      vdbtest::ChildWriteLine("no-user");
      return 0;
    }
  }
  vdbtest::ChildWriteLine("ready");
  std::vector<Integer> handles;
  for (;;) {
    std::istringstream line(vdbtest::ChildReadLine());
    std::string command, a, b, c;
    line >> command >> a >> b >> c;
    if (command.empty() || command == "quit") break;
    if (command == "open" || command == "create") {
      const Integer h = command == "open" ? OSOpenFile(a, b == "ro", c == "exclusive", false, false)
                                          : OSCreateFile(a, false, false);
      if (h >= 0) handles.push_back(h);
      vdbtest::ChildWriteLine(Outcome(h >= 0));
    } else if (command == "rename") {
      vdbtest::ChildWriteLine(Outcome(OSRenameFile(a, b)));
    } else if (command == "delete") {
      vdbtest::ChildWriteLine(Outcome(OSDeleteFile(a)));
    } else if (command == "lock") {
      vdbtest::ChildWriteLine(Outcome(!handles.empty() && OSLockFile(handles.back(), std::stoll(a), 1)));
    } else if (command == "close") {
      for (Integer h : handles) OSCloseFile(h);
      handles.clear();
      vdbtest::ChildWriteLine("closed");
    } else {
      vdbtest::ChildWriteLine("unknown");
    }
  }
  for (Integer h : handles) OSCloseFile(h);
  return 0;
});

// An os_opener child, started and past its first line.
struct Opener {
  vdbtest::Child Process;
  std::string First;
  explicit Opener(const std::vector<std::string>& Args = {}) : Process("os_opener", Args) {
    First = Process.ReadLine();
  }
  ~Opener() {
    Process.Send("quit");
    Process.Wait();
  }
  std::string Ask(const std::string& Command) {
    Process.Send(Command);
    return Process.ReadLine();
  }
};

class OSFilesTest : public ::testing::Test {
 protected:
  void TearDown() override { SetOSFaultHook(nullptr); }
  std::string Path(const std::string& Name) const { return Dir / Name; }
  vdbtest::TempDir Dir{"vdb_os_files"};
};

TEST(OSErrorMapping, ErrnoValuesAndTheSharingViolation) {
  const struct {
    Integer Error;
    Integer Code;
  } cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EACCES, 11013}, {EPERM, 11013},
      {EEXIST, 11013}, {EAGAIN, 11013},  {EROFS, 11013},  {OSErrorSharingViolation, 11013},
      {EMFILE, 11012}, {ENFILE, 11012},  {EBADF, 11014},  {ENOMEM, 11016},
      {ENODEV, 11023}, {EXDEV, 11025},   {ENOSPC, 11047}, {EIO, 11047},
      {0, 11047},      {987654, 11047},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapOSError(c.Error), c.Code) << c.Error;
    SetOSLastError(c.Error);
    EXPECT_EQ(OSLastError(), c.Error);
    EXPECT_EQ(MapOSError(), c.Code) << c.Error;
  }
}

TEST_F(OSFilesTest, ReadWriteSeekAndTruncateAtTheHandlesPosition) {
  Integer h = OSCreateFile(Path("a.dat"), false, false);
  ASSERT_GE(h, 0);
  EXPECT_EQ(OSWriteFile(h, "hello world", 11), 11);
  EXPECT_EQ(OSSeekFile(h, 1, 0), 11);
  EXPECT_EQ(OSSeekFile(h, 2, -5), 6);
  char buf[16] = {};
  EXPECT_EQ(OSReadFile(h, buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(OSReadFile(h, buf, 10), 0);  // at the end
  // A seek before the start fails and leaves the position.
  EXPECT_EQ(OSSeekFile(h, 0, -1), -1);
  EXPECT_EQ(OSSeekFile(h, 1, 0), 11);
  EXPECT_EQ(OSSeekFile(h, 7, 0), -1);
  // Writing past the end extends the file; truncating cuts at the position.
  EXPECT_EQ(OSSeekFile(h, 0, 20), 20);
  EXPECT_EQ(OSWriteFile(h, "x", 1), 1);
  EXPECT_EQ(fs::file_size(Path("a.dat")), 21u);
  EXPECT_EQ(OSSeekFile(h, 0, 5), 5);
  EXPECT_TRUE(OSTruncateFile(h));
  EXPECT_TRUE(OSFlushFile(h));
  EXPECT_EQ(OSSeekFile(h, 2, 0), 5);
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(ReadWholeFile(Path("a.dat")), "hello");

  // A closed or unknown handle is an invalid handle.
  EXPECT_EQ(OSReadFile(h, buf, 1), -1);
  EXPECT_EQ(MapOSError(), 11014);
  EXPECT_FALSE(OSCloseFile(h));
  EXPECT_EQ(OSSeekFile(-1, 0, 0), -1);
}

// The end a handle seeks to is the file's size after every change: its own
// writes past the end and inside, its truncations, and, once it shares the
// file, the writes through another handle.
TEST_F(OSFilesTest, TheEndIsTheSizeAfterEveryChange) {
  enum TStep { Extend, Inside, Cut, Share, OtherExtends };
  const struct {
    const char* Name;
    bool Exclusive;
    std::vector<TStep> Steps;
  } cases[] = {
      {"exclusive", true, {Extend, Inside, Cut, Extend, Cut}},
      {"exclusive, then shared", true, {Extend, Share, OtherExtends, Cut, OtherExtends}},
      {"shared", false, {OtherExtends, Extend, OtherExtends, Cut, OtherExtends}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Path("end.dat");
    WriteFileText(path, "0123456789");
    const Integer h = OSOpenFile(path, false, c.Exclusive, false, false);
    ASSERT_GE(h, 0);
    Integer other = -1;
    EXPECT_EQ(OSSeekFile(h, 2, 0), 10);
    for (const TStep step : c.Steps) {
      SCOPED_TRACE(step);
      const Int64 size = static_cast<Int64>(fs::file_size(path));
      switch (step) {
        case Extend:
          ASSERT_EQ(OSSeekFile(h, 2, 3), size + 3);
          ASSERT_EQ(OSWriteFile(h, "abc", 3), 3);
          break;
        case Inside:
          ASSERT_EQ(OSSeekFile(h, 0, 1), 1);
          ASSERT_EQ(OSWriteFile(h, "z", 1), 1);
          break;
        case Cut:
          ASSERT_EQ(OSSeekFile(h, 0, size / 2), size / 2);
          ASSERT_TRUE(OSTruncateFile(h));
          break;
        case Share:
          ASSERT_TRUE(OSConvertShareLock(h, false));
          break;
        case OtherExtends:
          if (other < 0) other = OSOpenFile(path, false, false, false, false);
          ASSERT_GE(other, 0);
          ASSERT_EQ(OSSeekFile(other, 2, 0), size);
          ASSERT_EQ(OSWriteFile(other, "12345", 5), 5);
          break;
      }
      EXPECT_EQ(OSSeekFile(h, 2, 0), static_cast<Int64>(fs::file_size(path)));
    }
    if (other >= 0) OSCloseFile(other);
    OSCloseFile(h);
  }
}

TEST_F(OSFilesTest, ExclusiveOpeningWithinOneProcess) {
  WriteFileText(Path("t.dat"), "data");
  Integer shared = OSOpenFile(Path("t.dat"), false, false, false, false);
  ASSERT_GE(shared, 0);
  Integer second = OSOpenFile(Path("t.dat"), false, false, false, false);
  ASSERT_GE(second, 0);
  EXPECT_EQ(OSOpenFile(Path("t.dat"), false, true, false, false), -1);
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_EQ(MapOSError(), 11013);
  // Creating over a held file is refused and leaves it as it was.
  EXPECT_EQ(OSCreateFile(Path("t.dat"), false, false), -1);
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_EQ(ReadWholeFile(Path("t.dat")), "data");
  OSCloseFile(shared);
  OSCloseFile(second);

  Integer exclusive = OSOpenFile(Path("t.dat"), false, true, false, false);
  ASSERT_GE(exclusive, 0);
  EXPECT_EQ(OSOpenFile(Path("t.dat"), false, false, false, false), -1);
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_EQ(OSOpenFile(Path("t.dat"), true, false, false, false), -1);
  OSCloseFile(exclusive);

  // A missing file is "not found", never a sharing violation.
  EXPECT_EQ(OSOpenFile(Path("missing.dat"), false, false, false, false), -1);
  EXPECT_EQ(MapOSError(), 11010);
}

TEST_F(OSFilesTest, ThreeProcessesShareAndExclude) {
  const std::string file = Path("shared.dat");
  WriteFileText(file, "x");
  vdbtest::Child a("os_holder", {file, "shared"});
  ASSERT_EQ(a.ReadLine(), "ok");
  vdbtest::Child b("os_holder", {file, "shared"});
  ASSERT_EQ(b.ReadLine(), "ok");
  {
    vdbtest::Child c("os_holder", {file, "exclusive"});
    EXPECT_EQ(c.ReadLine(), "fail 11013");
    c.Wait();
  }
  a.Send("close");
  EXPECT_EQ(a.ReadLine(), "closed");
  b.Send("close");
  EXPECT_EQ(b.ReadLine(), "closed");
  a.Wait();
  b.Wait();
  vdbtest::Child c("os_holder", {file, "exclusive"});
  ASSERT_EQ(c.ReadLine(), "ok");
  {
    vdbtest::Child d("os_holder", {file, "shared"});
    EXPECT_EQ(d.ReadLine(), "fail 11013");
    d.Wait();
  }
  // Delete and rename are refused while another process holds the file.
  EXPECT_FALSE(OSDeleteFile(file));
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_FALSE(OSRenameFile(file, Path("other.dat")));
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  c.Send("close");
  EXPECT_EQ(c.ReadLine(), "closed");
  c.Wait();
  EXPECT_TRUE(OSDeleteFile(file));
}

TEST_F(OSFilesTest, ByteRangeLocksNearTheTopOfTheRange) {
  const std::string file = Path("locks.dat");
  WriteFileText(file, "");
  vdbtest::Child other("os_locker", {file, std::to_string(NearTop), "100"});
  ASSERT_EQ(other.ReadLine(), "ok");

  Integer h = OSOpenFile(file, false, false, false, false);
  ASSERT_GE(h, 0);
  // Another process's range refuses a one-byte lock inside it, at once.
  EXPECT_FALSE(OSLockFile(h, NearTop + 50, 1));
  EXPECT_EQ(MapOSError(), 11013);
  EXPECT_TRUE(OSLockFile(h, NearTop + 100, 10));

  // Overlaps through the same handle and through another handle of this
  // process are refused.
  EXPECT_FALSE(OSLockFile(h, NearTop + 105, 1));
  EXPECT_FALSE(OSLockFile(h, NearTop + 100, 10));
  EXPECT_FALSE(OSLockFile(h, NearTop + 90, 20));
  Integer h2 = OSOpenFile(file, false, false, false, false);
  ASSERT_GE(h2, 0);
  EXPECT_FALSE(OSLockFile(h2, NearTop + 109, 1));
  EXPECT_EQ(MapOSError(), 11013);
  // Closing an unrelated handle keeps the lock.
  EXPECT_TRUE(OSCloseFile(h2));
  Integer h3 = OSOpenFile(file, false, false, false, false);
  ASSERT_GE(h3, 0);
  EXPECT_FALSE(OSLockFile(h3, NearTop + 109, 1));

  // A range ends at the last representable byte at most.
  EXPECT_FALSE(OSLockFile(h, Top - 9, 11));
  EXPECT_TRUE(OSLockFile(h, Top - 9, 10));
  EXPECT_FALSE(OSLockFile(h, -1, 1));
  EXPECT_FALSE(OSLockFile(h, 0, 0));

  // Unlock finds the range by its offset alone.
  EXPECT_FALSE(OSUnlockFile(h, NearTop + 101, 10));
  EXPECT_TRUE(OSUnlockFile(h, NearTop + 100, 3));
  EXPECT_FALSE(OSUnlockFile(h, NearTop + 100, 10));
  EXPECT_TRUE(OSLockFile(h3, NearTop + 109, 1));
  EXPECT_TRUE(OSUnlockFile(h3, NearTop + 109, 1));

  other.Send("done");
  other.Wait();
  EXPECT_TRUE(OSLockFile(h3, NearTop + 50, 1));
  OSCloseFile(h3);
  OSCloseFile(h);
}

TEST_F(OSFilesTest, RenameNeverReplaces) {
  WriteFileText(Path("a.dat"), "A");
  WriteFileText(Path("b.dat"), "B");
  // renameat2, link + unlink, and a copy across file systems.
  for (int renameFault : {0, EINVAL, EXDEV}) {
    SetOSFaultHook(
        [renameFault](const char* step) { return std::string(step) == "rename" ? renameFault : 0; });
    EXPECT_FALSE(OSRenameFile(Path("a.dat"), Path("b.dat")));
    EXPECT_EQ(MapOSError(), 11013);
    // A target that exists under another case counts as existing.
    EXPECT_FALSE(OSRenameFile(Path("a.dat"), Path("B.DAT")));
    EXPECT_EQ(ReadWholeFile(Path("a.dat")), "A");
    EXPECT_EQ(ReadWholeFile(Path("b.dat")), "B");
  }
  // A target that appears after the check is still never replaced: by
  // renameat2, by link + unlink, and when the copy is put in place.
  const struct {
    int RenameFault;
    const char* Step;
  } races[] = {{0, "rename"}, {EINVAL, "rename"}, {EXDEV, "place"}};
  for (const auto& race : races) {
    std::string target = Path("late.dat");
    SetOSFaultHook([&](const char* step) {
      if (std::string(step) == race.Step) WriteFileText(target, "late");
      return std::string(step) == "rename" ? race.RenameFault : 0;
    });
    EXPECT_FALSE(OSRenameFile(Path("a.dat"), target)) << race.RenameFault;
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_EQ(ReadWholeFile(Path("a.dat")), "A");
    EXPECT_EQ(ReadWholeFile(target), "late");
    fs::remove(target);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 2);
  }
  SetOSFaultHook([](const char* step) { return std::string(step) == "rename" ? EINVAL : 0; });
  EXPECT_TRUE(OSRenameFile(Path("b.dat"), Path("e.dat")));
  EXPECT_TRUE(OSRenameFile(Path("e.dat"), Path("b.dat")));
  EXPECT_EQ(ReadWholeFile(Path("b.dat")), "B");
  EXPECT_FALSE(fs::exists(Path("e.dat")));
  SetOSFaultHook(nullptr);
  // A change of case only, and a rename to a free name.
  EXPECT_TRUE(OSRenameFile(Path("a.dat"), Path("A.DAT")));
  EXPECT_TRUE(fs::exists(Path("A.DAT")));
  EXPECT_FALSE(fs::exists(Path("a.dat")));
  EXPECT_TRUE(OSRenameFile(Path("a.dat"), Path("c.dat")));  // resolved without case
  EXPECT_EQ(ReadWholeFile(Path("c.dat")), "A");
  EXPECT_FALSE(OSRenameFile(Path("missing.dat"), Path("d.dat")));
  EXPECT_EQ(MapOSError(), 11010);
}

TEST_F(OSFilesTest, MoveAcrossFileSystemsKeepsTheSourceUntilTheCopyIsInPlace) {
  const std::string source = Path("src.dat"), target = Path("moved/dst.dat");
  fs::create_directory(Path("moved"));
  std::string content(200000, 'q');
  content[12345] = 'z';
  WriteFileText(source, content);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);

  auto tempFilesLeft = [&] {
    int n = 0;
    for (auto& e : fs::directory_iterator(Path("moved")))
      if (e.path().filename() != "dst.dat") ++n;
    return n;
  };
  // A failure at each later step leaves the source and no copy behind.
  for (const char* failing : {"copy", "sync", "place", "remove"}) {
    std::string failStep = failing;
    SetOSFaultHook([failStep](const char* step) {
      if (std::string(step) == "rename") return EXDEV;
      return failStep == step ? EIO : 0;
    });
    EXPECT_FALSE(OSRenameFile(source, target)) << failing;
    EXPECT_EQ(ReadWholeFile(source), content) << failing;
    EXPECT_FALSE(fs::exists(target)) << failing;
    EXPECT_EQ(tempFilesLeft(), 0) << failing;
  }
  // Success: when the source is removed, the complete copy is in place.
  bool checked = false;
  SetOSFaultHook([&](const char* step) {
    if (std::string(step) == "rename") return EXDEV;
    if (std::string(step) == "remove") {
      checked = ReadWholeFile(target) == content && fs::exists(source);
    }
    return 0;
  });
  EXPECT_TRUE(OSRenameFile(source, target));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(ReadWholeFile(target), content);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(tempFilesLeft(), 0);
  SetOSFaultHook(nullptr);

  // A real move from another file system when one is at hand.
  struct stat here {
  }, shm{};
  if (stat("/dev/shm", &shm) == 0 && stat(Dir.Path().c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    const std::string far = "/dev/shm/vdb_os_move_" + std::to_string(getpid()) + ".dat";
    WriteFileText(far, "far away");
    EXPECT_TRUE(OSRenameFile(far, Path("near.dat")));
    EXPECT_FALSE(fs::exists(far));
    EXPECT_EQ(ReadWholeFile(Path("near.dat")), "far away");
    std::error_code ec;
    fs::remove(far, ec);
  }
}

TEST_F(OSFilesTest, DeleteAndRenameWhileHeldInThisProcess) {
  WriteFileText(Path("h.dat"), "h");
  Integer h = OSOpenFile(Path("h.dat"), true, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(OSDeleteFile(Path("h.dat")));
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_FALSE(OSRenameFile(Path("h.dat"), Path("i.dat")));
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  OSCloseFile(h);
  EXPECT_TRUE(OSRenameFile(Path("h.dat"), Path("i.dat")));
  EXPECT_TRUE(OSDeleteFile(Path("i.dat")));
  EXPECT_FALSE(OSDeleteFile(Path("i.dat")));
  EXPECT_EQ(MapOSError(), 11010);
}

TEST_F(OSFilesTest, ReadOnlyByPermissionBitsAlsoForRoot) {
  WriteFileText(Path("r.dat"), "r");
  ASSERT_EQ(chmod(Path("r.dat").c_str(), 0444), 0);
  EXPECT_EQ(OSFileIsReadOnly(Path("r.dat")), 1);
  EXPECT_FALSE(OSDeleteFile(Path("r.dat")));
  EXPECT_EQ(MapOSError(), 11013);
  EXPECT_EQ(OSCreateFile(Path("r.dat"), false, false), -1);
  EXPECT_EQ(MapOSError(), 11013);
  EXPECT_EQ(ReadWholeFile(Path("r.dat")), "r");
  // A read-only open can be shared, but cannot lock: at once, with its own
  // error, never as a conflict that a retry could outwait.
  Integer h = OSOpenFile(Path("r.dat"), true, false, false, false);
  ASSERT_GE(h, 0);
  Integer h2 = OSOpenFile(Path("r.dat"), true, false, false, false);
  ASSERT_GE(h2, 0);
  EXPECT_FALSE(OSLockFile(h, 10, 5));
  EXPECT_EQ(OSLastError(), OSErrorLockReadOnly);
  EXPECT_FALSE(OSLockFile(h2, 10, 5));
  EXPECT_EQ(OSLastError(), OSErrorLockReadOnly);
  OSCloseFile(h2);
  OSCloseFile(h);

  ASSERT_EQ(chmod(Path("r.dat").c_str(), 0200), 0);
  EXPECT_EQ(OSFileIsReadOnly(Path("r.dat")), 0);
  EXPECT_EQ(OSFileIsReadOnly(Path("none.dat")), -1);
  EXPECT_EQ(OSLastError(), ENOENT);
}

TEST_F(OSFilesTest, NamesResolveWithoutCase) {
  WriteFileText(Path("ITEMS.DAT"), "items");
  AnsiString resolved;
  EXPECT_TRUE(OSResolveFileName(Path("Items.dat"), resolved));
  EXPECT_EQ(resolved, Path("ITEMS.DAT"));
  EXPECT_TRUE(OSFileExists(Path("items.DAT")));
  EXPECT_NE(OSFileAge(Path("Items.dat")), -1);
  // "\" is a delimiter too.
  std::string backslashed = Dir.Path() + "\\Items.dat";
  EXPECT_TRUE(OSFileExists(backslashed));
  Integer h = OSOpenFile(backslashed, false, false, false, false);
  ASSERT_GE(h, 0);
  char buf[8] = {};
  EXPECT_EQ(OSReadFile(h, buf, 8), 5);
  OSCloseFile(h);
  // Creating over it keeps its spelling.
  h = OSCreateFile(Path("items.dat"), false, false);
  ASSERT_GE(h, 0);
  OSCloseFile(h);
  EXPECT_TRUE(fs::exists(Path("ITEMS.DAT")));
  EXPECT_FALSE(fs::exists(Path("items.dat")));

  // Two spellings and no exact match: ambiguous, so "does not exist".
  WriteFileText(Path("items.dat"), "lower");
  EXPECT_FALSE(OSFileExists(Path("Items.dat")));
  EXPECT_EQ(OSOpenFile(Path("Items.dat"), false, false, false, false), -1);
  EXPECT_EQ(MapOSError(), 11010);
  EXPECT_EQ(OSCreateFile(Path("Items.dat"), false, false), -1);
  EXPECT_TRUE(OSFileExists(Path("items.dat")));  // an exact match still wins

  // A new file takes the name as spelled.
  h = OSCreateFile(Path("New.Dat"), false, false);
  ASSERT_GE(h, 0);
  OSCloseFile(h);
  EXPECT_TRUE(fs::exists(Path("New.Dat")));
  // Names the OS cannot take.
  EXPECT_EQ(OSOpenFile(std::string("a\0b", 3), false, false, false, false), -1);
  EXPECT_EQ(OSOpenFile("", false, false, false, false), -1);
}

TEST_F(OSFilesTest, DirectoriesAreNotFiles) {
  fs::create_directory(Path("sub.dat"));
  EXPECT_FALSE(OSFileExists(Path("sub.dat")));
  EXPECT_EQ(OSFileAge(Path("sub.dat")), -1);
  EXPECT_EQ(OSOpenFile(Path("sub.dat"), true, false, false, false), -1);
  EXPECT_FALSE(OSDeleteFile(Path("sub.dat")));
  EXPECT_FALSE(OSFileExists(Path("nothing.dat")));
}

TEST_F(OSFilesTest, SymbolicLinksAreToldByTheirNameWhereverTheyLead) {
  WriteFileText(Path("file.csv"), "x");
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("file.csv"), Path("ToFile.csv"));
  fs::create_symlink(Path("folder"), Path("to-folder"));
  fs::create_symlink(Path("gone.csv"), Path("dangling.csv"));
  struct Case {
    const char* Name;
    bool Link;
  };
  for (const Case& c : {Case{"file.csv", false}, Case{"folder", false}, Case{"missing.csv", false},
                        Case{"ToFile.csv", true}, Case{"tofile.CSV", true}, Case{"to-folder", true},
                        Case{"dangling.csv", true}, Case{"DANGLING.csv", true}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(OSIsSymbolicLink(Path(c.Name)), c.Link);
  }
}

// A file named from outside may be a pipe with no writer: the open must
// refuse it at once rather than wait for one. Only a regular file opens,
// shared, and it reads as any other.
TEST_F(OSFilesTest, OnlyARegularFileOpensAsOne) {
  WriteFileText(Path("plain.pdf"), "%PDF-1.4");
  ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0600), 0);
  fs::create_directory(Path("folder.pdf"));
  ::symlink(Path("pipe.pdf").c_str(), Path("link.pdf").c_str());
  const struct {
    const char* Name;
    Integer Error;  // 0: opens
  } cases[] = {{"plain.pdf", 0}, {"PLAIN.PDF", 0},       {"pipe.pdf", EINVAL},
               {"link.pdf", EINVAL}, {"folder.pdf", EISDIR}, {"missing.pdf", ENOENT}};
  for (const auto& c : cases) {
    const Integer h = OSOpenRegularFile(Path(c.Name));
    if (c.Error == 0) {
      ASSERT_GE(h, 0) << c.Name;
      char Bytes[8] = {};
      EXPECT_EQ(OSReadFile(h, Bytes, 8), 8) << c.Name;
      EXPECT_EQ(std::string(Bytes, 8), "%PDF-1.4");
      // Shared: another reader opens it beside this one, an exclusive
      // opener does not.
      const Integer other = OSOpenFile(Path(c.Name), true, false, false, false);
      EXPECT_GE(other, 0);
      OSCloseFile(other);
      EXPECT_EQ(OSOpenFile(Path(c.Name), true, true, false, false), -1);
      OSCloseFile(h);
    } else {
      EXPECT_EQ(h, -1) << c.Name;
      EXPECT_EQ(OSLastError(), c.Error) << c.Name;
    }
  }
}

TEST_F(OSFilesTest, FileAgeIsALocalDOSDateTime) {
  WriteFileText(Path("age.dat"), "x");
  std::tm t{};
  t.tm_year = 2021 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("age.dat").c_str(), times, 0), 0);
  const Integer expected =
      static_cast<Integer>((((2021u - 1980u) << 9 | 3u << 5 | 4u) << 16) | (5u << 11 | 6u << 5 | 4u));
  EXPECT_EQ(OSFileAge(Path("age.dat")), expected);
  // A time before the DOS range still gives an age, and the file exists.
  timespec old[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("age.dat").c_str(), old, 0), 0);
  EXPECT_NE(OSFileAge(Path("age.dat")), -1);
  EXPECT_TRUE(OSFileExists(Path("age.dat")));
}

TEST_F(OSFilesTest, ListFilesByMaskWithoutCase) {
  for (const char* name : {"X.DAT", "y.dat", "z.idx", "noext", "w.dat.bak"}) WriteFileText(Path(name), "");
  fs::create_directory(Path("folder.dat"));
  std::vector<AnsiString> list{"stale"};
  OSListFiles(list, Path("*.dat"), true);
  EXPECT_EQ(list, (std::vector<AnsiString>{"X.DAT", "y.dat"}));
  OSListFiles(list, Dir.Path() + "\\*.DAT", false);
  EXPECT_EQ(list, (std::vector<AnsiString>{"X", "y"}));
  OSListFiles(list, Path("*.*"), true);
  EXPECT_EQ(list, (std::vector<AnsiString>{"noext", "w.dat.bak", "X.DAT", "y.dat", "z.idx"}));
  OSListFiles(list, Path("nothing*"), true);
  EXPECT_TRUE(list.empty());

  vdb::platform::TStringList strings;
  strings.Add("stale");
  OSListFiles(strings, Path("*.IDX"), false);
  ASSERT_EQ(strings.Count(), 1);
  EXPECT_EQ(strings.Strings(0), "z");
}

TEST_F(OSFilesTest, DirectoriesOfTheProcess) {
  EXPECT_EQ(GetCurrentDirectoryPath(), fs::current_path().string());
  AnsiString temp = GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  struct stat st {};
  ASSERT_EQ(lstat(temp.substr(0, temp.size() - 1).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(GetTempDirectory(), temp);
}

// ---------------------------------------------------------------------------
// Exclusive opening between processes and descriptors

std::string Mode(bool ReadOnly, bool Exclusive) {
  return std::string(ReadOnly ? "ro " : "rw ") + (Exclusive ? "exclusive" : "shared");
}

TEST_F(OSFilesTest, TheShareLockAloneDecidesWhetherTwoOpensConflict) {
  const struct {
    bool HolderReadOnly, HolderExclusive, OpenerReadOnly, OpenerExclusive, Conflict;
  } cases[] = {
      {true, false, true, false, false},  {true, false, false, false, false}, {false, false, true, false, false},
      {false, false, false, false, false}, {true, false, true, true, true},   {true, false, false, true, true},
      {false, false, true, true, true},   {true, true, true, false, true},    {true, true, false, false, true},
      {false, true, true, false, true},   {true, true, true, true, true},
  };
  const std::string file = Path("t.dat");
  WriteFileText(file, "t");
  Opener peer;
  ASSERT_EQ(peer.First, "ready");
  for (const auto& c : cases) {
    SCOPED_TRACE("held " + Mode(c.HolderReadOnly, c.HolderExclusive) + ", opened " +
                 Mode(c.OpenerReadOnly, c.OpenerExclusive));
    // Another process holds the file.
    ASSERT_EQ(peer.Ask("open " + file + " " + Mode(c.HolderReadOnly, c.HolderExclusive)), "ok");
    Integer h = OSOpenFile(file, c.OpenerReadOnly, c.OpenerExclusive, false, false);
    EXPECT_EQ(h < 0, c.Conflict);
    if (h < 0) {
      EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
    } else {
      OSCloseFile(h);
    }
    EXPECT_EQ(peer.Ask("close"), "closed");
    // Two descriptors of this process.
    const Integer first = OSOpenFile(file, c.HolderReadOnly, c.HolderExclusive, false, false);
    ASSERT_GE(first, 0);
    h = OSOpenFile(file, c.OpenerReadOnly, c.OpenerExclusive, false, false);
    EXPECT_EQ(h < 0, c.Conflict);
    if (h < 0) {
      EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
    } else {
      OSCloseFile(h);
    }
    OSCloseFile(first);
  }
}

TEST_F(OSFilesTest, AUserWithoutWritePermissionExcludesAndIsExcluded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start an unprivileged peer";
  const std::string file = Path("owner.dat");
  WriteFileText(file, "owner only");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
  Opener peer({"nobody"});
  if (peer.First == "no-user") GTEST_SKIP() << "no unprivileged user";
  ASSERT_EQ(peer.First, "ready");
  EXPECT_EQ(peer.Ask("open " + file + " rw shared"), "fail 11013");

  // Its exclusive open through a read-only descriptor excludes every other
  // opener, whatever either may write.
  ASSERT_EQ(peer.Ask("open " + file + " ro exclusive"), "ok");
  for (bool readOnly : {true, false}) {
    for (bool exclusive : {false, true}) {
      EXPECT_EQ(OSOpenFile(file, readOnly, exclusive, false, false), -1) << Mode(readOnly, exclusive);
      EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
    }
  }
  EXPECT_FALSE(OSDeleteFile(file));
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_FALSE(OSRenameFile(file, Path("moved.dat")));
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_EQ(OSCreateFile(file, false, false), -1);
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_EQ(ReadWholeFile(file), "owner only");
  EXPECT_EQ(peer.Ask("close"), "closed");

  // Shared, it lets others share the file but not have it alone, and it
  // cannot lock a byte: at once, not as a conflict.
  ASSERT_EQ(peer.Ask("open " + file + " ro shared"), "ok");
  const Integer h = OSOpenFile(file, false, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_EQ(OSOpenFile(file, false, true, false, false), -1);
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  EXPECT_EQ(peer.Ask("lock 100"), "fail 11013");
  EXPECT_TRUE(OSLockFile(h, 100, 1));
  OSCloseFile(h);
  EXPECT_EQ(peer.Ask("close"), "closed");
}

TEST_F(OSFilesTest, DeleteRenameAndCreateOverAFileAnotherProcessHoldsReadOnly) {
  Opener peer;
  ASSERT_EQ(peer.First, "ready");
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "without write permission");
    const std::string file = Path(writable ? "w.dat" : "r.dat");
    WriteFileText(file, "kept");
    if (!writable) {
      ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    }
    ASSERT_EQ(peer.Ask("open " + file + " ro shared"), "ok");
    EXPECT_FALSE(OSDeleteFile(file));
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_FALSE(OSRenameFile(file, Path("moved.dat")));
    EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
    EXPECT_EQ(OSCreateFile(file, false, false), -1);
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_EQ(ReadWholeFile(file), "kept");
    EXPECT_FALSE(fs::exists(Path("moved.dat")));
    EXPECT_EQ(peer.Ask("close"), "closed");
  }
  // Nobody holds it now: a file without write permission may move, but is
  // neither deleted nor created over.
  EXPECT_FALSE(OSDeleteFile(Path("r.dat")));
  EXPECT_EQ(OSCreateFile(Path("r.dat"), false, false), -1);
  EXPECT_TRUE(OSRenameFile(Path("r.dat"), Path("moved.dat")));
  EXPECT_TRUE(OSDeleteFile(Path("w.dat")));
}

// ---------------------------------------------------------------------------
// Open and lock as one step

// While the hook is set, the first open that reaches the moment between
// open() and the share lock runs Race there: what another process may do
// before the lock is held.
class TRaceAtShareLock {
 public:
  explicit TRaceAtShareLock(std::function<void()> Race) {
    SetOSFaultHook([this, race = std::move(Race)](const char* step) {
      if (std::string(step) == "share" && !FRan) {
        FRan = true;
        race();
      }
      return 0;
    });
  }
  ~TRaceAtShareLock() { SetOSFaultHook(nullptr); }
  bool Ran() const { return FRan; }

 private:
  bool FRan = false;
};

TEST_F(OSFilesTest, AnOpenNeverHoldsAFileThatARenameOrDeleteTookAway) {
  const std::string jobs = Path("Jobs.dat"), jobs2 = Path("Jobs2.dat");
  // Renamed away, and a new file made under the name: the open takes the
  // new one, and the append lands there.
  WriteFileText(jobs, "old");
  {
    TRaceAtShareLock race([&] {
      ASSERT_EQ(::rename(jobs.c_str(), jobs2.c_str()), 0);
      WriteFileText(jobs, "new");
    });
    const Integer h = OSOpenFile(jobs, false, false, false, false);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(race.Ran());
    OSSeekFile(h, 2, 0);
    EXPECT_EQ(OSWriteFile(h, "+", 1), 1);
    OSCloseFile(h);
  }
  EXPECT_EQ(ReadWholeFile(jobs), "new+");
  EXPECT_EQ(ReadWholeFile(jobs2), "old");
  // Renamed away with nothing in its place, or deleted: "does not exist".
  for (bool rename : {true, false}) {
    fs::remove(jobs2);
    WriteFileText(jobs, "old");
    TRaceAtShareLock race([&] {
      ASSERT_EQ(rename ? ::rename(jobs.c_str(), jobs2.c_str()) : ::unlink(jobs.c_str()), 0);
    });
    EXPECT_EQ(OSOpenFile(jobs, false, false, false, false), -1);
    EXPECT_EQ(MapOSError(), 11010);
    if (rename) {
      EXPECT_EQ(ReadWholeFile(jobs2), "old");
    }
  }
}

TEST_F(OSFilesTest, CreateDeleteAndRenameActOnlyOnTheFileTheNameLeadsTo) {
  const std::string jobs = Path("Jobs.dat"), jobs2 = Path("Jobs2.dat"), jobs3 = Path("Jobs3.dat");
  const auto renameAway = [&] { ASSERT_EQ(::rename(jobs.c_str(), jobs2.c_str()), 0); };
  const auto reset = [&] {
    for (const std::string& f : {jobs, jobs2, jobs3}) fs::remove(f);
    WriteFileText(jobs, "old");
  };

  // A create over the file never truncates the renamed file: it makes a new one.
  reset();
  {
    TRaceAtShareLock race(renameAway);
    const Integer h = OSCreateFile(jobs, false, false);
    ASSERT_GE(h, 0);
    OSCloseFile(h);
  }
  EXPECT_EQ(ReadWholeFile(jobs2), "old");
  EXPECT_EQ(ReadWholeFile(jobs), "");

  // A delete never removes the renamed file.
  reset();
  {
    TRaceAtShareLock race(renameAway);
    EXPECT_FALSE(OSDeleteFile(jobs));
    EXPECT_EQ(MapOSError(), 11010);
  }
  EXPECT_EQ(ReadWholeFile(jobs2), "old");

  // A rename moves the file that now has the name, not the one taken away.
  reset();
  {
    TRaceAtShareLock race([&] {
      renameAway();
      WriteFileText(jobs, "new");
    });
    EXPECT_TRUE(OSRenameFile(jobs, jobs3));
  }
  EXPECT_EQ(ReadWholeFile(jobs2), "old");
  EXPECT_EQ(ReadWholeFile(jobs3), "new");
  EXPECT_FALSE(fs::exists(jobs));

  // A name that keeps being taken away gives up with a sharing violation.
  reset();
  SetOSFaultHook([&](const char* step) {
    if (std::string(step) == "share") {
      fs::remove(jobs2);
      ::rename(jobs.c_str(), jobs2.c_str());
      WriteFileText(jobs, "again");
    }
    return 0;
  });
  EXPECT_EQ(OSOpenFile(jobs, false, false, false, false), -1);
  EXPECT_EQ(OSLastError(), OSErrorSharingViolation);
  SetOSFaultHook(nullptr);
}

// ---------------------------------------------------------------------------
// One spelling per name between processes

TEST_F(OSFilesTest, TwoProcessesRenamingOntoTwoSpellingsOfOneName) {
  Opener first, second;
  ASSERT_EQ(first.First, "ready");
  ASSERT_EQ(second.First, "ready");
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(round);
    WriteFileText(Path("a" + n + ".dat"), "a");
    WriteFileText(Path("b" + n + ".dat"), "b");
    first.Process.Send("rename " + Path("a" + n + ".dat") + " " + Path("Target" + n + ".dat"));
    second.Process.Send("rename " + Path("b" + n + ".dat") + " " + Path("TARGET" + n + ".dat"));
    const std::string one = first.Process.ReadLine(), two = second.Process.ReadLine();
    EXPECT_EQ((one == "ok") + (two == "ok"), 1) << one << " / " << two;
    EXPECT_NE(fs::exists(Path("Target" + n + ".dat")), fs::exists(Path("TARGET" + n + ".dat")));
    if (HasFailure()) break;
  }
}

TEST_F(OSFilesTest, TwoProcessesCreatingTwoSpellingsOfOneName) {
  Opener first, second;
  ASSERT_EQ(first.First, "ready");
  ASSERT_EQ(second.First, "ready");
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(round);
    // Each keeps its handle until both have answered.
    first.Process.Send("create " + Path("New" + n + ".dat"));
    second.Process.Send("create " + Path("NEW" + n + ".DAT"));
    const std::string one = first.Process.ReadLine(), two = second.Process.ReadLine();
    EXPECT_EQ((one == "ok") + (two == "ok"), 1) << one << " / " << two;
    EXPECT_TRUE(one == "fail 11013 sv" || two == "fail 11013 sv") << one << " / " << two;
    EXPECT_EQ(first.Ask("close"), "closed");
    EXPECT_EQ(second.Ask("close"), "closed");
    EXPECT_NE(fs::exists(Path("New" + n + ".dat")), fs::exists(Path("NEW" + n + ".DAT")));
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------
// Names are trimmed as the registry trims them

TEST_F(OSFilesTest, NamesAreTrimmed) {
  WriteFileText(Path("b.dat"), "b");
  WriteFileText(Path("c.dat"), "c");
  const std::string padded = "  " + Path("b.dat") + " ";
  const struct {
    const char* What;
    std::function<bool()> Call;
    bool Succeeds;
  } rows[] = {
      {"exists", [&] { return OSFileExists(padded); }, true},
      {"age", [&] { return OSFileAge(padded) != -1; }, true},
      {"read-only test", [&] { return OSFileIsReadOnly(padded) == 0; }, true},
      {"open", [&] {
         const Integer h = OSOpenFile(padded, true, false, false, false);
         return h >= 0 && OSCloseFile(h);
       }, true},
      {"rename onto the padded name of an existing file",
       [&] { return OSRenameFile(Path("c.dat"), Path("b.dat") + " "); }, false},
      {"create over it keeps the file's name", [&] {
         const Integer h = OSCreateFile(padded, false, false);
         return h >= 0 && OSCloseFile(h);
       }, true},
      {"rename by the padded name", [&] { return OSRenameFile(padded, " " + Path("d.dat") + " "); }, true},
      {"delete by the padded name", [&] { return OSDeleteFile(Path("d.dat") + "  "); }, true},
  };
  for (const auto& row : rows) EXPECT_EQ(row.Call(), row.Succeeds) << row.What;
  EXPECT_EQ(ReadWholeFile(Path("c.dat")), "c");
  std::vector<AnsiString> names;
  OSListFiles(names, Path("*"), true);
  EXPECT_EQ(names, (std::vector<AnsiString>{"c.dat"}));
}

// A peer that becomes the unprivileged user, with the group args[1] among
// its groups when args[2] is "member", makes a file beside the model
// args[0] and gives it the model's group and mode. It answers "ok" or
// "fail <engine code>", then the new file's group and mode, or "no-user".
bool gGroupKeeper = vdbtest::RegisterChild("os_group_keeper", [](const std::vector<std::string>& args) {
  const auto user = vdbtest::FindUnprivilegedUser();
  std::vector<gid_t> groups;
  if (args.at(2) == "member") groups.push_back(static_cast<gid_t>(std::stoul(args.at(1))));
  if (!user || !vdbtest::BecomeUser(*user, groups)) {
    vdbtest::ChildWriteLine("no-user");
    return 0;
  }
  AnsiString temp;
  const Integer h = OSCreateFileBeside(args.at(0), temp, 0600);
  const bool kept = h >= 0 && OSTakeGroupAndMode(h, args.at(0));
  vdbtest::ChildWriteLine(Result(kept) + " " + vdbtest::Describe(vdbtest::GroupAndModeOf(temp)));
  if (h >= 0) OSCloseFile(h);
  ::unlink(temp.c_str());
  return 0;
});

// Whoever writes a file anew in the place of another gives it the other's
// group and permission bits before it takes the name, whatever the umask:
// the users who share a folder through its group keep their access.
TEST_F(OSFilesTest, ANewFileTakesTheGroupAndModeOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files another group";
  const gid_t shared = vdbtest::SharedGroupId();
  const std::string model = Path("shared.dat");
  WriteFileText(model, "shared");
  ASSERT_EQ(::chown(model.c_str(), static_cast<uid_t>(-1), shared), 0);
  const std::string folder = Path("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), shared), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const struct {
    const char* What;
    std::string Model;
    mode_t ModelMode, Umask;
    Cardinal Mask;
    vdbtest::GroupAndMode Expected;
  } cases[] = {
      {"group-writable file, umask 022", model, 0664, 022, 0777, {shared, 0664}},
      {"group-writable file, umask 007", model, 0664, 007, 0777, {shared, 0664}},
      {"file private to its group, umask 022", model, 0640, 022, 0777, {shared, 0640}},
      {"a mask that never passes on access for others", model, 0666, 022, 0660, {shared, 0660}},
      {"a folder as the model: its read and write bits", folder, 02775, 007, 0666, {shared, 0664}},
      {"no model: the file as it was made", Path("missing.dat"), 0, 022, 0777, {::getegid(), 0644}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.ModelMode != 0) {
      ASSERT_EQ(::chmod(c.Model.c_str(), c.ModelMode), 0);
    }
    const vdbtest::ScopedUmask umask(c.Umask);
    AnsiString temp;
    const Integer h = OSCreateFileBeside(model, temp, 0666 & ~022);
    ASSERT_GE(h, 0);
    EXPECT_EQ(temp.rfind(model + ".", 0), 0u) << temp;
    EXPECT_TRUE(OSTakeGroupAndMode(h, c.Model, c.Mask));
    EXPECT_EQ(vdbtest::Describe(vdbtest::GroupAndModeOf(temp)), vdbtest::Describe(c.Expected));
    OSCloseFile(h);
    ASSERT_EQ(::unlink(temp.c_str()), 0);
  }

  // A user of the group gives it the group; one outside it may not give the
  // group, and keeps the mode without failing.
  ASSERT_EQ(::chmod(model.c_str(), 0664), 0);
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0777), 0);
  const auto user = vdbtest::FindUnprivilegedUser();
  if (!user) GTEST_SKIP() << "no unprivileged user";
  for (const char* membership : {"member", "stranger"}) {
    SCOPED_TRACE(membership);
    vdbtest::Child peer("os_group_keeper", {model, std::to_string(shared), membership});
    const std::string expected = std::string(membership) == "member"
                                     ? vdbtest::Describe({shared, 0664})
                                     : vdbtest::Describe({user->Gid, 0664});
    EXPECT_EQ(peer.ReadLine(), "ok " + expected);
    EXPECT_EQ(peer.Wait(), 0);
  }
}

}  // namespace
}  // namespace vdb::core
