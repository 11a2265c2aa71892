// The record of an index rebuild: what the next run does with the record
// and the files a killed process left, for a record cut at any byte and
// either outcome of the step after its last line; the old index file
// handed to the repair's own unfinished restore point; and a record that
// names another file.
#include "app/units/index_rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/units/table_files.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using vdb::app::TIndexRebuild;
using vdb::platform::PathToHost;
using vdbtest::ReadWholeFile;
using vdbtest::WriteFileText;
namespace fs = std::filesystem;

class IndexRebuildTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& Name) const { return Dir.Path() + "/" + Name; }
  bool Exists(const std::string& Name) const { return fs::exists(Path(Name)); }
  std::string Folder() const { return Dir.Path() + "/"; }
  bool FinishPending() { return TIndexRebuild(PathToHost(Folder()), u"Items").FinishPending(); }
  // The files of the table: what the index file holds ("" for none).
  std::string Index() const { return Exists("Items.idx") ? ReadWholeFile(Path("Items.idx")) : ""; }

  vdbtest::TempDir Dir;
};

TEST_F(IndexRebuildTest, TheNextRunFinishesWhatARecordCutAnywhereSays) {
  const std::string Header = "VDB index rebuild\n", Named = "index Items.idx\n", Aside = "aside\n",
                    Done = "done\n";
  const std::string Record = Header + Named + Aside + Done;
  for (std::size_t Cut = 0; Cut <= Record.size(); ++Cut) {
    // The step after the last complete line may or may not have been made.
    for (const bool NextStepMade : {false, true}) {
      SCOPED_TRACE("cut at " + std::to_string(Cut) + (NextStepMade ? ", next step made" : ""));
      for (const char* Name : {"Items.idx", "Items.idx.old", "Items.ixr"}) fs::remove(Path(Name));
      WriteFileText(Path("Items.dat"), "data");
      const bool IsNamed = Cut >= Header.size() + Named.size();
      const bool IsAside = Cut >= Header.size() + Named.size() + Aside.size();
      const bool IsDone = Cut == Record.size();
      // Named: the rename aside is the next step. Aside: the blank file
      // goes in. Done: the old file goes.
      const bool Renamed = IsAside || (IsNamed && NextStepMade);
      if (Renamed) WriteFileText(Path("Items.idx.old"), "old");
      if (!Renamed) WriteFileText(Path("Items.idx"), "old");
      if (IsAside && (NextStepMade || IsDone))
        WriteFileText(Path("Items.idx"), IsDone ? "repaired" : "blank");
      if (IsDone && NextStepMade) fs::remove(Path("Items.idx.old"));
      WriteFileText(Path("Items.ixr"), Record.substr(0, Cut));
      const bool PutBack = Renamed && !IsDone;
      EXPECT_EQ(FinishPending(), PutBack);
      EXPECT_EQ(Index(), IsDone ? "repaired" : "old");
      EXPECT_EQ(ReadWholeFile(Path("Items.dat")), "data");
      EXPECT_FALSE(Exists("Items.idx.old"));
      EXPECT_FALSE(Exists("Items.ixr"));
      EXPECT_FALSE(FinishPending());
    }
  }
}

TEST_F(IndexRebuildTest, TheBlankIndexFileOfATableThatHadNoneGoesAgain) {
  for (const bool Placed : {false, true}) {
    SCOPED_TRACE(Placed);
    WriteFileText(Path("Items.dat"), "data");
    if (Placed) WriteFileText(Path("Items.idx"), "blank");
    WriteFileText(Path("Items.ixr"), "VDB index rebuild\nno index\n");
    EXPECT_TRUE(FinishPending());
    EXPECT_FALSE(Exists("Items.idx"));
    EXPECT_FALSE(Exists("Items.ixr"));
  }
}

// The repair could not put its own files back: the old index file becomes
// its index copy, and finishing the restore point brings back the data
// file and the old index file together.
TEST_F(IndexRebuildTest, TheOldIndexFileIsHandedToTheRepairsUnfinishedRestorePoint) {
  WriteFileText(Path("Items.dat"), "changed data");
  WriteFileText(Path("Items.idx"), "blank, half rebuilt");
  WriteFileText(Path("Items.dcp"), "data");
  WriteFileText(Path("Items.icp"), "blank");
  WriteFileText(Path("Items.rsp"), "VDB restore point\ncopy data Items.dcp\ncopy index Items.icp\n");
  WriteFileText(Path("Items.idx.old"), "old");
  WriteFileText(Path("Items.ixr"), "VDB index rebuild\nindex Items.idx\naside\n");
  EXPECT_TRUE(FinishPending());
  EXPECT_EQ(Index(), "old");
  EXPECT_EQ(ReadWholeFile(Path("Items.dat")), "data");
  for (const char* Left : {"Items.idx.old", "Items.ixr", "Items.rsp", "Items.icp", "Items.dcp"})
    EXPECT_FALSE(Exists(Left)) << Left;
}

TEST_F(IndexRebuildTest, ARecordThatIsNotOneOfOursMovesNothing) {
  for (const char* Record :
       {"VDB index rebuild\nindex ../Items.idx\naside\n", "VDB index rebuild\nindex Other.idx\n",
        "VDB index rebuild\nindex Items.idx\nmoved\n", "something else\n"}) {
    SCOPED_TRACE(Record);
    WriteFileText(Path("Items.idx.old"), "old");
    WriteFileText(Path("Items.idx"), "blank");
    WriteFileText(Path("Items.ixr"), Record);
    EXPECT_EQ(vdbtest::ErrorCodeOf([&] { FinishPending(); }), 8961);
    EXPECT_EQ(Index(), "blank");
    EXPECT_TRUE(Exists("Items.idx.old"));
    EXPECT_TRUE(Exists("Items.ixr"));
  }
}

}  // namespace
