#include "engine/core/vdb_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace vdb::core {
namespace {

namespace fs = std::filesystem;
using vdbtest::ErrorCodeOf;

std::vector<Byte> Pattern(std::size_t Size, unsigned Seed) {
  std::vector<Byte> bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<Byte>((i * 131 + Seed) >> 3);
  return bytes;
}

// A memory file object of its own (outside the registry) with one handle.
struct MemoryFileFixture : ::testing::Test {
  TVDBMemoryFile File{&GetEngineManager()};
  Integer H = 0;
  void SetUp() override { H = File.CreateNew(); }
};

TEST_F(MemoryFileFixture, WritesAcrossChunkBoundariesReadBack) {
  const auto data = Pattern(3 * 65536 + 100, 7);
  // Write in parts that straddle the chunk boundaries.
  ASSERT_EQ(File.Seek(H, 65536 - 10, soFromBeginning), 65536 - 10);
  ASSERT_EQ(File.Write(H, data.data(), 20), 20);
  ASSERT_EQ(File.Seek(H, 0, soFromBeginning), 0);
  ASSERT_EQ(File.Write(H, data.data(), static_cast<Integer>(data.size())), Integer(data.size()));
  EXPECT_EQ(File.FileSize(), Int64(data.size()));
  EXPECT_EQ(File.FileBufferSize(), 4 * 65536);

  std::vector<Byte> back(data.size());
  File.Seek(H, 0, soFromBeginning);
  EXPECT_EQ(File.Read(H, back.data(), static_cast<Integer>(back.size())), Integer(data.size()));
  EXPECT_EQ(back, data);
  // Across one boundary, and short at the end.
  std::vector<Byte> part(40);
  File.Seek(H, 2 * 65536 - 20, soFromBeginning);
  EXPECT_EQ(File.Read(H, part.data(), 40), 40);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin() + 2 * 65536 - 20));
  File.Seek(H, -30, soFromEnd);
  EXPECT_EQ(File.Read(H, part.data(), 40), 30);
  // Beyond the end: nothing.
  File.Seek(H, 10, soFromEnd);
  EXPECT_EQ(File.Read(H, part.data(), 40), 0);
}

TEST_F(MemoryFileFixture, TruncateSeekAndUnknownHandles) {
  const auto data = Pattern(100, 1);
  File.Write(H, data.data(), 100);
  // Writing 0 bytes at position 10 cuts the file there; the chunk stays.
  File.Seek(H, 10, soFromBeginning);
  EXPECT_EQ(File.Write(H, nullptr, 0), 0);
  EXPECT_EQ(File.FileSize(), 10);
  EXPECT_EQ(File.FileBufferSize(), 65536);
  // Seeking from the end with -12 lands 12 bytes before the end.
  File.Write(H, data.data(), 0);
  File.Seek(H, 0, soFromEnd);
  File.Write(H, data.data(), 90);
  EXPECT_EQ(File.Seek(H, -12, soFromEnd), 100 - 12);
  // Growing past a cut reads zeros, not the older contents.
  File.Seek(H, 50, soFromBeginning);
  File.Write(H, nullptr, 0);
  File.Seek(H, 80, soFromBeginning);
  File.Write(H, "z", 1);
  std::vector<Byte> gap(30, 0xFF);
  File.Seek(H, 50, soFromBeginning);
  EXPECT_EQ(File.Read(H, gap.data(), 30), 30);
  EXPECT_EQ(std::vector<Byte>(gap.begin(), gap.begin() + 30), std::vector<Byte>(30, 0));
  // Unknown handles change nothing; a negative position reads nothing.
  char c = 0;
  EXPECT_EQ(File.Read(99, &c, 1), 0);
  EXPECT_EQ(File.Write(99, &c, 1), 0);
  EXPECT_EQ(File.Seek(99, 5, soFromBeginning), 0);
  EXPECT_EQ(File.Seek(H, -500, soFromEnd), 81 - 500);
  EXPECT_EQ(File.Read(H, &c, 1), 0);
  EXPECT_EQ(File.Write(H, &c, 1), -1);
  EXPECT_EQ(File.FileSize(), 81);
}

TEST_F(MemoryFileFixture, HandleNumbersAreNeverReused) {
  const Integer second = File.Open();
  EXPECT_EQ(second, H + 1);
  EXPECT_EQ(File.UseCount(), 2);
  File.Close(second);
  File.Close(second);  // unknown now: nothing changes
  EXPECT_EQ(File.UseCount(), 1);
  EXPECT_EQ(File.Open(), H + 2);
  // Each handle has its own position.
  File.Write(H, "abcdef", 6);
  char c = 0;
  EXPECT_EQ(File.Read(H + 2, &c, 1), 1);
  EXPECT_EQ(c, 'a');
}

