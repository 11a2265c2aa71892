// The restore point of a table changed in place: what the next open does
// with the marker and the copies a killed process left, for a marker cut at
// any byte; the line the open's log gets about it; a marker another holder
// keeps or that is not one of ours; and a marker whose table was deleted
// meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::FinishPendingRestorePoint;
using vdbtest::ErrorCodeOf;
using vdbtest::ReadFileBytes;
using vdbtest::WriteFileBytes;
namespace fs = std::filesystem;

const char* const kTable = "Ledger";

class TableRestorePointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(Db.Database(), kTable,
                             {{.Name = "Code", .DataType = dtInteger},
                              {.Name = "Name", .DataType = dtString, .Length = 10}},
                             {{"ByName", {2}}});
    Data = ReadFileBytes(Path(".dat"));
    Index = ReadFileBytes(Path(".idx"));
    // What the operation made of the files before it was killed.
    ChangedData = Data;
    ChangedData.push_back(1);
    ChangedIndex = Index;
    ChangedIndex.back() ^= 0x5A;
  }

  std::string Path(const std::string& Extension) const { return Db.Folder() + "/" + kTable + Extension; }
  bool Exists(const std::string& Extension) const { return fs::exists(Path(Extension)); }

  // The files as a killed operation leaves them: both copies made, both
  // table files changed, and the marker Marker.
  void Leave(const std::string& Marker) {
    WriteFileBytes(Path(".dat"), ChangedData);
    WriteFileBytes(Path(".idx"), ChangedIndex);
    WriteFileBytes(Path(".dcp"), Data);
    WriteFileBytes(Path(".icp"), Index);
    WriteFileBytes(Path(".rsp"), std::vector<Byte>(Marker.begin(), Marker.end()));
    fs::remove(Path(".ibk"));
  }

  vdbtest::CursorDatabase Db;
  std::vector<Byte> Data, Index, ChangedData, ChangedIndex;
};

TEST_F(TableRestorePointTest, TheNextOpenFinishesWhatAMarkerCutAnywhereRecords) {
  const std::string header = "VDB restore point\n";
  const std::string index = "copy index Ledger.icp\n";
  const std::string data = "copy data Ledger.dcp\n";
  for (const std::string end : {"done backups yes\n", "done backups no\n"}) {
    const std::string marker = header + index + data + end;
    // Cut at the start, inside and at the end of every line, and just after.
    std::vector<std::size_t> cuts = {0};
    std::size_t start = 0;
    for (const std::size_t length : {header.size(), index.size(), data.size(), end.size()}) {
      cuts.insert(cuts.end(), {start + 1, start + length / 2, start + length - 1, start + length});
      start += length;
    }
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(end + " cut at " + std::to_string(cut));
      Leave(marker.substr(0, cut));
      FinishPendingRestorePoint(Db.Database(), kTable);
      const bool indexNamed = cut >= header.size() + index.size();
      const bool dataNamed = cut >= header.size() + index.size() + data.size();
      const bool done = cut == marker.size();
      // A copy the marker names is put back, unless the end line says the
      // operation's files are whole; a copy it does not name was taken
      // before its file changed.
      EXPECT_EQ(ReadFileBytes(Path(".idx")), indexNamed && !done ? Index : ChangedIndex);
      EXPECT_EQ(ReadFileBytes(Path(".dat")), dataNamed && !done ? Data : ChangedData);
      // Once done, the index copy is the table's backup when one is kept.
      const bool backup = done && end == "done backups yes\n";
      EXPECT_EQ(Exists(".ibk"), backup);
      if (backup) {
        EXPECT_EQ(ReadFileBytes(Path(".ibk")), Index);
      }
      for (const char* extension : {".rsp", ".icp", ".dcp", ".bcp"}) EXPECT_FALSE(Exists(extension)) << extension;
    }
  }
}

TEST_F(TableRestorePointTest, TheOpenThatFinishesARestorePointSaysInItsLogWhatItDid) {
  struct Case {
    const char* Marker;
    const char* Line;
  };
  const Case cases[] = {
      {"VDB restore point\ncopy index Ledger.icp\ncopy data Ledger.dcp\n",
       "The table Ledger was put back as it was before changes that did not finish (Ledger.dat, Ledger.idx "
       "from "
       "their copies)"},
      {"VDB restore point\ncopy index Ledger.icp\ncopy data Ledger.dcp\ndone backups yes\n",
       "The changes to the table Ledger were complete: its copies were removed, the index copy kept as "
       "Ledger.ibk"},
      {"VDB restore point\ncopy index Ledger.icp\ndone backups no\n",
       "The changes to the table Ledger were complete: its copies were removed"},
      {"VDB restore point\n",
       "The changes to the table Ledger had not begun: the marker and its copies were removed"},
  };
  // Files the table opens with, whichever way the marker decides.
  ChangedData = Data;
  ChangedIndex = Index;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Marker);
    Leave(c.Marker);
    for (const std::vector<std::string>& expected :
         {std::vector<std::string>{c.Line}, std::vector<std::string>{}}) {
      std::vector<std::string> log;
      vdb::cursor::TVDBCursor* cursor = Db.NewCursor(kTable);
      cursor->SetOnLog([&](const AnsiString& Line) { log.push_back(Line); });
      cursor->OpenCursor();
      cursor->CloseCursor(false);
      // The second open finds nothing left to do.
      EXPECT_EQ(log, expected);
    }
  }
}

