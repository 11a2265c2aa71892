#include "engine/core/vdb_file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_os_system.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace vdb::core {
namespace {

namespace fs = std::filesystem;

TVDBEngineManager& EM() {
  return GetEngineManager();
}

struct RegistryFixture : ::testing::Test {
  vdbtest::TempDir Dir{"vdb_registry_test"};
  std::string Path(const std::string& Name) const { return Dir / Name; }
  void MakeFile(const std::string& Name, const std::string& Text = "x") const {
    vdbtest::WriteFileText(Path(Name), Text);
  }
  // Opens and returns the handle (or the negated code).
  static Integer Open(const std::string& Name, bool IsMemory, TVDBFile*& File, bool Exclusive,
                      bool* ReadOnly = nullptr, bool* Marked = nullptr) {
    bool marked = false;
    bool readOnly = false;
    Integer h = OpenFile(EM(), Name, IsMemory, File, marked, readOnly, Exclusive, false, false);
    if (ReadOnly != nullptr) *ReadOnly = readOnly;
    if (Marked != nullptr) *Marked = marked;
    return h;
  }
};

TEST_F(RegistryFixture, FindFileInsertionPositions) {
  Integer index = -1;
  const std::string base = "/Memory/reg_find_";
  EXPECT_FALSE(FindFile(EM(), base + "a.dat", true, index));
  const Integer before = EM().FMemoryFileList->Count();
  std::vector<TVDBFile*> files;
  for (const char* n : {"c", "A", "b"}) {
    TVDBFile* f = nullptr;
    ASSERT_GT(CreateFile(EM(), base + n + ".dat", true, f, false, false), 0);
    files.push_back(f);
  }
  EXPECT_EQ(EM().FMemoryFileList->Count(), before + 3);
  // Trimmed and without regard to case.
  EXPECT_TRUE(FindFile(EM(), "  " + base + "B.DAT ", true, index));
  EXPECT_EQ(EM().FMemoryFileList->Get<TVDBFile>(index), files[2]);
  EXPECT_FALSE(FindFile(EM(), base + "bb.dat", true, index));
  EXPECT_EQ(EM().FMemoryFileList->Get<TVDBFile>(index), files[0]);  // before "c"
  EXPECT_FALSE(FindFile(EM(), "~~~~", true, index));
  EXPECT_EQ(index, EM().FMemoryFileList->Count());
  for (TVDBFile* f : files) {
    const std::string name = f->FileName();
    EXPECT_EQ(CloseFile(EM(), f, true, 1), 0);
    EXPECT_EQ(DeleteFile(EM(), name, true), 0);
  }
  EXPECT_EQ(EM().FMemoryFileList->Count(), before);
}

TEST_F(RegistryFixture, SharedAndExclusiveOpensInOneProcess) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    const std::string name = memory ? "/Memory/reg_share.dat" : Path("share.dat");
    TVDBFile* created = nullptr;
    const Integer hc = CreateFile(EM(), name, memory, created, false, false);
    ASSERT_GT(hc, 0);
    // Created files are held exclusively.
    TVDBFile* f = nullptr;
    EXPECT_EQ(Open(name, memory, f, false), -11013);
    ASSERT_EQ(CloseFile(EM(), created, memory, hc), 0);

    TVDBFile* a = nullptr;
    TVDBFile* b = nullptr;
    const Integer ha = Open(name, memory, a, false);
    const Integer hb = Open(name, memory, b, false);
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(Open(name, memory, f, true), -11013);
    EXPECT_EQ(DeleteFile(EM(), name, memory), -11013);
    EXPECT_EQ(CloseFile(EM(), a, memory, ha), 0);
    EXPECT_EQ(CloseFile(EM(), b, memory, hb), 0);
    EXPECT_EQ(CloseFile(EM(), b, memory, hb), -11010);  // no longer open