TEST_F(MemoryFileFixture, LockListRules) {
  EXPECT_TRUE(File.Lock(100, 10));
  EXPECT_FALSE(File.Lock(105, 1));   // inside the first range
  EXPECT_FALSE(File.Lock(95, 6));    // reaches into it
  EXPECT_FALSE(File.Lock(100, 10));  // same start, same length
  EXPECT_FALSE(File.Lock(100, 1));
  EXPECT_TRUE(File.Lock(110, 5));      // just after it
  EXPECT_TRUE(File.Lock(90, 10));      // just before it
  EXPECT_FALSE(File.Unlock(101, 10));  // no range starts there
  EXPECT_TRUE(File.Unlock(100, 3));    // lengths are not compared
  EXPECT_TRUE(File.Lock(105, 1));
  ASSERT_EQ(File.LockCount(), 3);
  EXPECT_EQ(File.LockEntry(0).Offset, 90);
  EXPECT_EQ(File.LockEntry(1).Offset, 105);
  EXPECT_EQ(File.LockEntry(2).LastByte, 114);
  // Locks far beyond the end are allowed; ranges that cannot exist are not.
  EXPECT_TRUE(File.Lock(0x7FFFFFFFFFFF0000LL, 0xFFFF));
  EXPECT_FALSE(File.Lock(0x7FFFFFFFFFFFFFF0LL, 100));
  EXPECT_FALSE(File.Lock(10, 0));
  EXPECT_FALSE(File.Lock(-5, 2));
}

TEST_F(MemoryFileFixture, LockCapacityGrowsByStepsWhenFull) {
  EXPECT_EQ(File.LockCapacity(), InitialLocksCapacity);
  for (Integer i = 0; i < InitialLocksCapacity; ++i) ASSERT_TRUE(File.Lock(Int64(i) * 2, 1));
  EXPECT_EQ(File.LockCapacity(), InitialLocksCapacity);
  ASSERT_TRUE(File.Lock(Int64(InitialLocksCapacity) * 2, 1));
  EXPECT_EQ(File.LockCapacity(), InitialLocksCapacity + LocksCapacityStep);
  Integer index = 0;
  EXPECT_TRUE(File.FindLock(2 * 4000, index));
  EXPECT_EQ(index, 4000);
  EXPECT_FALSE(File.FindLock(2 * 4000 + 1, index));
  EXPECT_EQ(index, 4001);
}

// --- Disk files and engine files -----------------------------------------

struct DiskFileFixture : ::testing::Test {
  vdbtest::TempDir Dir{"vdb_file_test"};
  std::string Path(const std::string& Name) const { return Dir / Name; }
  void MakeFile(const std::string& Name, const std::string& Text) const {
    vdbtest::WriteFileText(Path(Name), Text);
  }
};

// args: file name. Opens the file shared, locks (100, 10), then follows
// the commands "unlock OFFSET LENGTH" and "quit".
bool gLockHolder = vdbtest::RegisterChild("file_lock_holder", [](const auto& args) {
  TVDBEngineFile file;
  file.SetFileName(args.at(0));
  file.OpenFile();
  vdbtest::ChildWriteLine(file.LockRegion(100, 10, true) ? "locked" : "refused");
  for (;;) {
    const std::string line = vdbtest::ChildReadLine();
    if (line.rfind("unlock ", 0) == 0) {
      Int64 offset = 0;
      Int64 length = 0;
      std::sscanf(line.c_str() + 7, "%lld %lld", reinterpret_cast<long long*>(&offset),
                  reinterpret_cast<long long*>(&length));
      vdbtest::ChildWriteLine(file.LockRegion(offset, length, false) ? "1" : "0");
    } else {
      break;
    }
  }
  return 0;
});

TEST_F(DiskFileFixture, LockRulesThroughTwoEngineFilesOfOneProcess) {
  MakeFile("t.dat", "data");
  TVDBEngineFile a;
  TVDBEngineFile b;
  a.SetFileName(Path("t.dat"));
  b.SetFileName(Path("t.dat"));
  a.OpenFile();
  b.OpenFile();
  ASSERT_EQ(a.BaseFile(), b.BaseFile());
  EXPECT_NE(a.Handle(), b.Handle());
  EXPECT_TRUE(a.LockRegion(100, 10, true));
  EXPECT_FALSE(b.LockRegion(105, 1, true));
  EXPECT_FALSE(a.LockRegion(105, 1, true));
  EXPECT_FALSE(b.LockRegion(100, 10, true));
  EXPECT_TRUE(b.LockRegion(110, 5, true));
  EXPECT_FALSE(b.LockRegion(101, 10, false));
  EXPECT_TRUE(b.LockRegion(100, 3, false));
  EXPECT_TRUE(b.LockRegion(105, 1, true));
  // Far beyond the end of the file.
  EXPECT_TRUE(a.LockRegion(0x7FFFFFFFFFFEF000LL, 0xFFFF, true));
}