TEST_F(TableRestorePointTest, AMarkerInUseOrNotOursChangesNothing) {
  const std::string marker = "VDB restore point\ncopy index Ledger.icp\n";
  // Another holder is running the operation.
  Leave(marker);
  {
    TVDBEngineFile holder;
    holder.SetFileName(Path(".rsp"));
    holder.SetExclusive(true);
    holder.OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { FinishPendingRestorePoint(Db.Database(), kTable); }), 11013);
    holder.CloseFile();
  }
  EXPECT_EQ(ReadFileBytes(Path(".idx")), ChangedIndex);
  EXPECT_TRUE(Exists(".icp"));
  // Markers that do not read as one: nothing is moved and the open is
  // refused until someone looks.
  const std::string foreign[] = {"VDB table swap\n", "VDB restore point\ncopy index ../Other.icp\n",
                                 "VDB restore point\ncopy index Ledger.dcp\n",
                                 "VDB restore point\nmove index Ledger.icp\n",
                                 "VDB restore point\ndone backups yes\ncopy index Ledger.icp\n", "garbage"};
  for (const std::string& text : foreign) {
    SCOPED_TRACE(text);
    Leave(text);
    EXPECT_EQ(ErrorCodeOf([&] { FinishPendingRestorePoint(Db.Database(), kTable); }), 8961);
    EXPECT_EQ(ReadFileBytes(Path(".idx")), ChangedIndex);
    EXPECT_EQ(ReadFileBytes(Path(".dat")), ChangedData);
    EXPECT_TRUE(Exists(".icp") && Exists(".dcp") && Exists(".rsp"));
  }
}

TEST_F(TableRestorePointTest, TheCopiesOfADeletedTableNeverComeBackOverANewOne) {
  Leave("VDB restore point\ncopy index Ledger.icp\ncopy data Ledger.dcp\n");
  // The table's files are deleted behind the engine's back, and a table of
  // the same name is created with other indexes.
  for (const char* extension : {".dat", ".idx", ".blb"}) fs::remove(Path(extension));
  vdb::cursor::TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->SetExclusive(true);
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions(
      {{.Name = "Code", .DataType = dtInteger}, {.Name = "Name", .DataType = dtString, .Length = 10}});
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  cursor->CreateTable(0, 0, 0, false, "", "New", 4096, 512, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                      static_cast<Word>(fields.size()), fields, 0, indexes, false);
  for (const char* extension : {".rsp", ".icp", ".dcp"}) EXPECT_FALSE(Exists(extension)) << extension;
  cursor->OpenCursor();
  EXPECT_EQ(cursor->IndexCount(), 0);
  EXPECT_EQ(cursor->Description(), "New");
  cursor->CloseCursor(false);
}

// A caller that replaced the index file just before the operation began
// hands the file it replaced to a restore point the operation left: only
// to one that names an index copy and is not done, so that finishing it
// puts that file back; otherwise nothing moves.
TEST_F(TableRestorePointTest, APendingIndexCopyGivesWayToTheFileTheCallerReplaced) {
  const std::vector<Byte> Before = {'b', 'e', 'f', 'o', 'r', 'e'};
  struct Case {
    const char* Marker;  // nullptr: none
    bool Replaced;
  };
  const Case cases[] = {
      {"VDB restore point\ncopy index Ledger.icp\ncopy data Ledger.dcp\n", true},
      {"VDB restore point\ncopy data Ledger.dcp\n", false},
      {"VDB restore point\ncopy index Ledger.icp\ncopy data Ledger.dcp\ndone backups no\n", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Marker ? c.Marker : "no marker");
    Leave(c.Marker ? c.Marker : "");
    if (!c.Marker) fs::remove(Path(".rsp"));
    WriteFileBytes(Path(".idx.old"), Before);
    vdb::cursor::TVDBTableRestorePoint Point(Db.Folder() + "/", false, kTable);
    EXPECT_EQ(Point.ReplacePendingCopy(vdb::cursor::TVDBTableRestorePoint::IndexKind, Path(".idx.old")),
              c.Replaced);
    EXPECT_EQ(Exists(".idx.old"), !c.Replaced);
    FinishPendingRestorePoint(Db.Database(), kTable);
    if (c.Replaced) {
      EXPECT_EQ(ReadFileBytes(Path(".idx")), Before);
      EXPECT_EQ(ReadFileBytes(Path(".dat")), Data);
    }
    fs::remove(Path(".idx.old"));
    for (const char* extension : {".dcp", ".icp"}) fs::remove(Path(extension));
  }
}

}  // namespace
