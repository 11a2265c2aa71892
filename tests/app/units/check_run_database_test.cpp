// The check run over the small demo databases: the log of a check of
// healthy databases, a damaged record found, repaired, and its table left
// out of the optimisation, index files reconstructed from the blank ZIPs,
// bad archives, Stop, the mends of the run, and the exclusive hold of the
// databases against another process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/demo/blank_database_zip.h"
#include "app/demo/demo_database.h"
#include "app/units/app_exceptions.h"
#include "app/units/check_run.h"
#include "app/units/global_settings.h"
#include "app/units/kept_tables.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "platform/date_time.h"
#include "platform/ui/ui_fakes.h"
#include "support/check_run_fixture.h"
#include "support/jobs_checks_fixture.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"
#include "support/shared_folder_user.h"
#include "support/shared_group.h"
#include "support/table_file_editor.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::app;
using vdb::core::Byte;
using vdb::platform::HostToUtf8;
using vdb::platform::PathToHost;
using vdb::platform::String;
using vdb::platform::Utf8ToHost;
using vdb::platform::ui::TFakeUIServices;
namespace fs = std::filesystem;

const char* const kPassword = vdbtest::CheckRunPassword;
const char* const kWhen = vdbtest::CheckRunMoment;
const bool SharedFolderUserRegistered = vdbtest::RegisterSharedFolderUserChild();

using Files = vdbtest::FolderFileBytes;
using TLine = vdbtest::CheckLine;
using TFakeCheckView = vdbtest::FakeCheckView;
using vdbtest::FolderFiles;
using vdbtest::HasBackups;
using vdbtest::Only;

const vdbtest::CheckRunTemplateFolders& Template() { return vdbtest::CheckRunTemplate(); }

class CheckRunDatabaseTest : public vdbtest::CheckRunFixture {
 protected:
  // Flips a byte of the DisplayOrder of Items' record RecNo.
  void DamageItemsRecord(int RecNo) {
    vdb::core::Word Offset = 0;
    {
      vdbtest::CursorDatabase Db(Jobs);
      Db.Session().AddPassword(kPassword);
      std::unique_ptr<vdb::cursor::TVDBCursor> Cursor(Db.NewCursor("Items"));
      Cursor->OpenCursor();
      Cursor->ReadUnlockTable();
      Offset = Cursor->GetFieldDefinition(3)->Offset;
      Cursor->CloseCursor(false);
    }
    vdbtest::TableFileEditor Editor(Jobs, "Items");
    Editor.FlipByte(vdbtest::TableFile::Data, Editor.RecordOffset(RecNo) + Offset + 1, 0x10);
  }
};

TEST_F(CheckRunDatabaseTest, CheckOnlyOfHealthyDatabasesLogsEachTableAndChangesNoByte) {
  struct TCase {
    TWhatToCheck What;
    bool Jobs, Library;
  };
  for (const TCase C : {TCase{wcJobsAndLibrary, true, true}, TCase{wcJobsOnly, true, false},
                        TCase{wcLibraryOnly, false, true}}) {
    SCOPED_TRACE(C.What);
    Check(C.What, wdCheckOnly);
    std::vector<TLine> Expected;
    const auto Database = [&](const std::string& Name, const std::string& Folder, TDatabaseKind Kind) {
      Expected.push_back({0, 1, "Check of " + Name + " Database (" + Folder + "/) Started " + kWhen});
      Expected.push_back({1, 2, "Physical Data Integrity Check"});
      for (const TTableInfoRec& T : PhysicalCheckTables(Kind))
        Expected.push_back({2, 0, "Verifying table <" + T.TableName + ">"});
      // The logical checks of a sound database write their headings alone.
      for (const std::string& Heading : Kind == dkJobs ? vdbtest::JobsCheckHeadings : vdbtest::LibraryCheckHeadings)
        Expected.push_back({1, 2, Heading});
      Expected.push_back({0, 1, "Check of " + Name + " Database Finished " + kWhen});
    };
    if (C.Jobs) Database("Jobs", Jobs, dkJobs);
    if (C.Jobs && C.Library) Expected.push_back({0, 0, ""});
    if (C.Library) Database("Library", Library, dkLibrary);
    EXPECT_EQ(Log(), Expected);
    EXPECT_EQ(Summary(), "No errors were detected.");
    // The fixed clock names every saved log alike.
    EXPECT_EQ(SavedLogs().size(), 1u);
    EXPECT_EQ(FolderFiles(Jobs), SoundJobs);
    EXPECT_EQ(FolderFiles(Library), SoundLibrary);
    EXPECT_FALSE(Run->Checking());
    EXPECT_EQ(View.ButtonCaption, u"&Start");
  }
  EXPECT_TRUE(View.ExportLogsEnabled);  // a log was saved
}

TEST_F(CheckRunDatabaseTest, NoToTheStartConfirmationChangesNothing) {
  View.Check = wcJobsAndLibrary;
  View.Do = wdRepairNOptimize;
  Fakes.Messages.Answers = {false};
  Run->btnStartStopClick();
  EXPECT_TRUE(Log().empty());
  ASSERT_EQ(Fakes.Messages.Calls.size(), 1u);
  EXPECT_EQ(Fakes.Messages.Calls[0].Text,
            u"Start check?\r\n\r\nIMPORTANT: The check requires that the program has exclusive access to the "
            u"database "
            u"files.\r\nAll other copies of the Vantyx program must be closed.\r\n\r\nClick Yes when ready.");
  EXPECT_TRUE(SavedLogs().empty());
  EXPECT_EQ(FolderFiles(Jobs), SoundJobs);
  EXPECT_FALSE(Run->tblJobs().Active());
}

TEST_F(CheckRunDatabaseTest, CheckAndOptimizeFindsTheDamageAndLeavesThatTableAlone) {
  DamageItemsRecord(3);
  const Files Damaged = FolderFiles(Jobs);
  Check(wcJobsAndLibrary, wdCheckNOptimize);
  const auto L = Log();
  const std::size_t Items = IndexOf("Verifying table <Items>");
  ASSERT_LT(Items + 1, L.size());
  EXPECT_EQ(L[Items + 1].Level, 3);
  EXPECT_EQ(L[Items + 1].Kind, lkFinding);
  EXPECT_NE(L[Items + 1].Text.find("Checksum for physical record #"), std::string::npos) << L[Items + 1];
  // The Jobs database's Items (the Library has one too) goes unoptimised.
  std::size_t Next = Items + 1;
  while (Next < L.size() && L[Next].Kind == lkFinding) ++Next;
  ASSERT_LT(Next, L.size());
  EXPECT_EQ(L[Next].Text, "Verifying table <Material>") << Dump();
  EXPECT_TRUE(Logged("Optimizing table <Jobs>"));
  EXPECT_TRUE(Logged("Optimizing table <Users>"));
  EXPECT_EQ(Only(FolderFiles(Jobs), "Items"), Only(Damaged, "Items"));
  EXPECT_TRUE(std::find(L.begin(), L.end(),
                        TLine{0, lkFinding,
                              "Errors were detected during Physical Integrity Check - Cannot proceed "
                              "further"}) != L.end());
  EXPECT_TRUE(Logged("Optimizing table <Sections>"));
  EXPECT_TRUE(Logged(std::string("Check of Library Database Finished ") + kWhen));
  EXPECT_EQ(Summary(), "Errors were detected.");
  EXPECT_FALSE(HasBackups(Jobs));
  EXPECT_FALSE(HasBackups(Library));
}