TEST_F(DiskFileFixture, LockRulesAgainstASecondProcess) {
  MakeFile("t.dat", "data");
  vdbtest::Child child("file_lock_holder", {Path("t.dat")});
  ASSERT_EQ(child.ReadLine(), "locked");
  TVDBEngineFile file;
  file.SetFileName(Path("t.dat"));
  file.OpenFile();
  EXPECT_FALSE(file.LockRegion(105, 1, true));
  EXPECT_FALSE(file.LockRegion(100, 10, true));
  EXPECT_TRUE(file.LockRegion(110, 5, true));
  // The refused attempts left nothing behind in this process's list.
  EXPECT_EQ(file.BaseFile()->LockCount(), 1);
  child.Send("unlock 101 10");
  EXPECT_EQ(child.ReadLine(), "0");
  child.Send("unlock 100 3");
  EXPECT_EQ(child.ReadLine(), "1");
  EXPECT_TRUE(file.LockRegion(105, 1, true));
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DiskFileFixture, MissingAndReadOnlyFiles) {
  TVDBPhysicalFile missing(&GetEngineManager());
  missing.SetFileName(Path("none.dat"));
  EXPECT_EQ(missing.Open(), -11010);
  TVDBEngineFile file;
  file.SetFileName(Path("none.dat"));
  EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 11010);
  EXPECT_FALSE(file.IsOpen());

  MakeFile("ro.dat", "read only");
  ASSERT_EQ(::chmod(Path("ro.dat").c_str(), 0444), 0);
  TVDBEngineFile ro;
  ro.SetFileName(Path("ro.dat"));
  ro.OpenFile();
  EXPECT_TRUE(ro.ReadOnly());
  EXPECT_TRUE(ro.MarkedReadOnly());
  EXPECT_EQ(ErrorCodeOf([&] { ro.Write("x", 1); }), 9218);
  char buf[9];
  EXPECT_EQ(ro.Read(buf, 9, false), 9);
}

// args: file name. Runs as an unprivileged user and opens the file, which
// has write permission for its owner only; replies "<handle> <readonly>
// <marked>".
bool gUnprivilegedOpener = vdbtest::RegisterChild("file_unprivileged_open", [](const auto& args) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
    vdbtest::ChildWriteLine("no-user");
    return 0;
  }
  TVDBPhysicalFile file(&GetEngineManager());
  file.SetFileName(args.at(0));
  const Integer handle = file.Open();
  vdbtest::ChildWriteLine(std::to_string(handle) + " " + std::to_string(file.ReadOnly()) + " " +
                          std::to_string(file.MarkedReadOnly()));
  return 0;
});

TEST_F(DiskFileFixture, AReadWriteOpenRefusedForPermissionIsRetriedReadOnly) {
  MakeFile("owner.dat", "owner only");
  ASSERT_EQ(::chmod(Path("owner.dat").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
  if (::geteuid() == 0) {
    // Root opens everything: an unprivileged child meets the refusal.
    vdbtest::Child child("file_unprivileged_open", {Path("owner.dat")});
    const std::string reply = child.ReadLine();
    if (reply == "no-user") GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(reply, "1 1 0");
    child.Wait();
  } else {
    GTEST_SKIP() << "needs a file this user may read but not write";
  }
}

// args: file name, mode. Holds the file open until a line arrives.
bool gOpenHolder = vdbtest::RegisterChild("file_open_holder", [](const auto& args) {
  TVDBEngineFile file;
  file.SetFileName(args.at(0));
  file.SetExclusive(args.at(1) == "exclusive");
  const Word code = ErrorCodeOf([&] { file.OpenFile(); });
  vdbtest::ChildWriteLine(code == 0 ? "open" : std::to_string(code));
  vdbtest::ChildReadLine();
  return 0;
});

TEST_F(DiskFileFixture, ExclusiveOpensAcrossProcesses) {
  MakeFile("x.dat", "x");
  {
    vdbtest::Child child("file_open_holder", {Path("x.dat"), "exclusive"});
    ASSERT_EQ(child.ReadLine(), "open");
    // A sharing violation is not a permission failure: no read-only retry.
    TVDBEngineFile file;
    file.SetFileName(Path("x.dat"));
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 11013);
    child.Send("done");
    child.Wait();
  }
  {
    vdbtest::Child child("file_open_holder", {Path("x.dat"), "shared"});
    ASSERT_EQ(child.ReadLine(), "open");
    TVDBEngineFile file;
    file.SetFileName(Path("x.dat"));
    file.SetExclusive(true);
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 11013);
    file.SetExclusive(false);
    file.OpenFile();
    EXPECT_FALSE(file.ReadOnly());
    child.Send("done");
    child.Wait();
  }
}