    const Integer hx = Open(name, memory, a, true);
    ASSERT_GT(hx, 0);
    EXPECT_EQ(Open(name, memory, f, false), -11013);
    EXPECT_EQ(Open(name, memory, f, true), -11013);
    EXPECT_EQ(CloseFile(EM(), a, memory, hx), 0);
    EXPECT_EQ(DeleteFile(EM(), name, memory), 0);
    EXPECT_FALSE(FileExists(EM(), name, memory, false));
  }
}

// args: file, "shared" | "exclusive": holds the file until a line arrives.
bool gHolder = vdbtest::RegisterChild("registry_holder", [](const auto& args) {
  TVDBFile* f = nullptr;
  bool marked = false;
  bool readOnly = false;
  Integer h = OpenFile(GetEngineManager(), args.at(0), false, f, marked, readOnly, args.at(1) == "exclusive",
                       false, false);
  vdbtest::ChildWriteLine(std::to_string(h));
  vdbtest::ChildReadLine();
  if (h > 0) CloseFile(GetEngineManager(), f, false, h);
  return 0;
});

TEST_F(RegistryFixture, SharedAndExclusiveOpensAcrossProcesses) {
  MakeFile("p.dat");
  const struct {
    const char* Held;
    bool Exclusive;
    bool Succeeds;
  } cases[] = {{"shared", false, true}, {"shared", true, false}, {"exclusive", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Held) + (c.Exclusive ? " + exclusive" : " + shared"));
    vdbtest::Child child("registry_holder", {Path("p.dat"), c.Held});
    ASSERT_EQ(child.ReadLine(), "1");
    TVDBFile* f = nullptr;
    const Integer h = Open(Path("p.dat"), false, f, c.Exclusive);
    if (c.Succeeds) {
      ASSERT_GT(h, 0);
      EXPECT_EQ(CloseFile(EM(), f, false, h), 0);
    } else {
      EXPECT_EQ(h, -11013);
      // A failed open leaves nothing registered.
      Integer index = 0;
      EXPECT_FALSE(FindFile(EM(), Path("p.dat"), false, index));
    }
    child.Send("done");
    child.Wait();
  }
  // Creating over a file another process holds is refused and keeps it.
  vdbtest::Child child("registry_holder", {Path("p.dat"), "shared"});
  ASSERT_EQ(child.ReadLine(), "1");
  TVDBFile* f = nullptr;
  EXPECT_EQ(CreateFile(EM(), Path("p.dat"), false, f, false, false), -11013);
  EXPECT_EQ(fs::file_size(Path("p.dat")), 1u);
  EXPECT_EQ(DeleteFile(EM(), Path("p.dat"), false), -11013);
  child.Send("done");
  child.Wait();
}

TEST_F(RegistryFixture, TemporaryFilesGoWithTheirLastClose) {
  TVDBFile* f = nullptr;
  const Integer h = CreateFile(EM(), Path("tmp.dat"), false, f, true, false);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(fs::exists(Path("tmp.dat")));
  EXPECT_EQ(CloseFile(EM(), f, false, h), 0);
  EXPECT_FALSE(fs::exists(Path("tmp.dat")));

  const std::string mem = "/Memory/reg_tmp.dat";
  const Integer hm = CreateFile(EM(), mem, true, f, true, false);
  ASSERT_GT(hm, 0);
  EXPECT_TRUE(FileExists(EM(), mem, true, false));
  EXPECT_EQ(CloseFile(EM(), f, true, hm), 0);
  EXPECT_FALSE(FileExists(EM(), mem, true, false));
}