TEST_F(CheckRunDatabaseTest, RepairFixesTheDamageOptimisesEveryTableAndALaterCheckIsClean) {
  DamageItemsRecord(3);
  Check(wcJobsOnly, wdRepairNOptimize);
  const auto L = Log();
  const std::size_t Items = IndexOf("Repairing table <Items>");
  ASSERT_LT(Items + 1, L.size());
  EXPECT_EQ(L[Items + 1].Kind, lkFinding);
  EXPECT_NE(L[Items + 1].Text.find(", error fixed"), std::string::npos) << L[Items + 1];
  for (const TTableInfoRec& T : PhysicalCheckTables(dkJobs))
    EXPECT_TRUE(Logged("Optimizing table <" + T.TableName + ">")) << T.TableName;
  EXPECT_TRUE(Logged("Cleaning up"));
  EXPECT_FALSE(HasBackups(Jobs));
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.");

  Check(wcJobsOnly, wdCheckOnly);
  for (const TLine& Line : Log()) EXPECT_NE(Line.Kind, lkFinding) << Line;
  EXPECT_EQ(Summary(), "No errors were detected.");
}

// A Jobs folder shared through a group, checked with "&6" and Reconstruct by
// a user whose umask gives the group nothing: every file it left keeps the
// group and mode, and another user of the group opens every table for
// writing afterwards.
TEST_F(CheckRunDatabaseTest, RepairKeepsTheGroupAndModeOfEverySharedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder another group";
  const gid_t Shared = vdbtest::SharedGroupId();
  ASSERT_EQ(::chmod(Desktop.Root().c_str(), 0755), 0);
  ASSERT_TRUE(vdbtest::ShareFolder(Jobs, Shared, 0775, 0664));
  DamageItemsRecord(3);
  {
    const vdbtest::ScopedUmask Umask(007);
    Check(wcJobsOnly, wdRepairNOptimize, true);
  }
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
  for (const auto& Entry : fs::directory_iterator(Jobs))
    EXPECT_EQ(vdbtest::Describe(vdbtest::GroupAndModeOf(Entry.path())), vdbtest::Describe({Shared, 0664}))
        << Entry.path();
  std::vector<std::string> Expected;
  for (const std::string& Name : vdbtest::TableNamesIn(Jobs)) Expected.push_back(Name + " rw");
  const auto Opened = vdbtest::RunSharedFolderUser(Jobs, std::to_string(Shared), "open", kPassword);
  if (Opened == std::vector<std::string>{"no-user"}) GTEST_SKIP() << "no unprivileged user";
  EXPECT_EQ(Opened, Expected);
}

// The rows of Items in DisplayOrderIX order (JobID, ItemID, DisplayOrder,
// Code) and its index names, read through a cursor of the database folder.
using TItemRow = std::tuple<vdb::core::Integer, vdb::core::Integer, vdb::core::Integer, std::string>;
struct TItems {
  std::vector<std::string> Indexes;
  std::vector<TItemRow> Rows;
  bool operator==(const TItems&) const = default;
};
TItems ReadItems(const std::string& Folder) {
  TItems Result;
  vdbtest::CursorDatabase Db(Folder);
  Db.Session().AddPassword(kPassword);
  std::unique_ptr<vdb::cursor::TVDBCursor> Cursor(Db.NewCursor("Items"));
  Cursor->OpenCursor();
  Cursor->ReadUnlockTable();
  for (Byte Slot = 0; Slot <= Cursor->IndexCount(); ++Slot)
    Result.Indexes.push_back(Cursor->GetIndexDefinition(Slot)->IndexName);
  Cursor->SetIndexName("DisplayOrderIX");
  Cursor->SetToBegin();
  std::vector<Byte> Buffer(Cursor->RecordSize(), 0);
  while (Cursor->GetNextRecord(Buffer.data()) == vdb::cursor::ReadOK) {
    vdb::core::Integer Job = 0, Item = 0, Order = 0;
    char Code[21] = {};
    bool Blank = true;
    Cursor->GetField(1, Buffer.data(), &Job, Blank);
    Cursor->GetField(2, Buffer.data(), &Item, Blank);
    Cursor->GetField(3, Buffer.data(), &Order, Blank);
    Cursor->GetField(5, Buffer.data(), Code, Blank);
    Result.Rows.emplace_back(Job, Item, Order, Code);
  }
  return Result;
}