TEST_F(DiskFileFixture, EngineFileReadWriteAndPositions) {
  TVDBEngineFile file;
  file.SetFileName(Path("e.dat"));
  EXPECT_FALSE(file.Exists());
  file.CreateFile();
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Exists());
  file.Write("0123456789", 10);
  file.WriteString("abc");
  file.WriteString(std::string(300, 'q'));  // stored as its first 255 characters
  EXPECT_EQ(file.GetPos(), 10 + 4 + 256);
  file.Seek(3, soFromBeginning);
  EXPECT_EQ(file.GetSize(), 270);
  EXPECT_EQ(file.GetPos(), 3);  // the size leaves the position alone
  EXPECT_EQ(file.BaseFile()->FileSize(), 270);
  EXPECT_EQ(file.GetPos(), 3);

  file.Seek(10, soFromBeginning);
  AnsiString s;
  EXPECT_EQ(file.ReadString(s, false), 3);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(file.ReadString(s, false), 255);
  EXPECT_EQ(s, std::string(255, 'q'));
  // At the end: a short read raises unless accepted.
  char buf[8];
  file.Seek(-4, soFromEnd);
  EXPECT_EQ(file.Read(buf, 8, true), 4);
  file.Seek(-4, soFromEnd);
  EXPECT_EQ(ErrorCodeOf([&] { file.Read(buf, 8, false); }), 9217);
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadString(s, false); }), 9217);
  // Writing 0 bytes cuts the file at the position.
  file.Seek(5, soFromBeginning);
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 5);
  file.Flush();
  file.CloseFile();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.BaseFile(), nullptr);
  EXPECT_EQ(fs::file_size(Path("e.dat")), 5u);
  // Without a base file.
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_FALSE(file.LockRegion(0, 1, true));
  EXPECT_EQ(ErrorCodeOf([&] { file.Read(buf, 1, true); }), 9217);
  EXPECT_EQ(ErrorCodeOf([&] { file.Write(buf, 1); }), 9218);
  // Errors name the file.
  try {
    file.Read(buf, 1, true);
  } catch (const vdb::dataset::EVDBEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), Path("e.dat"));
  }
}

TEST_F(DiskFileFixture, EngineFileRenameAndDelete) {
  MakeFile("a.dat", "a");
  MakeFile("b.dat", "b");
  TVDBEngineFile file;
  file.SetFileName(Path("a.dat"));
  EXPECT_EQ(ErrorCodeOf([&] { file.RenameFile(Path("b.dat")); }), 11013);  // never replaces
  file.RenameFile(Path("c.dat"));
  EXPECT_EQ(file.FileName(), Path("c.dat"));
  EXPECT_TRUE(fs::exists(Path("c.dat")));
  file.OpenFile();
  EXPECT_EQ(ErrorCodeOf([&] { file.DeleteFile(); }), 11013);  // in use
  file.CloseFile();
  file.DeleteFile();
  EXPECT_FALSE(fs::exists(Path("c.dat")));
  EXPECT_EQ(ErrorCodeOf([&] { file.DeleteFile(); }), 11010);
}

TEST(MemoryEngineFile, ContentsOutliveTheLastCloseUntilDeleted) {
  const std::string name = "/Memory/file_test_keep.dat";
  TVDBEngineFile file;
  file.SetInMemory(true);
  file.SetFileName(name);
  EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 11010);
  file.CreateFile();
  file.Write("kept", 4);
  file.CloseFile();
  TVDBEngineFile again;
  again.SetInMemory(true);
  again.SetFileName(name);
  again.OpenFile();
  char buf[4];
  EXPECT_EQ(again.Read(buf, 4, false), 4);
  EXPECT_EQ(std::string(buf, 4), "kept");
  again.CloseFile();
  again.DeleteFile();
  EXPECT_FALSE(again.Exists());
}

}  // namespace
}  // namespace vdb::core