TEST_F(RegistryFixture, MemoryFilesExistOnlyInTheRegistry) {
  TVDBFile* f = nullptr;
  EXPECT_EQ(Open("/Memory/reg_none.dat", true, f, false), -11010);
  EXPECT_EQ(DeleteFile(EM(), "/Memory/reg_none.dat", true), -11010);
  EXPECT_EQ(RenameFile(EM(), "/Memory/reg_none.dat", true, "/Memory/reg_x.dat"), -11010);

  const std::string name = "/Memory/reg_keep.dat";
  Integer h = CreateFile(EM(), name, true, f, false, false);
  ASSERT_GT(h, 0);
  ASSERT_EQ(f->Write(h, "contents", 8), 8);
  EXPECT_EQ(CloseFile(EM(), f, true, h), 0);
  TVDBFile* g = nullptr;
  h = Open(name, true, g, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(g, f);
  char buf[8];
  EXPECT_EQ(g->Read(h, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "contents");
  EXPECT_EQ(CloseFile(EM(), g, true, h), 0);
  // Creating it again starts it empty.
  h = CreateFile(EM(), name, true, f, false, false);
  EXPECT_EQ(f->FileSize(), 0);
  EXPECT_EQ(CloseFile(EM(), f, true, h), 0);
  EXPECT_EQ(DeleteFile(EM(), name, true), 0);
}

TEST_F(RegistryFixture, RenameOntoAnOpenNameChangesNothing) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    const std::string a = memory ? "/Memory/reg_a.dat" : Path("a.dat");
    const std::string b = memory ? "/Memory/reg_b.dat" : Path("b.dat");
    const std::string c = memory ? "/Memory/reg_c.dat" : Path("c.dat");
    TVDBFile* fa = nullptr;
    TVDBFile* fb = nullptr;
    Integer ha = CreateFile(EM(), a, memory, fa, false, false);
    ASSERT_EQ(CloseFile(EM(), fa, memory, ha), 0);
    const Integer hb = CreateFile(EM(), b, memory, fb, false, false);
    ASSERT_GT(hb, 0);
    EXPECT_EQ(RenameFile(EM(), a, memory, b), -11013);
    EXPECT_EQ(RenameFile(EM(), b, memory, c), -11013);  // in use
    EXPECT_TRUE(FileExists(EM(), a, memory, false));
    EXPECT_TRUE(FileExists(EM(), b, memory, false));
    EXPECT_FALSE(FileExists(EM(), c, memory, false));
    EXPECT_EQ(RenameFile(EM(), a, memory, c), 0);
    EXPECT_FALSE(FileExists(EM(), a, memory, false));
    EXPECT_TRUE(FileExists(EM(), c, memory, false));
    if (memory) {
      // The entry moved to its sorted position.
      Integer index = 0;
      ASSERT_TRUE(FindFile(EM(), c, true, index));
      EXPECT_EQ(EM().FMemoryFileList->Get<TVDBFile>(index)->FileName(), c);
    }
    EXPECT_EQ(CloseFile(EM(), fb, memory, hb), 0);
    EXPECT_EQ(DeleteFile(EM(), b, memory), 0);
    EXPECT_EQ(DeleteFile(EM(), c, memory), 0);
  }
}

TEST_F(RegistryFixture, AFileWithoutWritePermissionOpensReadOnly) {
  MakeFile("ro.dat");
  ASSERT_EQ(::chmod(Path("ro.dat").c_str(), 0444), 0);
  TVDBFile* f = nullptr;
  bool readOnly = false;
  bool marked = false;
  const Integer h = Open(Path("ro.dat"), false, f, false, &readOnly, &marked);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(marked);
  // A second shared open that asks for writing learns the file is read-only.
  TVDBFile* g = nullptr;
  bool readOnly2 = false;
  const Integer h2 = Open(Path("ro.dat"), false, g, false, &readOnly2);
  ASSERT_GT(h2, 0);
  EXPECT_TRUE(readOnly2);
  EXPECT_EQ(CloseFile(EM(), f, false, h), 0);
  EXPECT_EQ(CloseFile(EM(), g, false, h2), 0);
}