TEST_F(CheckRunDatabaseTest, ReconstructRestoresALostOrDamagedIndexFile) {
  const TItems Sound = ReadItems(Jobs);
  ASSERT_FALSE(Sound.Rows.empty());
  struct TCase {
    const char* What;
    void (*Damage)(const std::string& Jobs);
  };
  const TCase Cases[] = {
      {"deleted", [](const std::string& J) { fs::remove(J + "/Items.idx"); }},
      {"definitions damaged",
       [](const std::string& J) {
         vdbtest::TableFileEditor Editor(J, "Items");
         const auto Size = fs::file_size(Editor.Path(vdbtest::TableFile::Index));
         std::vector<Byte> Noise(std::min<std::uintmax_t>(Size, 4096) - 64, 0xA5);
         Editor.Write(vdbtest::TableFile::Index, 64, Noise.data(), Noise.size());
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    C.Damage(Jobs);
    Check(wcJobsOnly, wdRepairNOptimize, true);
    EXPECT_TRUE(Logged("Repairing and Reconstructing Index of table <Items>"));
    for (const TLine& Line : Log()) EXPECT_NE(Line.Kind, lkException) << Line;
    EXPECT_EQ(ReadItems(Jobs), Sound);
    EXPECT_FALSE(HasBackups(Jobs));
    EXPECT_EQ(Summary(), "Any errors were repaired, none remain.");
  }
}

void WriteZip(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Members) {
  int Error = 0;
  zip_t* Zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
  ASSERT_NE(Zip, nullptr);
  for (const auto& [Name, Data] : Members) {
    zip_source_t* Source = zip_source_buffer(Zip, Data.data(), Data.size(), 0);
    ASSERT_GE(zip_file_add(Zip, Name.c_str(), Source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(Zip), 0);
}

// The members of the Jobs ZIP but Users.IDX, with these in its place.
void RewriteJobsZip(const std::string& Zip, const std::vector<std::pair<std::string, std::string>>& Instead) {
  std::vector<std::pair<std::string, std::string>> Members;
  int Error = 0;
  zip_t* Archive = zip_open(Zip.c_str(), ZIP_RDONLY, &Error);
  ASSERT_NE(Archive, nullptr);
  for (zip_int64_t I = 0; I < zip_get_num_entries(Archive, 0); ++I) {
    zip_stat_t Stat;
    zip_stat_index(Archive, I, 0, &Stat);
    if (std::string(Stat.name) == "Users.IDX") continue;
    std::string Bytes(Stat.size, '\0');
    zip_file_t* Member = zip_fopen_index(Archive, I, 0);
    zip_fread(Member, Bytes.data(), Bytes.size());
    zip_fclose(Member);
    Members.emplace_back(Stat.name, Bytes);
  }
  zip_close(Archive);
  for (const auto& M : Instead) Members.push_back(M);
  WriteZip(Zip, Members);
}

TEST_F(CheckRunDatabaseTest, ABadMemberFailsItsTableAloneAndAMissingZipTouchesNone) {
  const std::string Zip = HostToUtf8(GetDBZipsFolder()) + "BlankJobs.zip";
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Users;
  };
  const TCase Cases[] = {{"no member", {}}, {"only in a folder", {{"sub/Users.IDX", "x"}}}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    RewriteJobsZip(Zip, C.Users);
    const Files Before = FolderFiles(Jobs);
    Check(wcJobsOnly, wdRepairNOptimize, true);
    const std::size_t At = IndexOf("Repairing and Reconstructing Index of table <Users>");
    const auto L = Log();
    ASSERT_LT(At + 1, L.size());
    EXPECT_EQ(L[At + 1],
              (TLine{3, lkException, "Index file Users.IDX is not present in blank DB ZIP <" + Zip + ">"}));
    EXPECT_FALSE(Logged("Optimizing table <Users>"));
    EXPECT_TRUE(Logged("Optimizing table <Items>"));
    EXPECT_EQ(Only(FolderFiles(Jobs), "Users"), Only(Before, "Users"));
    EXPECT_EQ(Summary(), "Errors remain unrepaired.");
  }

  fs::remove(Zip);
  const Files Before = FolderFiles(Jobs);
  Check(wcJobsOnly, wdRepairNOptimize, true);
  EXPECT_EQ(Log(),
            (std::vector<TLine>{
                {0, 1, "Check of Jobs Database (" + Jobs + "/) Started " + kWhen},
                {1, 2, "Physical Data Integrity Check"},
                {2, 4, "The ZIP file containing blank database files <" + Zip + "> does not exist"},
                {0, 4, "Errors were detected during Physical Integrity Check - Cannot proceed further"},
                {0, 1, std::string("Check of Jobs Database Finished ") + kWhen}}));
  EXPECT_EQ(FolderFiles(Jobs), Before);
}

// Sets the stated size of the one stored member of a ZIP in its local and
// central headers.
void StateMemberSize(const std::string& Zip, std::uint32_t Size) {
  std::string Bytes = vdbtest::ReadWholeFile(Zip);
  const std::size_t Local = Bytes.find("PK\x03\x04"), Central = Bytes.find("PK\x01\x02");
  ASSERT_NE(Local, std::string::npos);
  ASSERT_NE(Central, std::string::npos);
  for (const std::size_t At : {Local + 22, Central + 24})
    for (int I = 0; I < 4; ++I) Bytes[At + I] = static_cast<char>((Size >> (8 * I)) & 0xFF);
  vdbtest::WriteFileText(Zip, Bytes);
}

TEST_F(CheckRunDatabaseTest, ABadArchiveLeavesEveryTableAsItWasAndTheRunGoesOn) {
  const std::string Zip = HostToUtf8(GetDBZipsFolder()) + "BlankJobs.zip";
  struct TCase {
    const char* What;
    std::uint32_t StatedSize;  // 0: not a ZIP at all
    const char* Reason;        // in Items' line
  };
  const TCase Cases[] = {{"not a ZIP", 0, ""},
                         {"stated above 64 MiB", 64u * 1024 * 1024 + 1, "Error unzipping index Items.IDX - "},
                         {"inflating past its stated size", 100, "Error unzipping index Items.IDX - "}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.StatedSize == 0) {
      vdbtest::WriteTextFile(Zip, "this is not a ZIP archive");
    } else {
      WriteZip(Zip, {{"Items.IDX", std::string(5000, 'i')}});
      StateMemberSize(Zip, C.StatedSize);
    }
    const Files Before = FolderFiles(Jobs);
    Check(wcJobsOnly, wdRepairNOptimize, true);
    const auto L = Log();
    const std::size_t At = IndexOf("Repairing and Reconstructing Index of table <Items>");
    ASSERT_LT(At + 1, L.size());
    EXPECT_EQ(L[At + 1].Kind, lkException) << Dump();
    EXPECT_EQ(L[At + 1].Text.rfind(C.Reason, 0), 0u) << Dump();
    EXPECT_FALSE(L[At + 1].Text.empty());
    // Every table had its turn, and none of their files changed.
    for (const TTableInfoRec& T : PhysicalCheckTables(dkJobs))
      EXPECT_TRUE(Logged("Repairing and Reconstructing Index of table <" + T.TableName + ">")) << T.TableName;
    EXPECT_EQ(FolderFiles(Jobs), Before);
    EXPECT_EQ(Summary(), "Errors remain unrepaired.");
  }
}

TEST_F(CheckRunDatabaseTest, StopLeavesLaterTablesUntouchedAndStillCleansUp) {
  // Stop is pressed during the third table's verification.
  Fakes.Pump.OnProcess = [&] {
    if (!Run->Checking() || Run->StopChecking() || Run->Log().Lines().empty()) return;
    if (Run->Log().Lines().back().Text == u"Verifying table <Material>") {
      Fakes.Messages.Answers = {true};
      Run->btnStartStopClick();
    }
  };
  Check(wcJobsAndLibrary, wdCheckNOptimize);
  EXPECT_TRUE(Logged("Optimizing table <Items>")) << Dump();
  EXPECT_FALSE(Logged("Optimizing table <Material>"));
  EXPECT_TRUE(Logged("Verifying table <Material>"));
  EXPECT_FALSE(Logged("Verifying table <Labour>"));
  EXPECT_TRUE(Logged("Cleaning up"));
  EXPECT_TRUE(Logged(std::string("Check of Jobs Database Aborted ") + kWhen));
  EXPECT_TRUE(Logged(std::string("Check of Library Database Aborted ") + kWhen));
  EXPECT_FALSE(Logged("Verifying table <Sections>"));
  EXPECT_EQ(Summary(), "The check was aborted before it was complete.");
  EXPECT_FALSE(HasBackups(Jobs));
  const Files After = FolderFiles(Jobs);
  for (const char* Table : {"Labour", "Plant", "SubCon", "Users"})
    EXPECT_EQ(Only(After, Table), Only(SoundJobs, Table));
  EXPECT_EQ(FolderFiles(Library), SoundLibrary);
  EXPECT_FALSE(Run->StopChecking());
  EXPECT_EQ(View.ButtonCaption, u"&Start");
}

TEST_F(CheckRunDatabaseTest, AStopAtAnyPumpOfAReconstructionNeverLeavesABlankIndexOverTheData) {
  const TItems Sound = ReadItems(Jobs);
  // The pumps of the Items turn of one reconstructing check.
  int Pumps = 0, First = 0, Last = 0;
  bool InItems = false;
  Fakes.Pump.OnProcess = [&] {
    ++Pumps;
    const bool Now = !Run->Log().Lines().empty() &&
                     Run->Log().Lines().back().Text == u"Repairing and Reconstructing Index of table <Items>";
    if (Now && !InItems) First = Pumps;
    if (Now) Last = Pumps;
    InItems = Now;
  };
  Check(wcJobsOnly, wdRepairNOptimize, true);
  ASSERT_GT(First, 0);
  for (int Stop = First - 1; Stop <= Last + 1; ++Stop) {
    SCOPED_TRACE(Stop);
    int Count = 0;
    Fakes.Pump.OnProcess = [&] {
      if (++Count == Stop && Run->Checking() && !Run->StopChecking()) {
        Fakes.Messages.Answers = {true};
        Run->btnStartStopClick();
      }
    };
    Check(wcJobsOnly, wdRepairNOptimize, true);
    EXPECT_EQ(ReadItems(Jobs), Sound);
  }
}

TEST_F(CheckRunDatabaseTest, OptionsChangedDuringTheRunChangeNothing) {
  // The log folder holds a log, so that "Export Logs..." is offered when idle.
  Check(wcLibraryOnly, wdCheckOnly);
  ASSERT_TRUE(View.ExportLogsEnabled);
  int Pumps = 0, Offered = 0;
  Fakes.Pump.OnProcess = [&] {
    ++Pumps;
    if (View.ExportLogsEnabled || View.RepairOptionsEnabled) ++Offered;
    View.Do = wdRepairNOptimize;
    View.Reconstruct = true;
    View.Check = wcLibraryOnly;
  };
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_GT(Pumps, 0);
  EXPECT_EQ(Offered, 0);
  for (const TLine& Line : Log()) {
    EXPECT_EQ(Line.Text.find("Repairing"), std::string::npos) << Line;
    EXPECT_EQ(Line.Text.find("Library"), std::string::npos) << Line;
  }
  EXPECT_EQ(Summary(), "No errors were detected.");
  EXPECT_EQ(FolderFiles(Jobs), SoundJobs);
  EXPECT_TRUE(View.ExportLogsEnabled);
}

TEST_F(CheckRunDatabaseTest, AFailedOptimiseLeavesItsTableAndTheCleanUpKeepsAPendingSwapsBackups) {
  // A backup an earlier run left; a table outside the list with an
  // unfinished swap; a file that only looks like a backup.
  for (const char* Name : {"Items.dbk", "Notes.dbk", "Notes.swp", "notes.bak"})
    vdbtest::WriteTextFile(Jobs + "/" + Name, "earlier");
  const Files Before = FolderFiles(Jobs);
  // The swap of the fourth optimised table (Labour) fails at its first
  // rename.
  int Swaps = 0;
  vdb::core::TVDBTableSwap::RenameHook = [&](int Step) {
    if (Step == 1 && ++Swaps == 4) throw std::runtime_error("rename refused");
  };
  Check(wcJobsOnly, wdCheckNOptimize);
  const auto L = Log();
  const std::size_t At = IndexOf("Optimizing table <Labour>");
  ASSERT_LT(At + 1, L.size());
  EXPECT_EQ(L[At + 1].Kind, lkException) << Dump();
  const std::size_t Clean = IndexOf("Cleaning up");
  ASSERT_LT(Clean + 1, L.size());
  EXPECT_EQ(L[Clean + 1], (TLine{2, lkWarning, "Backup files of table <Notes> kept"})) << Dump();
  // The failed swap put Labour back as it was; it had no backups to keep.
  EXPECT_EQ(Only(FolderFiles(Jobs), "Labour"), Only(Before, "Labour"));
  std::set<std::string> Backups;
  for (const auto& [Name, Bytes] : FolderFiles(Jobs)) {
    const std::string Ext = fs::path(Name).extension();
    if (Ext == ".dbk" || Ext == ".ibk" || Ext == ".bbk" || Ext == ".bak" || Ext == ".swp")
      Backups.insert(Name);
  }
  EXPECT_EQ(Backups, (std::set<std::string>{"Notes.dbk", "Notes.swp", "notes.bak"}));
  EXPECT_EQ(Summary(), "Errors were detected.");
}

TEST_F(CheckRunDatabaseTest, ARepairThatRaisesAfterAFindingLogsTheFindingFirst) {
  DamageItemsRecord(3);
  // Once the second finding has arrived (the first is in the log), every
  // write of the repair fails, until the repair's failure is logged (the
  // log is then saved through the same file routines).
  bool Armed = false;
  Fakes.Pump.OnProcess = [&] {
    if (Run->Log().Lines().empty()) return;
    const auto& Lines = Run->Log().Lines();
    if (Armed && Lines.back().Kind() == lkException) vdb::core::SetOSFaultHook(nullptr);
    if (Armed) return;
    if (std::none_of(Lines.begin(), Lines.end(), [](const TRepairLogEntry& Line) {
          return Line.Text.find(u"Checksum for physical record #") != String::npos;
        }))
      return;
    Armed = true;
    vdb::core::SetOSFaultHook([](const char* Step) { return std::string(Step) == "write" ? EIO : 0; });
  };
  Check(wcJobsOnly, wdRepairNOptimize);
  vdb::core::SetOSFaultHook(nullptr);
  ASSERT_TRUE(Armed);
  const auto L = Log();
  const std::size_t At = IndexOf("Repairing table <Items>");
  ASSERT_LT(At + 1, L.size());
  EXPECT_EQ(L[At + 1].Kind, lkFinding) << Dump();
  EXPECT_NE(L[At + 1].Text.find("Checksum for physical record #"), std::string::npos) << Dump();
  // Every engine line before the failure is logged, the last one too.
  std::size_t Raised = At + 1;
  while (Raised < L.size() && L[Raised].Kind == lkFinding) ++Raised;
  ASSERT_LT(Raised, L.size());
  EXPECT_EQ(L[Raised].Kind, lkException) << Dump();
  EXPECT_NE(L[Raised - 1].Text.find("Invalid BLOB offset"), std::string::npos) << Dump();
  EXPECT_NE(L[Raised + 1].Text, "Optimizing table <Items>");
  EXPECT_EQ(Summary(), "Errors remain unrepaired.");
}

// Children: hold a table of folder Args[0] (Args[1]) "shared", "readonly"
// or "exclusive" until a line arrives.
int HoldTable(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase Db(Args[0]);
  Db.Session().AddPassword(kPassword);
  vdb::cursor::TVDBCursor* Cursor = Db.NewCursor(Args[1]);
  Cursor->SetExclusive(Args[2] == "exclusive");
  if (Args[2] == "readonly") Cursor->SetReadOnly(true);
  Cursor->OpenCursor();
  vdbtest::ChildWriteLine("holding");
  vdbtest::ChildReadLine();
  Cursor->CloseCursor(false);
  return 0;
}
const bool HoldTableRegistered = vdbtest::RegisterChild("hold_check_table", HoldTable);

// Child: tries to open Args[1] of Args[0] exclusively and answers "open"
// or "refused", for each line it is sent, until "done".
int TryTable(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase Db(Args[0]);
  Db.Session().AddPassword(kPassword);
  for (;;) {
    vdbtest::ChildWriteLine("ready");
    if (vdbtest::ChildReadLine() == "done") return 0;
    vdb::cursor::TVDBCursor* Cursor = Db.NewCursor(Args[1]);
    Cursor->SetExclusive(true);
    try {
      Cursor->OpenCursor();
      Cursor->CloseCursor(false);
      vdbtest::ChildWriteLine("open");
    } catch (...) {
      vdbtest::ChildWriteLine("refused");
    }
  }
}
const bool TryTableRegistered = vdbtest::RegisterChild("try_check_table", TryTable);

TEST_F(CheckRunDatabaseTest, AnotherProgramHoldingJobsStopsTheCheckBeforeItBegins) {
  for (const char* Mode : {"readonly", "shared", "exclusive"}) {
    SCOPED_TRACE(Mode);
    vdbtest::Child Holder("hold_check_table", {Jobs, "Jobs", Mode});
    ASSERT_EQ(Holder.ReadLine(), "holding");
    View.Check = wcJobsAndLibrary;
    View.Do = wdRepairNOptimize;
    Fakes.Messages.Answers = {true};
    try {
      Run->btnStartStopClick();
      ADD_FAILURE() << "started";
    } catch (const EDBRepairLockException& E) {
      EXPECT_EQ(E.Title(), u"Database access problem");
      EXPECT_EQ(E.Message(),
                u"Unable to lock the Jobs database for exclusive access.\r\nPlease ensure that no other "
                u"copies of any Vantyx program are running, then try again.");
    }
    Holder.Send("done");
    EXPECT_EQ(Holder.Wait(), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(SavedLogs().empty());
    EXPECT_FALSE(Run->Checking());
    EXPECT_EQ(FolderFiles(Jobs), SoundJobs);
  }
}

TEST_F(CheckRunDatabaseTest, AnotherProgramHoldingSectionsGivesTheLibraryMessageAndReleasesJobs) {
  vdbtest::Child Holder("hold_check_table", {Library, "Sections", "shared"});
  ASSERT_EQ(Holder.ReadLine(), "holding");
  Fakes.Messages.Answers = {true};
  View.Check = wcJobsAndLibrary;
  try {
    Run->btnStartStopClick();
    ADD_FAILURE() << "started";
  } catch (const EDBRepairLockException&) {
    ADD_FAILURE() << "the Jobs message";
  } catch (const vdb::platform::Exception& E) {
    EXPECT_EQ(E.Message(),
              u"Unable to lock the Library database for exclusive access.\r\nPlease ensure that no other "
              u"copies of any Vantyx program are running, then try again.");
  }
  Holder.Send("done");
  EXPECT_EQ(Holder.Wait(), 0);
  vdbtest::Child Other("try_check_table", {Jobs, "Jobs"});
  ASSERT_EQ(Other.ReadLine(), "ready");
  Other.Send("try");
  EXPECT_EQ(Other.ReadLine(), "open");
  ASSERT_EQ(Other.ReadLine(), "ready");
  Other.Send("done");
  EXPECT_EQ(Other.Wait(), 0);
  EXPECT_TRUE(Log().empty());
}

// The lock tables are given up in their own turns, but the table worked on
// is held by the engine's own exclusive operation meanwhile: another
// program never opens either database's table during the check.
TEST_F(CheckRunDatabaseTest, DuringACheckAnotherProgramOpensNoLockTable) {
  vdbtest::Child Other("try_check_table", {Jobs, "Jobs"});
  ASSERT_EQ(Other.ReadLine(), "ready");
  std::vector<std::pair<std::string, std::string>> Answers;  // the table worked on, the answer
  Fakes.Pump.OnProcess = [&] {
    if (!Run->Checking() || Run->Log().Lines().empty()) return;
    const std::string Last = HostToUtf8(Run->Log().Lines().back().Text);
    if (Last.rfind("Verifying table <", 0) != 0) return;
    if (!Answers.empty() && Answers.back().first == Last) return;
    Other.Send("try");
    Answers.emplace_back(Last, Other.ReadLine());
    EXPECT_EQ(Other.ReadLine(), "ready");
  };
  Check(wcJobsOnly, wdCheckOnly);
  Other.Send("done");
  EXPECT_EQ(Other.Wait(), 0);
  ASSERT_EQ(Answers.size(), 12u);
  for (const auto& [Table, Answer] : Answers) EXPECT_EQ(Answer, "refused") << Table;
}

TEST_F(CheckRunDatabaseTest, ARepairThatCannotFixEverythingFailsAndSkipsTheOptimisation) {
  // Without its index file the repair makes an empty one that lacks the
  // secondary definitions: DisplayOrderIX, the optimisation's order, is gone.
  fs::remove(Jobs + "/Items.idx");
  Check(wcJobsOnly, wdRepairNOptimize);
  const auto L = Log();
  const std::size_t At = IndexOf("Repairing table <Items>");
  std::size_t Next = At + 1;
  while (Next < L.size() && L[Next].Kind == lkFinding) ++Next;
  ASSERT_LT(Next, L.size());
  EXPECT_TRUE(std::any_of(L.begin() + At + 1, L.begin() + Next, [](const TLine& Line) {
    return Line.Text.ends_with(", error cannot be fixed");
  })) << Dump();
  EXPECT_EQ(L[Next].Text, "Repairing table <Material>") << Dump();
  EXPECT_TRUE(Logged("Errors were detected during Physical Integrity Check - Cannot proceed further"));
  EXPECT_EQ(Summary(), "Errors remain unrepaired.");
}

// The files of a table of Folder (its data, index and BLOB files), by name.
std::vector<std::string> TableFileNames(const std::string& Folder, const std::string& Table) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder)) {
    const std::string Ext = Entry.path().extension();
    if (Entry.path().stem() == Table && (Ext == ".dat" || Ext == ".idx" || Ext == ".blb"))
      Names.push_back(Entry.path());
  }
  return Names;
}
const fs::perms kWriteBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// A Library table the check cannot have for writing: another program holds
// it, or its files have no write bit (which makes a file read-only to the
// engine even for root), or only its BLOB file has none, a file the repair
// opens once it knows the table's BLOB fields. Its turn fails with the
// engine's 11013, its files stay as they were, its earlier backups are
// kept, and the other tables have their turns.
TEST_F(CheckRunDatabaseTest, ALibraryTableThatCannotBeWrittenFailsAloneAndStaysAsItWas) {
  enum TDenial { dnHeldElsewhere, dnNoWriteBits, dnBlobFileWithoutWriteBits };
  struct TCase {
    TDenial Denial;
    const char* Table;
    const char* Next;  // the table after it in the list
  };
  const TCase Cases[] = {{dnHeldElsewhere, "Material", "Labour"},
                         {dnNoWriteBits, "Material", "Labour"},
                         {dnBlobFileWithoutWriteBits, "Supplier", "Items"}};
  for (const TCase& C : Cases) {
    for (const TWhatToDo Do : {wdCheckNOptimize, wdRepairNOptimize}) {
      SCOPED_TRACE(std::string(C.Table) + " " + std::to_string(C.Denial) + "/" + std::to_string(Do));
      const std::string Table = C.Table, Next = C.Next;
      // Backups an earlier run left: the table's may be all there is of it.
      for (const std::string& Name : {Table + ".dbk", Next + ".dbk"})
        vdbtest::WriteTextFile(Library + "/" + Name, "earlier");
      std::vector<std::string> Names = TableFileNames(Library, Table);
      ASSERT_GE(Names.size(), 2u);
      if (C.Denial == dnBlobFileWithoutWriteBits) Names = {Library + "/" + Table + ".blb"};
      ASSERT_TRUE(fs::exists(Names.front()));
      std::optional<vdbtest::Child> Holder;
      if (C.Denial == dnHeldElsewhere) {
        Holder.emplace("hold_check_table", std::vector<std::string>{Library, Table, "shared"});
        ASSERT_EQ(Holder->ReadLine(), "holding");
      } else {
        for (const std::string& Name : Names) fs::permissions(Name, kWriteBits, fs::perm_options::remove);
      }
      const Files Before = FolderFiles(Library);
      Check(wcLibraryOnly, Do);
      if (Holder) {
        Holder->Send("done");
        EXPECT_EQ(Holder->Wait(), 0);
      }
      const auto L = Log();
      const std::size_t At =
          std::min(IndexOf("Verifying table <" + Table + ">"), IndexOf("Repairing table <" + Table + ">"));
      const std::size_t After =
          std::min(IndexOf("Verifying table <" + Next + ">"), IndexOf("Repairing table <" + Next + ">"));
      ASSERT_LT(After, L.size()) << Dump();
      // The table's turn ends in one line, the engine's refusal.
      std::vector<TLine> Raised;
      for (std::size_t I = At + 1; I < After; ++I)
        if (L[I].Kind == lkException) Raised.push_back(L[I]);
      ASSERT_EQ(Raised.size(), 1u) << Dump();
      EXPECT_EQ(Raised[0],
                (TLine{3, lkException,
                       "VDB Engine Error # 11013 Access denied to table or backup file '" + Table + "'"}));
      EXPECT_EQ(L[After - 1], Raised[0]) << Dump();
      EXPECT_EQ(Only(FolderFiles(Library), Table), Only(Before, Table));
      for (const std::string& Name : Names)
        EXPECT_EQ((fs::status(Name).permissions() & kWriteBits) == fs::perms::none,
                  C.Denial != dnHeldElsewhere)
            << Name;
      EXPECT_TRUE(Logged("Optimizing table <" + Next + ">"));
      EXPECT_TRUE(Logged("Optimizing table <ItemCats>"));
      EXPECT_TRUE(std::find(L.begin(), L.end(),
                            TLine{2, lkWarning, "Backup files of table <" + Table + "> kept"}) != L.end())
          << Dump();
      EXPECT_TRUE(fs::exists(Library + "/" + Table + ".dbk"));
      EXPECT_FALSE(fs::exists(Library + "/" + Next + ".dbk"));
      EXPECT_TRUE(Logged("Errors were detected during Physical Integrity Check - Cannot proceed further"));
      EXPECT_EQ(Summary(), Do == wdRepairNOptimize ? "Errors remain unrepaired." : "Errors were detected.");
      if (C.Denial != dnHeldElsewhere)
        for (const std::string& Name : Names) fs::permissions(Name, kWriteBits, fs::perm_options::add);
      fs::remove(Library + "/" + Table + ".dbk");
    }
  }
}

}  // namespace

namespace {

// A table as its users see it: its indexes (name, unique) and the number
// of rows its primary index reaches.
struct TTableShape {
  std::vector<std::pair<std::string, bool>> Indexes;
  int Rows = 0;
  bool operator==(const TTableShape&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const TTableShape& S) {
  Out << S.Rows << " rows;";
  for (const auto& [Name, Unique] : S.Indexes) Out << " " << Name << (Unique ? "(unique)" : "");
  return Out;
}
TTableShape ReadShape(const std::string& Folder, const std::string& Table) {
  TTableShape Result;
  vdbtest::CursorDatabase Db(Folder);
  Db.Session().AddPassword(kPassword);
  std::unique_ptr<vdb::cursor::TVDBCursor> Cursor(Db.NewCursor(Table));
  Cursor->OpenCursor();
  Cursor->ReadUnlockTable();
  for (Byte Slot = 0; Slot <= Cursor->IndexCount(); ++Slot) {
    const auto* Definition = Cursor->GetIndexDefinition(Slot);
    Result.Indexes.emplace_back(Definition->IndexName, Definition->KeyUnique);
  }
  Cursor->SetToBegin();
  std::vector<Byte> Buffer(Cursor->RecordSize(), 0);
  while (Cursor->GetNextRecord(Buffer.data()) == vdb::cursor::ReadOK) ++Result.Rows;
  Cursor->CloseCursor(false);
  return Result;
}
// Whether a verification of the table finds nothing (it writes nothing).
bool VerifiesClean(const std::string& Folder, const std::string& Table) {
  vdbtest::CursorDatabase Db(Folder);
  Db.Session().AddPassword(kPassword);
  std::unique_ptr<vdb::cursor::TVDBCursor> Cursor(Db.NewCursor(Table));
  Cursor->SetExclusive(true);
  return Cursor->RepairTable(true, false, false, false, false, false);
}
std::map<std::string, TTableShape> Shapes(const std::string& Folder, TDatabaseKind Kind) {
  std::map<std::string, TTableShape> Result;
  for (const TTableInfoRec& T : PhysicalCheckTables(Kind))
    Result[T.TableName] = ReadShape(Folder, T.TableName);
  return Result;
}

// At the first pump of Items' repair every write fails: the repair cannot
// even put its own files back. The old index file then takes the place of
// the repair's copy of the blank one, so that the open that finishes the
// repair's restore point brings back both files as they were; every later
// table is refused before anything is extracted.
TEST_F(CheckRunDatabaseTest, AReconstructThatCannotWriteLeavesEveryTableAsItWas) {
  const auto Sound = Shapes(Jobs, dkJobs);
  bool Armed = false;
  Fakes.Pump.OnProcess = [&] {
    if (Armed || Run->Log().Lines().empty()) return;
    if (Run->Log().Lines().back().Text != u"Repairing and Reconstructing Index of table <Items>") return;
    Armed = true;
    vdb::core::SetOSFaultHook([](const char* Step) { return std::string(Step) == "write" ? EIO : 0; });
  };
  Check(wcJobsOnly, wdRepairNOptimize, true);
  vdb::core::SetOSFaultHook(nullptr);
  ASSERT_TRUE(Armed);
  const auto L = Log();
  const std::size_t At = IndexOf("Repairing and Reconstructing Index of table <Items>");
  ASSERT_LT(At + 2, L.size());
  EXPECT_EQ(L[At + 1].Kind, lkException) << Dump();
  EXPECT_EQ(L[At + 2], (TLine{3, lkException, "Index file of table <Items> restored after a failed rebuild"}))
      << Dump();
  // The log's own file cannot be written either, and the summary says so.
  EXPECT_EQ(Summary().rfind("An error occurred while auto-saving log file <", 0), 0u) << Summary();
  EXPECT_NE(Summary().find("Input/output error"), std::string::npos) << Summary();
  const std::vector<std::string> After = {"Material", "Labour",  "Plant",          "SubCon",
                                          "SubJobs",  "Folders", "FolderContents", "JobStatusValues",
                                          "JobLocks", "Users"};
  for (const std::string& Table : After)
    EXPECT_EQ(Only(FolderFiles(Jobs), Table), Only(SoundJobs, Table)) << Table;
  // Opening Items finishes what its repair left: its files are as they were.
  EXPECT_EQ(ReadShape(Jobs, "Items"), Sound.at("Items"));
  EXPECT_EQ(Only(FolderFiles(Jobs), "Items"), Only(SoundJobs, "Items"));
  for (const auto& [Table, Shape] : Sound) {
    SCOPED_TRACE(Table);
    EXPECT_EQ(ReadShape(Jobs, Table), Shape);
    EXPECT_TRUE(VerifiesClean(Jobs, Table));
  }
}

// A table the repair could not write is refused before its index file is
// touched, when the check reconstructs index files too.
TEST_F(CheckRunDatabaseTest, AReconstructRefusesATableWhoseFilesCannotBeWritten) {
  const TTableShape Sound = ReadShape(Jobs, "Folders");
  const std::string Data = Jobs + "/Folders.dat";
  fs::permissions(Data, kWriteBits, fs::perm_options::remove);
  Check(wcJobsOnly, wdRepairNOptimize, true);
  fs::permissions(Data, kWriteBits, fs::perm_options::add);
  const auto L = Log();
  const std::size_t At = IndexOf("Repairing and Reconstructing Index of table <Folders>");
  ASSERT_LT(At + 1, L.size());
  EXPECT_EQ(L[At + 1], (TLine{3, lkException,
                              "VDB Engine Error # 11013 Access denied to table or backup file 'Folders'"}))
      << Dump();
  EXPECT_EQ(L[At + 2].Text, "Repairing and Reconstructing Index of table <FolderContents>") << Dump();
  EXPECT_EQ(Only(FolderFiles(Jobs), "Folders"), Only(SoundJobs, "Folders"));
  EXPECT_EQ(ReadShape(Jobs, "Folders"), Sound);
  EXPECT_TRUE(Logged("Optimizing table <Users>"));
}

// A lock table without its index file: a check that only verifies
// changes no byte, names the table as needing repair and fails; the repair
// with the index files reconstructed brings every definition back.
TEST_F(CheckRunDatabaseTest, ALockTableWithoutItsIndexFileIsLeftAsItIsUntilRepaired) {
  struct TCase {
    TWhatToCheck What;
    std::string Folder;
    std::string Table;
    TDatabaseKind Kind;
  };
  const TCase Cases[] = {{wcJobsOnly, Jobs, "Jobs", dkJobs}, {wcLibraryOnly, Library, "Sections", dkLibrary}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Table);
    const TTableShape Sound = ReadShape(C.Folder, C.Table);
    if (C.Table == "Sections") {
      EXPECT_TRUE(std::find(Sound.Indexes.begin(), Sound.Indexes.end(),
                            std::pair<std::string, bool>{"UniqueNamesIX", true}) != Sound.Indexes.end())
          << Sound;
    }
    fs::remove(C.Folder + "/" + C.Table + ".idx");
    const Files Damaged = FolderFiles(C.Folder);
    Check(C.What, wdCheckOnly);
    EXPECT_EQ(FolderFiles(C.Folder), Damaged);
    const std::size_t At = IndexOf("Verifying table <" + C.Table + ">");
    const auto L = Log();
    ASSERT_LT(At + 1, L.size());
    EXPECT_EQ(L[At + 1],
              (TLine{3, lkException,
                     "Table <" + C.Table + "> needs repair: Index file " + C.Table + ".idx does not exist"}))
        << Dump();
    EXPECT_EQ(Summary(), "Errors were detected.");
    // Meanwhile no other program opened the table.
    Check(C.What, wdRepairNOptimize, true);
    EXPECT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
    EXPECT_EQ(ReadShape(C.Folder, C.Table), Sound);
    Check(C.What, wdCheckOnly);
    EXPECT_EQ(Summary(), "No errors were detected.") << Dump();
  }
}

}  // namespace