TEST_F(RegistryFixture, GetFileNamesOfBothKinds) {
  MakeFile("one.dat");
  MakeFile("Two.DAT");
  MakeFile("three.idx");
  vdb::platform::TStringList list;
  list.Add("stale");
  GetFileNames(EM(), false, Path("*.dat"), true, true, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), "one.dat");
  EXPECT_EQ(list.Strings(1), "Two.DAT");

  std::vector<TVDBFile*> files;
  for (const char* n : {"/Memory/reg_list_b.dat", "/Memory/reg_list_a.dat", "/Memory/reg_list_c.idx"}) {
    TVDBFile* f = nullptr;
    ASSERT_GT(CreateFile(EM(), n, true, f, false, false), 0);
    files.push_back(f);
  }
  GetFileNames(EM(), true, "\\Memory\\REG_LIST_*.dat", false, false, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), "reg_list_a");
  EXPECT_EQ(list.Strings(1), "reg_list_b");
  GetFileNames(EM(), true, "/Memory/reg_list_*", true, true, list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(2), "/Memory/reg_list_c.idx");
  for (TVDBFile* f : files) {
    const std::string name = f->FileName();
    CloseFile(EM(), f, true, 1);
    DeleteFile(EM(), name, true);
  }
}

TEST_F(RegistryFixture, TempFileNamesAreTakenWhenFound) {
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  MakeFile(prefix + "0.tmp");
  const AnsiString name = GetTempFileName(EM(), Dir.Path(), ".tmp", false, false);
  EXPECT_EQ(name, Path(prefix + "1.tmp"));
  EXPECT_TRUE(fs::exists(name));  // taken on disk already
  EXPECT_EQ(GetTempFileName(EM(), Dir.Path() + "/", ".tmp", false, false), Path(prefix + "2.tmp"));
  // The caller then creates it as a temporary file.
  TVDBFile* f = nullptr;
  const Integer h = CreateFile(EM(), name, false, f, true, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(CloseFile(EM(), f, false, h), 0);
  EXPECT_FALSE(fs::exists(name));

  // A link under a candidate name is never followed.
  fs::create_symlink(Path("elsewhere"), Path(prefix + "0.lnk"));
  EXPECT_EQ(GetTempFileName(EM(), Dir.Path(), ".lnk", false, false), Path(prefix + "1.lnk"));
  EXPECT_FALSE(fs::exists(Path("elsewhere")));

  // A name another spelling of it holds is taken already.
  MakeFile(prefix + "0.LDAT");
  EXPECT_EQ(GetTempFileName(EM(), Dir.Path(), ".ldat", false, false), Path(prefix + "1.ldat"));
  EXPECT_FALSE(fs::exists(Path(prefix + "0.ldat")));

  // A folder that cannot hold files gives no name.
  EXPECT_EQ(GetTempFileName(EM(), Path("missing"), ".tmp", false, false), "");

  // Memory names are taken in the registry.
  const AnsiString m1 = GetTempFileName(EM(), "/Memory/Temp", ".dat", true, false);
  const AnsiString m2 = GetTempFileName(EM(), "/Memory/Temp", ".dat", true, false);
  EXPECT_NE(m1, m2);
  EXPECT_TRUE(FileExists(EM(), m1, true, false));
  EXPECT_EQ(m1, "/Memory/Temp/" + prefix + "0.dat");
  EXPECT_EQ(DeleteFile(EM(), m1, true), 0);
  EXPECT_EQ(DeleteFile(EM(), m2, true), 0);
}

TEST_F(RegistryFixture, ThreadsRacingForTempNamesGetDifferentNames) {
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < names.size(); ++i) {
    threads.emplace_back([&, i] {
      // Same thread-id prefix is not guaranteed; the names must differ anyway.
      names[i] = GetTempFileName(EM(), Dir.Path(), ".t", false, false);
    });
  }
  for (auto& t : threads) t.join();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const auto& n : names) EXPECT_FALSE(n.empty());
}

}  // namespace
}  // namespace vdb::core