namespace {

// Child: a reconstructing repair of the Jobs database of the desktop's
// settings, killed in Items' turn at the Args[1]-th step Args[0]: "replace"
// (the blank index file put in place), "write" (a write once it is in
// place) or "pump" (a progress step of the repair). Answers "not killed"
// when the turn ended first.
int KillDuringRebuild(const std::vector<std::string>& Args) {
  InitSettingsPaths();
  ResolveDatabaseFolders();
  auto* Session = vdb::dataset::GetDefaultSession();
  Session->Open();
  Session->AddPassword(Utf8ToHost(kPassword));
  vdb::dataset::TVDBDatabase Db(nullptr);
  Db.SetDatabaseName(JobsDatabaseName);
  Db.SetDirectory(GetJobsDatabaseFolder());
  TFakeUIServices Fakes;
  TFakeCheckView View;
  View.Check = wcJobsOnly;
  View.Do = wdRepairNOptimize;
  View.Reconstruct = true;
  TCheckRun Run(View);
  Run.Startup();
  Run.Activate();
  const std::string Moment = Args[0];
  const int At = std::stoi(Args[1]);
  int Count = 0;
  bool Placed = false;
  const auto InItems = [&] {
    bool Items = false;
    for (const TRepairLogEntry& Line : Run.Log().Lines())
      if (Line.Text.starts_with(u"Repairing and Reconstructing Index of table <"))
        Items = Line.Text == u"Repairing and Reconstructing Index of table <Items>";
    return Items;
  };
  const auto Step = [&](const std::string& Name) {
    if (!InItems()) return;
    if (Name == Moment && (Moment != "write" || Placed) && ++Count == At) raise(SIGKILL);
    if (Name == "replace") Placed = true;
  };
  vdb::core::SetOSFaultHook([&](const char* Name) {
    Step(Name);
    return 0;
  });
  Fakes.Pump.OnProcess = [&] { Step("pump"); };
  Fakes.Messages.Answers = {true};
  Run.btnStartStopClick();
  vdb::core::SetOSFaultHook(nullptr);
  vdbtest::ChildWriteLine("not killed");
  return 3;
}
const bool KillDuringRebuildRegistered = vdbtest::RegisterChild("kill_during_rebuild", KillDuringRebuild);

// A process killed between the blank index file's extraction and the end
// of the repair leaves the rebuild's record: the next run that may write
// puts the old index file back (with the data file, when the repair had
// begun), and Items verifies clean with all its rows.
TEST_F(CheckRunDatabaseTest, AReconstructKilledHalfWayIsPutBackByTheNextRun) {
  const TTableShape Sound = ReadShape(Jobs, "Items");
  struct TMoment {
    const char* Step;
    int At;
  };
  for (const TMoment M : {TMoment{"replace", 1}, TMoment{"write", 1}, TMoment{"write", 8}, TMoment{"pump", 1},
                          TMoment{"pump", 3}}) {
    SCOPED_TRACE(std::string(M.Step) + " " + std::to_string(M.At));
    fs::remove_all(Jobs);
    fs::copy(Template().Dir / "jobs", Jobs);
    {
      vdbtest::Child Killed("kill_during_rebuild", {M.Step, std::to_string(M.At)});
      const int Status = Killed.Wait();
      ASSERT_EQ(Status, -SIGKILL) << Killed.ReadLine();
    }
    ASSERT_TRUE(fs::exists(Jobs + "/Items.ixr"));
    Check(wcJobsOnly, wdCheckNOptimize);
    const auto L = Log();
    const std::size_t At = IndexOf("Verifying table <Items>");
    ASSERT_LT(At + 1, L.size());
    EXPECT_EQ(L[At + 1],
              (TLine{3, lkException, "Index file of table <Items> restored after a failed rebuild"}))
        << Dump();
    EXPECT_EQ(L[At + 2].Text, "Optimizing table <Items>") << Dump();
    EXPECT_EQ(ReadShape(Jobs, "Items"), Sound);
    EXPECT_TRUE(VerifiesClean(Jobs, "Items"));
    for (const char* Left : {"Items.ixr", "Items.idx.old", "Items.rsp", "Items.icp", "Items.dcp"})
      EXPECT_FALSE(fs::exists(Jobs + "/" + Left)) << Left;
  }
}

}  // namespace

namespace {

// A Jobs lock table that cannot be opened is held by its data file during
// the check; the repair with the index files reconstructed mends it, and a
// later check finds nothing.
TEST_F(CheckRunDatabaseTest, ALockTableThatCannotBeOpenedIsRepaired) {
  const TTableShape Sound = ReadShape(Jobs, "Jobs");
  struct TCase {
    const char* What;
    void (*Damage)(const std::string& Jobs);
  };
  const TCase Cases[] = {
      {"BLOB file deleted", [](const std::string& J) { fs::remove(J + "/Jobs.blb"); }},
      {"record length damaged",
       [](const std::string& J) {
         vdbtest::TableFileEditor(J, "Jobs").FlipByte(vdbtest::TableFile::Data,
                                                      vdb::core::data_header_offsets::RecordLength, 0x5A);
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    fs::remove_all(Jobs);
    fs::copy(Template().Dir / "jobs", Jobs);
    C.Damage(Jobs);
    Run->LockDatabases();
    EXPECT_FALSE(Run->tblJobs().Active());
    EXPECT_EQ(HostToUtf8(Run->JobsNeedsRepair()).rfind("VDB Engine Error # ", 0), 0u)
        << HostToUtf8(Run->JobsNeedsRepair());
    {
      vdbtest::Child Other("try_check_table", {Jobs, "Jobs"});
      ASSERT_EQ(Other.ReadLine(), "ready");
      Other.Send("try");
      EXPECT_EQ(Other.ReadLine(), "refused");
      ASSERT_EQ(Other.ReadLine(), "ready");
      Other.Send("done");
      EXPECT_EQ(Other.Wait(), 0);
    }
    Run->UnlockDatabases();
    Check(wcJobsOnly, wdRepairNOptimize, true);
    EXPECT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
    Check(wcJobsOnly, wdCheckOnly);
    EXPECT_EQ(Summary(), "No errors were detected.") << Dump();
    EXPECT_EQ(ReadShape(Jobs, "Jobs").Indexes, Sound.Indexes);
  }
}

}  // namespace

namespace {

// The backups of a table whose turn raised are kept for its own database
// only, and from run to run until the table is found clean: a Stop in a
// later run keeps them too.
TEST_F(CheckRunDatabaseTest, KeptBackupsStayKeptForTheirOwnDatabaseUntilTheTableIsClean) {
  for (const std::string& Folder : {Jobs, Library})
    for (const char* Name : {"Items.dbk", "Labour.dbk"})
      vdbtest::WriteTextFile(Folder + "/" + Name, "earlier");
  const auto Kept = [&](const std::string& Table) {
    const auto L = Log();
    return std::count(L.begin(), L.end(), TLine{2, lkWarning, "Backup files of table <" + Table + "> kept"});
  };
  {
    // Jobs' Items and Labour cannot be repaired while another program
    // holds them.
    vdbtest::Child Items("hold_check_table", {Jobs, "Items", "shared"});
    vdbtest::Child Labour("hold_check_table", {Jobs, "Labour", "shared"});
    ASSERT_EQ(Items.ReadLine(), "holding");
    ASSERT_EQ(Labour.ReadLine(), "holding");
    Check(wcJobsAndLibrary, wdRepairNOptimize);
    for (vdbtest::Child* Holder : {&Items, &Labour}) {
      Holder->Send("done");
      EXPECT_EQ(Holder->Wait(), 0);
    }
  }
  EXPECT_EQ(Kept("Items"), 1) << Dump();
  EXPECT_EQ(Kept("Labour"), 1) << Dump();
  for (const char* Name : {"Items.dbk", "Labour.dbk", "Items.keep", "Labour.keep"})
    EXPECT_TRUE(fs::exists(Jobs + "/" + Name)) << Name;
  for (const char* Name : {"Items.dbk", "Labour.dbk", "Items.keep", "Labour.keep"})
    EXPECT_FALSE(fs::exists(Library + "/" + Name)) << Name;

  // A run stopped before Labour's turn: Items is clean again, Labour is
  // still kept.
  Fakes.Pump.OnProcess = [&] {
    if (!Run->Checking() || Run->StopChecking() || Run->Log().Lines().empty()) return;
    if (Run->Log().Lines().back().Text == u"Optimizing table <Material>") {
      Fakes.Messages.Answers = {true};
      Run->btnStartStopClick();
    }
  };
  Check(wcJobsOnly, wdRepairNOptimize);
  Fakes.Pump.OnProcess = nullptr;
  ASSERT_FALSE(Logged("Repairing table <Labour>")) << Dump();
  EXPECT_EQ(Kept("Labour"), 1) << Dump();
  EXPECT_EQ(Kept("Items"), 0) << Dump();
  EXPECT_TRUE(fs::exists(Jobs + "/Labour.dbk"));
  EXPECT_TRUE(fs::exists(Jobs + "/Labour.keep"));
  EXPECT_FALSE(fs::exists(Jobs + "/Items.dbk"));
  EXPECT_FALSE(fs::exists(Jobs + "/Items.keep"));

  // Labour repairs clean: its marker and backups go.
  Check(wcJobsOnly, wdRepairNOptimize);
  EXPECT_EQ(Kept("Labour"), 0) << Dump();
  EXPECT_FALSE(fs::exists(Jobs + "/Labour.dbk"));
  EXPECT_FALSE(fs::exists(Jobs + "/Labour.keep"));
}

// A damaged index file that the repair set aside stays until its table is
// found clean after the repair, each run naming it; then it goes.
TEST_F(CheckRunDatabaseTest, ASetAsideDamagedIndexFileGoesOnceItsTableIsClean) {
  {
    std::ofstream Garbage(Jobs + "/Items.idx", std::ios::binary | std::ios::trunc);
    for (int I = 0; I < 4096; ++I) Garbage.put(static_cast<char>(I * 37 + 11));
  }
  Check(wcJobsOnly, wdRepairNOptimize);
  EXPECT_TRUE(Logged("Damaged index file <Items.idx.damaged> kept")) << Dump();
  EXPECT_TRUE(fs::exists(Jobs + "/Items.idx.damaged"));
  EXPECT_TRUE(fs::exists(Jobs + "/Items.keep"));
  // Without its definitions Items is not clean yet.
  Check(wcJobsOnly, wdCheckNOptimize);
  EXPECT_TRUE(Logged("Damaged index file <Items.idx.damaged> kept")) << Dump();
  Check(wcJobsOnly, wdRepairNOptimize, true);
  EXPECT_EQ(Summary(), "Any errors were repaired, none remain.") << Dump();
  EXPECT_FALSE(Logged("Damaged index file <Items.idx.damaged> kept")) << Dump();
  EXPECT_FALSE(fs::exists(Jobs + "/Items.idx.damaged"));
  EXPECT_FALSE(fs::exists(Jobs + "/Items.keep"));
  EXPECT_FALSE(HasBackups(Jobs));
}

}  // namespace
