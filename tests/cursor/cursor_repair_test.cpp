// Verifying and repairing a table: a sound table verifies clean with its
// progress steps; every damage of a table of cases is reported with its
// golden lines by a verification that changes no byte of any file, mended by
// a repair that leaves every untouched record and BLOB byte for byte as it
// was and every index in the order a fresh build gives, and verified clean
// afterwards; the preconditions refuse before anything is opened or logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_table_findings.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/scoped_value.h"
#include "support/table_file_editor.h"
#include "support/test_cursor_tables.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::TableFile;
using vdbtest::TableFileEditor;
using Lines = std::vector<std::string>;
// What a data-lost handler heard: each cause with its context.
using Losses = std::vector<std::pair<Byte, std::string>>;

constexpr Word FQty = 1;
constexpr Word FName = 2;
constexpr Word FAuto = 3;
constexpr Word FMemo = 4;
// Records of the fixtures: enough for several leaves in every index.
constexpr Integer kRecords = 300;
const char* const kTable = "Items";

std::vector<vdbtest::TestField> Fields(bool WithBlob) {
  std::vector<vdbtest::TestField> fields{
      {.Name = "Qty", .DataType = dtInteger},
      {.Name = "Name", .DataType = dtString, .Length = 40},
      {.Name = "Auto", .DataType = dtInteger, .SubType = sdtAutoInc},
  };
  if (WithBlob) fields.push_back({.Name = "Memo", .DataType = dtBlob});
  return fields;
}

// Slot 1 unique on Qty, slot 2 non-unique on Name; slot 0 the RecordID,
// or a primary index on Qty.
const std::vector<vdbtest::TestIndex> kIndexes{{"ByQty", {FQty}, true}, {"ByName", {FName}}};
const vdbtest::TestIndex kPrimary{"", {FQty}, true};

std::string NameOf(Integer I) { return "Name" + std::to_string(I % 7); }
Integer QtyOf(Integer I) { return I * 10; }
// Block numbers of record I's chain as the fixtures lay them out.
Integer FirstBlockOf(Integer I) { return 3 * (I - 1) + 1; }

// Creates the table in Database and writes Count records through the
// cursor's own record writing.
void WriteThroughCursor(vdbtest::CursorDatabase& Database, Integer Count) {
  vdbtest::CreateTestTable(Database.Database(), kTable, Fields(false), kIndexes);
  TVDBCursor* cursor = Database.NewCursor(kTable);
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  for (Integer i = 1; i <= Count; ++i) {
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    cursor->InitRecord(buffer.data());
    const Integer qty = QtyOf(i);
    cursor->PutField(FQty, buffer.data(), &qty);
    cursor->PutField(FName, buffer.data(), NameOf(i).c_str());
    cursor->AppendRecord(buffer.data());
  }
  cursor->CloseCursor(false);
  delete cursor;
}

// Deletes through the cursor's own record writing every record whose
// number N has N % 7 from 1 to 4: whole runs of keys leave the name index,
// so that some of its pages go to the free-page chain, and the free-record
// chain runs from the last record deleted back to the first.
void DeleteThroughCursor(vdbtest::CursorDatabase& Database) {
  TVDBCursor* cursor = Database.NewCursor(kTable);
  cursor->OpenCursor();
  std::vector<Byte> buffer(cursor->RecordSize(), 0);
  for (Integer n = 1; n <= cursor->PhysicalRecordsUsed(); ++n) {
    if (n % 7 < 1 || n % 7 > 4) continue;
    cursor->SetCurrentRecord(n);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), vdb::cursor::ReadOK);
    cursor->CancelRecord();
    cursor->DeleteRecord(buffer.data(), true);
  }
  cursor->CloseCursor(false);
  delete cursor;
}

struct RunResult {
  bool Result = false;
  Lines Log;
  std::vector<std::pair<std::string, Word>> Progress;
};

struct DamageCase;

class CursorRepairTest : public ::testing::Test {
 public:
  // Damages a sound table as Case says and checks the verification, the
  // repair, the second verification and what the repair left.
  void CheckDamage(const DamageCase& Case);

  vdbtest::CursorDatabase Db;
  Integer FBlobCapacity = 0;
  bool FWithBlob = false;

  void TearDown() override {
    TVDBCursor::AllocatePageHook = nullptr;
    TVDBCursor::RepairRecordHook = nullptr;
  }

  TableFileEditor Editor() const { return TableFileEditor(Db.Folder(), kTable); }

  TVDBCursor* Exclusive() {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetExclusive(true);
    return cursor;
  }

  std::vector<Byte> BlobOf(Integer I) const {
    std::vector<Byte> value(static_cast<std::size_t>(FBlobCapacity * 2 + FBlobCapacity / 2));
    for (std::size_t k = 0; k < value.size(); ++k) value[k] = static_cast<Byte>((I * 7 + k) % 251);
    return value;
  }
  Word MemoOffset() const { return FieldOffset(FMemo); }
  Word FieldOffset(Word Field) const {
    TVDBCursor* cursor = const_cast<CursorRepairTest*>(this)->Db.NewCursor(kTable);
    cursor->OpenCursor();
    const Word offset = cursor->GetPhysicalFieldDefinitionByPos(Field)->Offset;
    cursor->CloseCursor(false);
    delete cursor;
    return offset;
  }

  // A sound table of Count records written record by record through the
  // table manager: each record with its hash, keys, auto-increment value and
  // (WithBlob) a chain of three BLOB blocks.
  void Build(bool WithBlob, Integer Count = kRecords, bool DefinedPrimary = false) {
    FWithBlob = WithBlob;
    vdbtest::CreateTestTable(Db.Database(), kTable, Fields(WithBlob), kIndexes, DefinedPrimary ? &kPrimary : nullptr);
    TVDBCursor* cursor = Exclusive();
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    FBlobCapacity = cursor->BlobBlockSize() - 18;
    std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
    for (Integer i = 1; i <= Count; ++i) {
      std::vector<Byte> buffer(cursor->RecordSize(), 0);
      cursor->InitRecord(buffer.data());
      const Integer qty = QtyOf(i);
      const std::string name = NameOf(i);
      cursor->PutField(FQty, buffer.data(), &qty);
      cursor->PutField(FName, buffer.data(), name.c_str());
      cursor->PutField(FAuto, buffer.data(), &i);
      if (WithBlob) WriteBlob(*cursor, i, buffer);
      TVDBCursor::PutRecordID(i, buffer.data());
      TVDBCursor::PutRecordHash(cursor->CalcRecordHash(buffer.data()), buffer.data());
      const Integer number = vdbtest::AppendTestRecord(*cursor->TableManager(), buffer.data());
      for (Byte slot = 0; slot <= cursor->TableManager()->IndexCount(); ++slot) {
        cursor->InternalSetIndexPos(slot);
        key.fill(0);
        cursor->GetKeyValues(buffer.data(), key.data());
        cursor->AddKey(key.data(), number);
      }
      cursor->InternalSetIndexPos(NoIndexPos);
    }
    cursor->SetLastAutoIncID(Count);
    cursor->FlushBuffers(true, false, true, true, WithBlob);
    cursor->CloseCursor(false);
    delete cursor;
  }

  void WriteBlob(TVDBCursor& Cursor, Integer I, std::vector<Byte>& Buffer) {
    const std::vector<Byte> value = BlobOf(I);
    std::vector<TVDBBlock*> blocks;
    for (std::size_t done = 0; done < value.size(); done += static_cast<std::size_t>(FBlobCapacity)) {
      TVDBBlock* block = nullptr;
      ASSERT_TRUE(Cursor.AllocateBlock(block));
      const Word length = static_cast<Word>(std::min<std::size_t>(FBlobCapacity, value.size() - done));
      block->PutBlockData(0, length, value.data() + done);
      blocks.push_back(block);
    }
    const Integer signature = Cursor.NextBlobSignature();
    blocks.front()->SetSignature(signature);
    blocks.front()->SetTotalLength(static_cast<Integer>(value.size()));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      blocks[k]->SetPrevNumber(k == 0 ? 0 : blocks[k - 1]->Number());
      blocks[k]->SetNextNumber(k + 1 < blocks.size() ? blocks[k + 1]->Number() : 0);
      blocks[k]->SetIsDirty(true);
    }
    const Integer head = blocks.front()->Number();
    ASSERT_EQ(head, FirstBlockOf(I));
    for (TVDBBlock* block : blocks) Cursor.ReleaseBlock(block);
    const Word offset = Cursor.GetPhysicalFieldDefinitionByPos(FMemo)->Offset;
    Buffer[offset] = 1;
    std::memcpy(Buffer.data() + offset + 1, &head, 4);
    std::memcpy(Buffer.data() + offset + 5, &signature, 4);
  }

  RunResult Run(bool VerifyOnly, bool FixBlobSignatures = false, bool ForceIndexRebuild = false,
                bool RecoverDeletedRecords = false) {
    RunResult run;
    TVDBCursor* cursor = Exclusive();
    cursor->SetOnLog([&](const AnsiString& Line) { run.Log.push_back(Line); });
    cursor->SetOnSteppedProgress([&](const AnsiString& Step, Word Percent) { run.Progress.emplace_back(Step, Percent); });
    run.Result =
        cursor->RepairTable(VerifyOnly, FixBlobSignatures, true, true, ForceIndexRebuild, RecoverDeletedRecords);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(cursor->Repairing());
    delete cursor;
    return run;
  }

  // A repair whose data-lost handler notes each cause with its context in
  // Heard and answers through Answer (Continue, StopAsking) when given.
  RunResult RepairHearingLosses(Losses& Heard, const std::function<void(bool&, bool&)>& Answer = {}) {
    RunResult run;
    TVDBCursor* cursor = Exclusive();
    cursor->SetOnLog([&](const AnsiString& Line) { run.Log.push_back(Line); });
    cursor->SetOnDataLost([&](Byte Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
      Heard.emplace_back(Cause, Context);
      if (Answer) Answer(Continue, StopAsking);
    });
    run.Result = cursor->RepairTable(false, false, true, true, false, false);
    EXPECT_FALSE(cursor->IsOpen());
    delete cursor;
    return run;
  }

  // The lines between the start and end lines, which are checked here.
  static Lines Findings(const RunResult& Run, bool VerifyOnly) {
    const std::string mode = VerifyOnly ? "Verification" : "Repair";
    EXPECT_GE(Run.Log.size(), 2u);
    if (Run.Log.size() < 2) return {};
    EXPECT_EQ(Run.Log.front().rfind(mode + " of table " + kTable + " started at ", 0), 0u) << Run.Log.front();
    EXPECT_EQ(Run.Log.back().rfind(mode + " of table " + kTable + " completed at ", 0), 0u) << Run.Log.back();
    return Lines(Run.Log.begin() + 1, Run.Log.end() - 1);
  }

  // Record numbers of every index slot in index order, walked along the leaf
  // level, and the order a fresh build gives them (active records sorted by
  // their key bytes; locale 0 compares bytes).
  std::vector<std::vector<Integer>> IndexOrders(bool Expected) {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    std::vector<std::vector<Integer>> orders;
    for (Byte slot = 0; slot <= cursor->TableManager()->IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      std::vector<Integer> order;
      if (Expected) {
        std::vector<std::pair<std::vector<Byte>, Integer>> keys;
        for (Integer n = 1; n <= cursor->PhysicalRecordsUsed(); ++n) {
          std::vector<Byte> record(cursor->RecordSize(), 0);
          EXPECT_TRUE(cursor->ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, record.data(), false));
          if (record[0] != 0) continue;
          std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize, 0);
          cursor->GetKeyValues(record.data(), key.data());
          key.resize(cursor->KeySize());
          keys.emplace_back(key, n);
        }
        std::sort(keys.begin(), keys.end());
        for (const auto& entry : keys) order.push_back(entry.second);
      } else {
        Integer page = cursor->GetRootPageNumber();
        TVDBPage* p = nullptr;
        while (page != 0) {
          EXPECT_TRUE(cursor->GetPage(page, p));
          if (p->IsLeafPage()) break;
          page = p->GetRecordNumber(1);
          cursor->PutPage(p);
        }
        while (page != 0) {
          for (Integer k = 1; k <= p->NumberOfKeys(); ++k) order.push_back(p->GetRecordNumber(k));
          page = p->RightNumber();
          cursor->PutPage(p);
          if (page != 0) {
            EXPECT_TRUE(cursor->GetPage(page, p));
          }
        }
      }
      orders.push_back(order);
    }
    cursor->CloseCursor(false);
    delete cursor;
    return orders;
  }
};

// --- A sound table ---------------------------------------------------------------------

std::vector<std::pair<std::string, Word>> SoundProgress(bool VerifyOnly) {
  namespace text = vdb::cursor::table_findings;
  std::vector<std::pair<std::string, Word>> steps{{text::HeadersStep(VerifyOnly), 0},
                                                  {text::HeadersStep(VerifyOnly), 100}};
  for (Word p = 5; p <= 100; p += 5) steps.emplace_back(text::RecordsStep(VerifyOnly), p);
  steps.emplace_back(text::IndexDataStep(VerifyOnly), 50);
  steps.emplace_back(text::IndexDataStep(VerifyOnly), 100);
  return steps;
}

TEST_F(CursorRepairTest, SoundTableWrittenByTheCursorVerifiesAndRepairsClean) {
  WriteThroughCursor(Db, 1000);
  const auto before = Editor().Snapshot();
  for (bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly ? "verify" : "repair");
    const RunResult run = Run(verifyOnly);
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(run.Log.size(), 2u);
    EXPECT_TRUE(Findings(run, verifyOnly).empty());
    EXPECT_EQ(run.Progress, SoundProgress(verifyOnly));
    EXPECT_EQ(Editor().Snapshot(), before) << "a run that found nothing wrote";
  }
}

// Nothing found, nothing written: not the headers, their stamps, the
// free-record chain (kept in the order the deletes left it) nor any page or
// block, in a table with BLOB chains, deleted records and free index pages.
TEST_F(CursorRepairTest, RepairThatFindsNothingWritesNoByte) {
  Build(true);
  DeleteThroughCursor(Db);
  ASSERT_NE(Editor().ReadInt(TableFile::Index, index_header_offsets::NextFreePage), 0);
  ASSERT_EQ(Editor().DataHeaderInt(data_header_offsets::NextFreeRecord), 298);
  const auto before = Editor().Snapshot();
  for (bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly ? "verify" : "repair");
    const RunResult run = Run(verifyOnly);
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(Findings(run, verifyOnly), Lines{});
    EXPECT_EQ(Editor().Snapshot(), before) << "a run that found nothing wrote";
  }
}

TEST_F(CursorRepairTest, ForcedRebuildOfASoundTableLogsNothingAndKeepsTheOrder) {
  Build(false);
  const auto expected = IndexOrders(true);
  const RunResult run = Run(false, false, true);
  EXPECT_TRUE(run.Result);
  EXPECT_TRUE(Findings(run, false).empty());
  const auto rebuildSteps = std::count_if(run.Progress.begin(), run.Progress.end(),
                                          [](const auto& S) { return S.first == "Rebuilding indexes"; });
  EXPECT_GT(rebuildSteps, 0);
  EXPECT_EQ(IndexOrders(false), expected);
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(CursorRepairTest, EmptyTableReportsEachStepOnceWithHundred) {
  vdbtest::CreateTestTable(Db.Database(), kTable, Fields(false), kIndexes);
  const RunResult run = Run(true);
  EXPECT_TRUE(run.Result);
  namespace text = vdb::cursor::table_findings;
  const std::vector<std::pair<std::string, Word>> steps{{text::HeadersStep(true), 0},
                                                        {text::HeadersStep(true), 100},
                                                        {text::RecordsStep(true), 100},
                                                        {text::IndexDataStep(true), 50},
                                                        {text::IndexDataStep(true), 100}};
  EXPECT_EQ(run.Progress, steps);
}

// --- Preconditions ---------------------------------------------------------------------------

TEST_F(CursorRepairTest, PreconditionsRefuseWithoutALogLine) {
  Build(false, 5);
  struct Case {
    const char* Name;
    std::function<void(TVDBCursor&)> Prepare;
    bool VerifyOnly;
    bool Recover;
    Word Error;
  };
  const std::vector<Case> cases{
      {"open cursor", [](TVDBCursor& C) { C.OpenCursor(); }, true, false, 10031},
      {"not exclusive", [](TVDBCursor& C) { C.SetExclusive(false); }, true, false, 10253},
      {"read-only repair", [](TVDBCursor& C) { C.SetReadOnly(true); }, false, false, 11013},
      {"undelete in a verification", [](TVDBCursor&) {}, true, true, 11013},
  };
  const auto before = Editor().Snapshot();
  // Another cursor holding the table open keeps the repair's exclusive open
  // from getting it.
  {
    TVDBCursor* other = Db.NewCursor(kTable);
    other->OpenCursor();
    TVDBCursor* cursor = Exclusive();
    Lines log;
    cursor->SetOnLog([&](const AnsiString& Line) { log.push_back(Line); });
    EXPECT_EQ(vdbtest::EngineErrorCode([&] { cursor->RepairTable(false, false, true, true, false, false); }), 11013);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(cursor->IsOpen());
    delete cursor;
    other->CloseCursor(false);
    delete other;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVDBCursor* cursor = Exclusive();
    Lines log;
    cursor->SetOnLog([&](const AnsiString& Line) { log.push_back(Line); });
    c.Prepare(*cursor);
    EXPECT_EQ(vdbtest::EngineErrorCode([&] { cursor->RepairTable(c.VerifyOnly, false, true, true, false, c.Recover); }),
              c.Error);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(cursor->Repairing());
    cursor->CloseCursor(false);
    delete cursor;
  }
  EXPECT_EQ(Editor().Snapshot(), before);
}

// A table file without write bits is read-only, whoever runs the repair
// (root too): the repair refuses and writes nothing. The BLOB file is one
// the repair opens itself once the definitions are known; a verification
// still runs.
TEST_F(CursorRepairTest, ATableFileWithoutWriteBitsRefusesTheRepairAndChangesNothing) {
  namespace fs = std::filesystem;
  Build(true, 5);
  const auto before = Editor().Snapshot();
  const fs::perms writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    SCOPED_TRACE(ext);
    const std::string name = Db.Folder() + "/" + kTable + ext;
    ASSERT_TRUE(fs::exists(name));
    fs::permissions(name, writeBits, fs::perm_options::remove);
    TVDBCursor* cursor = Exclusive();
    Lines log;
    cursor->SetOnLog([&](const AnsiString& Line) { log.push_back(Line); });
    EXPECT_EQ(vdbtest::EngineErrorCode([&] { cursor->RepairTable(false, false, true, true, true, false); }),
              11013);
    // At most the start line, never a finding.
    EXPECT_LE(log.size(), 1u);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(cursor->Repairing());
    EXPECT_TRUE(cursor->RepairTable(true, false, true, true, false, false));
    delete cursor;
    EXPECT_EQ(Editor().Snapshot(), before);
    EXPECT_EQ(fs::status(name).permissions() & writeBits, fs::perms::none);
    fs::permissions(name, writeBits, fs::perm_options::add);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Db.Folder()))
    if (entry.path().filename() != "vdb.lck") names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(kTable) + ".blb", std::string(kTable) + ".dat",
                                             std::string(kTable) + ".idx"}));
}

// --- Findings --------------------------------------------------------------------------------

std::string Rec(Integer N, Integer ID) {
  return "physical record # " + std::to_string(N) + " (logical record ID of " + std::to_string(ID) + ")";
}
const std::string kIndexesInvalid = "Indexes do not match record data and are invalid";
const std::string kFixed = ", error fixed";

// One damage and what each mode logs between its start and end lines.
struct DamageCase {
  const char* Name;
  bool WithBlob;
  std::function<void(const TableFileEditor&, CursorRepairTest&)> Damage;
  Lines VerifyLines;
  Lines RepairLines;
  // Records (and with them their BLOBs) the damage or the repair may change.
  std::set<Integer> Touched;
  bool FixBlobSignatures = false;
  // A line ended ", error cannot be fixed": the second verification repeats it.
  bool NotFixable = false;
  // Records deleted by the repair.
  Integer Deleted = 0;
  // The fixture has records deleted through the cursor (DeleteThroughCursor).
  bool WithDeletes = false;
  // The fixture has a primary index on Qty (kPrimary) in place of the
  // automatic one.
  bool DefinedPrimary = false;
  // The header pass corrects an index's key size before the rebuild.
  bool KeySizeCorrected = false;
  // More to check after the repair.
  std::function<void(const TableFileEditor&, CursorRepairTest&)> Check = nullptr;
};

std::set<Integer> AllRecords() {
  std::set<Integer> all;
  for (Integer n = 1; n <= kRecords; ++n) all.insert(n);
  return all;
}

class CursorRepairCases : public CursorRepairTest, public ::testing::WithParamInterface<std::size_t> {};

std::vector<DamageCase> Cases() {
  using E = const TableFileEditor&;
  using T = CursorRepairTest&;
  namespace o = data_header_offsets;
  std::vector<DamageCase> cases;
  // --- Records ---
  cases.push_back({"duplicate record ID", false, [](E Ed, T) { Ed.SetRecordID(5, 3); },
                   {"Record ID 3 for physical record # 5 is invalid", kIndexesInvalid},
                   {"Record ID 3 for physical record # 5 is invalid" + kFixed,
                    kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   {5}});
  cases.push_back({"record ID 0, later lines show the new ID", true,
                   [](E Ed, T Test) {
                     Ed.SetRecordID(6, 0);
                     Ed.SetRecordInt(6, Test.MemoOffset() + 1, 99999);
                   },
                   {"Record ID 0 for physical record # 6 is invalid",
                    "Invalid BLOB offset into BLOB file for " + Rec(6, 301), kIndexesInvalid},
                   {"Record ID 0 for physical record # 6 is invalid" + kFixed,
                    "Invalid BLOB offset into BLOB file for physical record # 6(logical record ID of 301), error fixed",
                    kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   {6}});
  // A slot that holds no record is freed, never kept as a blank row: every
  // byte 0, or a failed hash with an ID the table never handed out.
  const auto lost = [](const char* Name, Integer N, Integer ID, std::function<void(E)> Damage) {
    DamageCase c{Name, false, [Damage](E Ed, T) { Damage(Ed); },
                 {"Record data lost for " + Rec(N, ID) + ", the record is treated as deleted", kIndexesInvalid,
                  "Invalid total record count of 300"},
                 {"Record data lost for " + Rec(N, ID) + ", the record is treated as deleted" + kFixed,
                  kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed",
                  "Invalid total record count of 300" + kFixed},
                 {N}};
    c.Deleted = 1;
    c.Check = [N](E Ed, T) { EXPECT_EQ(Ed.RecordStatus(N), 1); };
    return c;
  };
  cases.push_back(lost("record slot zeroed whole is a lost record", 9, 0, [](E Ed) {
    const std::vector<Byte> zeros(Ed.RecordBytes(9).size(), 0);
    Ed.SetRecordBytes(9, 0, zeros.data(), zeros.size());
  }));
  cases.push_back(lost("record ID 0 after a checksum failure is a lost record", 6, 0, [](E Ed) {
    Ed.SetRecordID(6, 0);
    Ed.FlipByte(TableFile::Data, Ed.RecordOffset(6) + RecordHashOffset);
  }));
  cases.push_back(lost("record ID beyond the last ID after a checksum failure is a lost record", 12, 5000, [](E Ed) {
    Ed.SetRecordID(12, 5000);
    Ed.FlipByte(TableFile::Data, Ed.RecordOffset(12) + 40);
  }));
  cases.push_back({"checksum", false, [](E Ed, T) { Ed.FlipByte(TableFile::Data, Ed.RecordOffset(7) + RecordHashOffset + 3); },
                   {"Checksum for " + Rec(7, 7) + " is invalid and the data is most likely corrupted"},
                   {"Checksum for " + Rec(7, 7) + " is invalid and the data is most likely corrupted" + kFixed},
                   {7}});
  cases.push_back({"record count", false, [](E Ed, T) { Ed.SetDataHeaderInt(o::RecordCount, 325); },
                   {"Invalid total record count of 325"},
                   {"Invalid total record count of 325" + kFixed},
                   {}});
  cases.push_back({"next record ID below the IDs", false, [](E Ed, T) { Ed.SetDataHeaderInt(o::LastRecordID, 15); },
                   {"Invalid next available record ID of 15"},
                   {"Invalid next available record ID of 15" + kFixed},
                   {}});
  cases.push_back({"last record ID below later IDs and a duplicate ID", false,
                   [](E Ed, T) {
                     Ed.SetDataHeaderInt(o::LastRecordID, 15);
                     Ed.SetRecordID(5, 3);
                   },
                   {"Record ID 3 for physical record # 5 is invalid", kIndexesInvalid,
                    "Invalid next available record ID of 15"},
                   {"Record ID 3 for physical record # 5 is invalid" + kFixed,
                    kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed",
                    "Invalid next available record ID of 301" + kFixed},
                   {5}});
  cases.push_back({"invalid ID followed by correct ones gives no next-ID line", false,
                   [](E Ed, T) { Ed.SetRecordID(2, -4); },
                   {"Record ID -4 for physical record # 2 is invalid", kIndexesInvalid},
                   {"Record ID -4 for physical record # 2 is invalid" + kFixed,
                    kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   {2}});
  cases.push_back({"counters at the maximum, fixable", false,
                   [](E Ed, T) {
                     Ed.SetDataHeaderInt(o::LastRecordID, 2147483647);
                     Ed.SetDataHeaderInt(o::LastAutoIncID, 2147483647);
                   },
                   {"Invalid next available record ID of 2147483647",
                    "Invalid next available auto-increment value of 2147483647"},
                   {"Invalid next available record ID of 2147483647" + kFixed,
                    "Invalid next available auto-increment value of 2147483647" + kFixed},
                   {}});
  cases.push_back({"record ID at the maximum cannot be fixed", false,
                   [](E Ed, T) {
                     Ed.SetDataHeaderInt(o::LastRecordID, 2147483647);
                     Ed.SetRecordID(kRecords, 2147483647);
                   },
                   {kIndexesInvalid, "Invalid next available record ID of 2147483647"},
                   {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed",
                    "Invalid next available record ID of 2147483647, error cannot be fixed"},
                   {kRecords},
                   false,
                   true});
  cases.push_back({"auto-increment below the values", false,
                   [](E Ed, T) { Ed.SetDataHeaderInt(o::LastAutoIncID, 5); },
                   {"Invalid next available auto-increment value of 5"},
                   {"Invalid next available auto-increment value of 5" + kFixed},
                   {}});
  cases.push_back({"deleted status without the free chain", false,
                   [](E Ed, T) { Ed.SetRecordStatus(8, 1); },
                   {"Invalid next free record pointer", kIndexesInvalid, "Invalid total record count of 300"},
                   {"Invalid next free record pointer" + kFixed, kIndexesInvalid + ", starting to fix indexes",
                    "Invalid indexes fixed", "Invalid total record count of 300" + kFixed},
                   {8}});
  // A damaged status byte on a record whose own bytes show it live makes it
  // active again; without that evidence it is taken as deleted.
  cases.push_back({"status byte neither active nor deleted on a sound record", false,
                   [](E Ed, T) { Ed.SetRecordStatus(8, 2); },
                   {"Invalid record status of 2 for " + Rec(8, 8) + ", the record is made active again"},
                   {"Invalid record status of 2 for " + Rec(8, 8) + ", the record is made active again" + kFixed},
                   {}});
  cases.push_back({"status byte neither active nor deleted, hash failed", false,
                   [](E Ed, T) {
                     Ed.SetRecordStatus(8, 2);
                     Ed.FlipByte(TableFile::Data, Ed.RecordOffset(8) + RecordHashOffset);
                   },
                   {"Invalid record status of 2 for " + Rec(8, 8) + ", the record is treated as deleted",
                    kIndexesInvalid, "Invalid total record count of 300"},
                   {"Invalid record status of 2 for " + Rec(8, 8) + ", the record is treated as deleted" + kFixed,
                    kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed",
                    "Invalid total record count of 300" + kFixed},
                   {8}});
  cases.push_back({"status byte neither active nor deleted, ID of a later record", false,
                   [](E Ed, T) {
                     Ed.SetRecordStatus(8, 2);
                     Ed.SetRecordID(8, 20);
                   },
                   {"Invalid record status of 2 for " + Rec(8, 20) + ", the record is treated as deleted",
                    kIndexesInvalid, "Invalid total record count of 300"},
                   {"Invalid record status of 2 for " + Rec(8, 20) + ", the record is treated as deleted" + kFixed,
                    kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed",
                    "Invalid total record count of 300" + kFixed},
                   {8}});
  {
    // Record 8 was deleted: the link of the deleted record 9 names it.
    DamageCase named{"status byte neither active nor deleted on a record a free link names", false,
                     [](E Ed, T) { Ed.SetRecordStatus(8, 2); },
                     {"Invalid next free record pointer",
                      "Invalid record status of 2 for " + Rec(8, 8) + ", the record is treated as deleted"},
                     {"Invalid next free record pointer" + kFixed,
                      "Invalid record status of 2 for " + Rec(8, 8) + ", the record is treated as deleted" + kFixed},
                     {8}};
    named.WithDeletes = true;
    cases.push_back(named);
  }
  cases.push_back({"no active record, keys left", false,
                   [](E Ed, T) {
                     for (Integer n = 1; n <= kRecords; ++n) {
                       Ed.SetRecordStatus(n, 1);
                       Ed.SetRecordLink(n, n == 1 ? 0 : n - 1);
                     }
                     Ed.SetDataHeaderInt(o::NextFreeRecord, kRecords);
                     Ed.SetDataHeaderInt(o::RecordCount, 0);
                   },
                   {kIndexesInvalid},
                   {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   AllRecords()});
  cases.push_back({"duplicate unique key deletes the later record", false,
                   [](E Ed, T Test) {
                     Ed.SetRecordInt(10, Test.FieldOffset(FQty) + 1, QtyOf(9));
                     Ed.RehashRecord(10);
                   },
                   {kIndexesInvalid},
                   {kIndexesInvalid + ", starting to fix indexes",
                    "Error rebuilding index keys for " + Rec(10, 10) + ", error fixed but physical record deleted",
                    "Invalid indexes fixed", "Invalid total record count of 300" + kFixed},
                   {10},
                   false,
                   false,
                   1});
  cases.push_back({"duplicate unique key deletes the later record and empties its BLOB", true,
                   [](E Ed, T Test) {
                     Ed.SetRecordInt(11, Test.FieldOffset(FQty) + 1, QtyOf(12));
                     Ed.RehashRecord(11, {{Test.MemoOffset(), 9}});
                   },
                   {kIndexesInvalid},
                   {kIndexesInvalid + ", starting to fix indexes",
                    "Error rebuilding index keys for " + Rec(12, 12) + ", error fixed but physical record deleted",
                    "Invalid indexes fixed", "Invalid total record count of 300" + kFixed},
                   {11, 12},
                   false,
                   false,
                   1});
  cases.push_back({"damaged unique key keeps the sound record it clashes with", false,
                   [](E Ed, T Test) { Ed.SetRecordInt(10, Test.FieldOffset(FQty) + 1, QtyOf(11)); },
                   {"Checksum for " + Rec(10, 10) + " is invalid and the data is most likely corrupted",
                    kIndexesInvalid},
                   {"Checksum for " + Rec(10, 10) + " is invalid and the data is most likely corrupted" + kFixed,
                    kIndexesInvalid + ", starting to fix indexes",
                    "Error rebuilding index keys for " + Rec(10, 10) + ", error fixed but physical record deleted",
                    "Invalid indexes fixed", "Invalid total record count of 300" + kFixed},
                   {10},
                   false,
                   false,
                   1});
  // --- Index definitions ---
  // A key size that disagrees with the key fields and the uniqueness is
  // corrected to them, though the damaged byte may be in them: a key field
  // turned to another field, a non-unique index turned unique. When the
  // records then hold a key of the unique index more than once, the index
  // keeps every record and is no longer unique (the primary index becomes
  // the automatic one); the table takes a record whose name repeats. A
  // corrected index whose keys stay unique stays unique.
  const auto definitionAt = [](Byte Slot, std::size_t Offset) {
    return static_cast<Int64>(IndexHeaderSize + Slot * IndexDefinitionSize + Offset);
  };
  const auto slotIs = [](Byte Slot, bool Unique, Word KeySize, Word Field) {
    return [=](E, T Test) {
      TVDBCursor* cursor = Test.Db.NewCursor(kTable);
      cursor->SetSourceTable(true);
      cursor->OpenCursor();
      const TVDBIndexDefinition& d = cursor->TableManager()->IndexFile()->GetIndexDefinition(Slot);
      EXPECT_EQ(d.KeyUnique, Unique);
      EXPECT_EQ(d.KeySize, KeySize);
      EXPECT_EQ(d.KeyFields[0], Field);
      // A record whose name repeats, with a quantity of its own.
      std::vector<Byte> buffer(cursor->RecordSize(), 0);
      cursor->InitRecord(buffer.data());
      const Integer qty = QtyOf(kRecords + 1);
      cursor->PutField(FQty, buffer.data(), &qty);
      cursor->PutField(FName, buffer.data(), NameOf(1).c_str());
      EXPECT_EQ(vdbtest::EngineErrorCode([&] { cursor->AppendRecord(buffer.data()); }), 0);
      cursor->CloseCursor(false);
      delete cursor;
      EXPECT_TRUE(Test.Run(true).Result);
    };
  };
  // Each case: the damage to slot Slot's definition, the key size the
  // header pass finds, the line that settles the index (none when its keys
  // stay unique), and the slot as the repair leaves it.
  struct KeySizeCase {
    const char* Name;
    Byte Slot;
    std::function<void(E, Int64 Definition)> Damage;
    Word Found;
    std::string Settled;
    struct { bool Unique; Word KeySize, Field; } After;
    bool DefinedPrimary = false;
  };
  namespace slot = index_definition_offsets;
  const std::string settledUnique = "Duplicate keys in record data for unique index ";
  const std::vector<KeySizeCase> keySizeCases{
      // Qty (field 1) turned to Name (field 2), whose values repeat.
      {"a unique key field turned to a field whose values repeat", 1,
       [](E Ed, Int64 At) { Ed.FlipByte(TableFile::Index, At + slot::KeyFields, 3); }, 5,
       settledUnique + "ByQty, error fixed and index made non-unique", {false, 42 + 4, FName}},
      {"a non-unique index turned unique", 2,
       [](E Ed, Int64 At) { Ed.WriteByte(TableFile::Index, At + slot::KeyUnique, 1); }, 46,
       settledUnique + "ByName, error fixed and index made non-unique", {false, 42 + 4, FName}},
      {"a primary key field turned to a field whose values repeat", 0,
       [](E Ed, Int64 At) { Ed.FlipByte(TableFile::Index, At + slot::KeyFields, 3); }, 5,
       "Duplicate keys in record data for primary index, error fixed and automatic primary index restored",
       {true, 5, RecordIDFieldNum}, true},
      {"a unique index whose keys stay unique", 1,
       [](E Ed, Int64 At) { Ed.WriteWord(TableFile::Index, At + slot::KeySize, 9); }, 9, "", {true, 5, FQty}},
  };
  for (const KeySizeCase& k : keySizeCases) {
    const std::string finding = "Invalid key size of " + std::to_string(k.Found) + " for index " +
                                (k.Slot == 0 ? "" : kIndexes[k.Slot - 1].Name);
    Lines repairLines{finding + kFixed, kIndexesInvalid + ", starting to fix indexes"};
    if (!k.Settled.empty()) repairLines.push_back(k.Settled);
    repairLines.push_back("Invalid indexes fixed");
    const Int64 at = definitionAt(k.Slot, 0);
    DamageCase c{k.Name, false, [k, at](E Ed, T) { k.Damage(Ed, at); }, {finding, kIndexesInvalid}, repairLines, {}};
    c.DefinedPrimary = k.DefinedPrimary;
    c.Check = slotIs(k.Slot, k.After.Unique, k.After.KeySize, k.After.Field);
    c.KeySizeCorrected = true;
    cases.push_back(c);
  }
  // --- Index pages ---
  cases.push_back({"leaf right link points back", false,
                   [](E Ed, T) {
                     // The first leaf of the last index written: find a leaf
                     // with a right neighbour and point it at its left one.
                     for (Integer page = 1; page <= Ed.PagesInUse(); ++page) {
                       const Integer right = Ed.PageRight(page);
                       if (right != 0 && Ed.PageLeft(page) != 0) {
                         Ed.SetPageRight(page, Ed.PageLeft(page));
                         return;
                       }
                     }
                     throw std::runtime_error("no middle leaf");
                   },
                   {kIndexesInvalid},
                   {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   {}});
  cases.push_back({"leaf right link past the pages in use", false,
                   [](E Ed, T) {
                     for (Integer page = 1; page <= Ed.PagesInUse(); ++page) {
                       if (Ed.PageRight(page) != 0) {
                         Ed.SetPageRight(page, Ed.PagesInUse() + 5);
                         return;
                       }
                     }
                     throw std::runtime_error("no linked leaf");
                   },
                   {kIndexesInvalid},
                   {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   {}});
  {
    DamageCase freed{"right link to a page on the free chain", false,
                     [](E Ed, T) {
                       const Integer head = Ed.ReadInt(TableFile::Index, index_header_offsets::NextFreePage);
                       if (head == 0) throw std::runtime_error("no free page");
                       std::set<Integer> free;
                       for (Integer page = head; page != 0 && free.insert(page).second;) page = Ed.PageRight(page);
                       for (Integer page = 1; page <= Ed.PagesInUse(); ++page) {
                         if (free.count(page) == 0 && Ed.PageLeft(page) != 0) {
                           Ed.SetPageRight(page, head);
                           return;
                         }
                       }
                       throw std::runtime_error("no linked page in use");
                     },
                     {kIndexesInvalid},
                     {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                     {}};
    freed.WithDeletes = true;
    cases.push_back(freed);
  }
  // A broken link of the free-record chain, and one cut short (the chain
  // misses deleted records): the chain is made anew, and reported as the
  // header's pointer to it is. (Deleted: 298 back to 1, n % 7 in 1..4.)
  for (const auto& [name, link] : std::vector<std::pair<const char*, Integer>>{
           {"free-record link to a record in use", 5}, {"free-record chain cut short", 0}}) {
    const Integer to = link;
    DamageCase chain{name, false, [to](E Ed, T) { Ed.SetRecordLink(295, to); },
                     {"Invalid next free record pointer"},
                     {"Invalid next free record pointer" + kFixed},
                     {}};
    chain.WithDeletes = true;
    cases.push_back(chain);
  }
  cases.push_back({"root page linked to itself", false,
                   [](E Ed, T) { Ed.SetPageRight(Ed.RootPage(0), Ed.RootPage(0)); },
                   {kIndexesInvalid},
                   {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"},
                   {}});
  // --- BLOB chains ---
  const auto into = [](Integer N, Integer ID, bool Verify) {
    return Verify ? "Invalid BLOB offset into BLOB file for " + Rec(N, ID)
                  : "Invalid BLOB offset into BLOB file for physical record # " + std::to_string(N) +
                        "(logical record ID of " + std::to_string(ID) + "), error fixed";
  };
  cases.push_back({"BLOB offset out of range", true,
                   [](E Ed, T Test) { Ed.SetRecordInt(3, Test.MemoOffset() + 1, 99999); },
                   {into(3, 3, true)},
                   {into(3, 3, false)},
                   {3}});
  cases.push_back({"BLOB offset 0 in a field that is not null", true,
                   [](E Ed, T Test) { Ed.SetRecordInt(4, Test.MemoOffset() + 1, 0); },
                   {into(4, 4, true)},
                   {into(4, 4, false)},
                   {4}});
  cases.push_back({"two chains share a head block", true,
                   [](E Ed, T Test) {
                     Ed.SetRecordInt(5, Test.MemoOffset() + 1, FirstBlockOf(4));
                     Ed.SetRecordInt(5, Test.MemoOffset() + 5, Ed.BlockSignature(FirstBlockOf(4)));
                   },
                   {"Invalid BLOB offset in BLOB file for " + Rec(5, 5)},
                   {"Invalid BLOB offset in BLOB file for " + Rec(5, 5) + kFixed},
                   {5}});
  cases.push_back({"signature mismatch drops the BLOB", true,
                   [](E Ed, T) { Ed.SetBlockSignature(FirstBlockOf(6), 777777); },
                   {"Invalid BLOB offset in BLOB file for " + Rec(6, 6)},
                   {"Invalid BLOB offset in BLOB file for " + Rec(6, 6) + kFixed},
                   {6}});
  {
    DamageCase fix{"signature mismatch with FixBlobSignatures keeps the BLOB", true,
                   [](E Ed, T) { Ed.SetBlockSignature(FirstBlockOf(6), 777777); },
                   {"Invalid BLOB offset in BLOB file for " + Rec(6, 6)},
                   {"Invalid BLOB offset in BLOB file for " + Rec(6, 6) + kFixed},
                   {}};
    fix.FixBlobSignatures = true;
    cases.push_back(fix);
  }
  cases.push_back({"block length", true, [](E Ed, T) { Ed.SetBlockLength(FirstBlockOf(7), 5); },
                   {"Invalid block size in BLOB file for " + Rec(7, 7)},
                   {"Invalid block size in BLOB file for " + Rec(7, 7) + kFixed},
                   {}});
  cases.push_back({"next pointer out of range", true, [](E Ed, T) { Ed.SetBlockNext(FirstBlockOf(8), 99999); },
                   {"Invalid intra-block pointer in BLOB file for " + Rec(8, 8),
                    "BLOB size mismatch in BLOB file for " + Rec(8, 8)},
                   {"Invalid intra-block pointer in BLOB file for " + Rec(8, 8) + kFixed,
                    "BLOB size mismatch in BLOB file for " + Rec(8, 8) + kFixed},
                   {8}});
  cases.push_back({"chain points back into itself", true,
                   [](E Ed, T) { Ed.SetBlockNext(FirstBlockOf(9) + 1, FirstBlockOf(9)); },
                   {"Recursive intra-block pointer in BLOB file for " + Rec(9, 9),
                    "BLOB size mismatch in BLOB file for " + Rec(9, 9)},
                   {"Recursive intra-block pointer in BLOB file for " + Rec(9, 9) + kFixed,
                    "BLOB size mismatch in BLOB file for " + Rec(9, 9) + kFixed},
                   {9}});
  // A total that disagrees with an intact chain follows the chain: the
  // value is kept whole, byte for byte. (The chain's last block is half
  // full: a total a little above the chain still fits its blocks.)
  for (const auto& [name, change] : std::vector<std::pair<const char*, std::function<Integer(Integer)>>>{
           {"total length below the chain", [](Integer Total) { return Total - 5; }},
           {"total length 0", [](Integer) { return 0; }},
           {"total length negative", [](Integer) { return -1; }},
           {"total length above the chain, within its last block", [](Integer Total) { return Total + 5; }}}) {
    const std::function<Integer(Integer)> damaged = change;
    cases.push_back({name, true,
                     [damaged](E Ed, T) {
                       const Integer total = Ed.BlockTotal(FirstBlockOf(10));
                       Ed.SetBlockTotal(FirstBlockOf(10), damaged(total));
                     },
                     {"BLOB size mismatch in BLOB file for " + Rec(10, 10)},
                     {"BLOB size mismatch in BLOB file for " + Rec(10, 10) + kFixed},
                     {}});
  }
  // A chain whose total reads 0 still owns its blocks: another chain led
  // into them is cut there, and the first chain's blocks stay as they were.
  cases.push_back({"total length 0 keeps the chain's blocks from another chain", true,
                   [](E Ed, T) {
                     Ed.SetBlockTotal(FirstBlockOf(6), 0);
                     Ed.SetBlockNext(FirstBlockOf(7) + 1, FirstBlockOf(6) + 2);
                   },
                   {"BLOB size mismatch in BLOB file for " + Rec(6, 6),
                    "Recursive intra-block pointer in BLOB file for " + Rec(7, 7),
                    "BLOB size mismatch in BLOB file for " + Rec(7, 7)},
                   {"BLOB size mismatch in BLOB file for " + Rec(6, 6) + kFixed,
                    "Recursive intra-block pointer in BLOB file for " + Rec(7, 7) + kFixed,
                    "BLOB size mismatch in BLOB file for " + Rec(7, 7) + kFixed},
                   {7}});
  cases.push_back({"free-block head set", true, [](E Ed, T) { Ed.SetNextFreeBlock(2); },
                   {"Invalid free BLOB block pointer in header"},
                   {"Invalid free BLOB block pointer in header" + kFixed},
                   {}});
  return cases;
}

// The rebuild adds the keys record by record when they do not fit in
// memory: it must find and leave what the rebuild from sorted keys does.
class CursorRepairKeyByKey : public CursorRepairCases {
 public:
  void SetUp() override {
    FMemory = TVDBCursor::IndexBuildMemory;
    TVDBCursor::IndexBuildMemory = 0;
  }
  void TearDown() override {
    TVDBCursor::IndexBuildMemory = FMemory;
    CursorRepairCases::TearDown();
  }

 private:
  Int64 FMemory = 0;
};

TEST_P(CursorRepairCases, VerifyReportsRepairMendsSecondVerifyIsClean) { CheckDamage(Cases().at(GetParam())); }

TEST_P(CursorRepairKeyByKey, VerifyReportsRepairMendsSecondVerifyIsClean) { CheckDamage(Cases().at(GetParam())); }

void CursorRepairTest::CheckDamage(const DamageCase& c) {
  SCOPED_TRACE(c.Name);
  Build(c.WithBlob, kRecords, c.DefinedPrimary);
  if (c.WithDeletes) DeleteThroughCursor(Db);
  const TableFileEditor editor = Editor();
  const std::vector<std::vector<Byte>> soundRecords = [&] {
    std::vector<std::vector<Byte>> records;
    for (Integer n = 1; n <= kRecords; ++n) records.push_back(editor.RecordBytes(n));
    return records;
  }();
  const auto soundBlocks =
      c.WithBlob ? vdbtest::ReadFileBytes(editor.Path(TableFile::Blob)) : std::vector<Byte>{};
  c.Damage(editor, *this);
  const auto damaged = editor.Snapshot();

  const RunResult verify = Run(true, c.FixBlobSignatures);
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(Findings(verify, true), c.VerifyLines);
  EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";

  const RunResult repair = Run(false, c.FixBlobSignatures);
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(Findings(repair, false), c.RepairLines);

  const RunResult second = Run(true);
  if (c.NotFixable) {
    EXPECT_FALSE(second.Result);
  } else {
    EXPECT_TRUE(second.Result);
    EXPECT_EQ(Findings(second, true), Lines{});
  }

  // What the damage did not touch is as it was.
  for (Integer n = 1; n <= kRecords; ++n) {
    if (c.Touched.count(n) != 0) continue;
    const std::vector<Byte> now = editor.RecordBytes(n);
    EXPECT_TRUE(std::equal(now.begin() + RecordIDOffset, now.end(), soundRecords[n - 1].begin() + RecordIDOffset))
        << "record " << n;
    EXPECT_EQ(now[0], soundRecords[n - 1][0]) << "record " << n;
    if (c.WithBlob) {
      for (Integer b = FirstBlockOf(n); b < FirstBlockOf(n) + 3; ++b) {
        const std::vector<Byte> block = editor.BlockBytes(b);
        const std::size_t at = static_cast<std::size_t>(editor.BlockOffset(b));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), soundBlocks.begin() + static_cast<std::ptrdiff_t>(at)))
            << "block " << b << " of record " << n;
      }
    }
  }
  EXPECT_EQ(IndexOrders(false), IndexOrders(true));
  if (c.Check) c.Check(editor, *this);
  if (c.Deleted > 0) {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->OpenCursor();
    EXPECT_EQ(cursor->TotalRecordCount(), kRecords - c.Deleted);
    cursor->CloseCursor(false);
    delete cursor;
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& Info) {
  std::string name = Cases().at(Info.param).Name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The cases whose rebuild deletes records, one that only rebuilds, and those
// whose rebuild follows a corrected key size.
std::vector<std::size_t> KeyByKeyCases() {
  std::vector<std::size_t> chosen;
  const std::vector<DamageCase> cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].Deleted > 0 || cases[i].KeySizeCorrected || std::string(cases[i].Name) == "duplicate record ID")
      chosen.push_back(i);
  }
  return chosen;
}

INSTANTIATE_TEST_SUITE_P(Damages, CursorRepairCases, ::testing::Range<std::size_t>(0, Cases().size()), CaseName);
INSTANTIATE_TEST_SUITE_P(Damages, CursorRepairKeyByKey, ::testing::ValuesIn(KeyByKeyCases()), CaseName);

// The index step reports each index only when the entries of every index
// match the records' keys; a tree found unsound after that still reports
// them. Each damage is undone before the next.
TEST_F(CursorRepairTest, IndexStepReportsEachIndexOnlyWhenEveryIndexsEntriesMatch) {
  namespace text = vdb::cursor::table_findings;
  Build(false);
  const auto sound = Editor().Snapshot();
  const Word qtyOffset = FieldOffset(FQty);
  const auto otherQty = [&](TableFileEditor& Ed) {
    Ed.SetRecordInt(10, qtyOffset + 1, QtyOf(kRecords + 7));
    Ed.RehashRecord(10);
  };
  struct Case {
    const char* Name;
    std::function<void(TableFileEditor& Ed)> Damage;
    std::vector<Word> Percents;
  };
  const std::vector<Case> cases{
      {"an entry's key differs", otherQty, {100}},
      {"the last index's root has a left link",
       [](TableFileEditor& Ed) { Ed.SetPageLeft(Ed.RootPage(2), Ed.RootPage(1)); },
       {50, 100}},
      {"the first index's root has a left link and a later entry's key differs",
       [&](TableFileEditor& Ed) {
         Ed.SetPageLeft(Ed.RootPage(0), Ed.RootPage(1));
         otherQty(Ed);
       },
       {100}},
  };
  for (const Case& c : cases) {
    for (bool verifyOnly : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (verifyOnly ? ", verify" : ", repair"));
      TableFileEditor editor = Editor();
      c.Damage(editor);
      const RunResult run = Run(verifyOnly);
      EXPECT_FALSE(run.Result);
      const Lines found = Findings(run, verifyOnly);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front().rfind(kIndexesInvalid, 0), 0u) << found.front();
      std::vector<Word> percents;
      for (const auto& [step, percent] : run.Progress) {
        if (step == text::IndexDataStep(verifyOnly)) percents.push_back(percent);
      }
      EXPECT_EQ(percents, c.Percents);
      for (const auto& [path, bytes] : sound) vdbtest::WriteFileBytes(path, bytes);
    }
  }
}

// --- Rebuild failures --------------------------------------------------------------------------

// A tree that cannot be written (a failure at the fourth page allocation):
// the repair ends with the error and every file is as it was before it. Both ways of rebuilding: from sorted
// keys, and key by key. Repairs run both ways of rebuilding: from sorted keys (false) and key by key (true,
// no memory for collected keys), the memory setting restored.
class CursorRepairBothRebuilds : public CursorRepairTest, public ::testing::WithParamInterface<bool> {
 public:
  void TearDown() override {
    TVDBCursor::IndexBuildMemory = FMemory;
    CursorRepairTest::TearDown();
  }

 private:
  Int64 FMemory = TVDBCursor::IndexBuildMemory;
};

class CursorRepairRebuildFailure : public CursorRepairBothRebuilds {};

TEST_P(CursorRepairRebuildFailure, KeepsTheRecordsAndTheNextRepairRebuilds) {
  Build(false);
  const TableFileEditor editor = Editor();
  std::vector<std::vector<Byte>> records;
  for (Integer n = 1; n <= kRecords; ++n) records.push_back(editor.RecordBytes(n));
  const auto before = editor.Snapshot();
  if (GetParam()) TVDBCursor::IndexBuildMemory = 0;
  int allocations = 0;
  TVDBCursor::AllocatePageHook = [&] {
    if (++allocations == 4) throw std::runtime_error("disk full");
  };
  RunResult run;
  TVDBCursor* cursor = Exclusive();
  cursor->SetOnLog([&](const AnsiString& Line) { run.Log.push_back(Line); });
  EXPECT_THROW(cursor->RepairTable(false, false, true, true, true, false), std::runtime_error);
  EXPECT_FALSE(cursor->IsOpen());
  delete cursor;
  TVDBCursor::AllocatePageHook = nullptr;
  ASSERT_EQ(run.Log.size(), 2u);
  EXPECT_EQ(run.Log[1].rfind("Unexpected error 'disk full' during rebuild of index keys for physical record # ", 0), 0u)
      << run.Log[1];
  for (Integer n = 1; n <= kRecords; ++n) EXPECT_EQ(editor.RecordBytes(n), records[n - 1]) << "record " << n;
  EXPECT_EQ(editor.Snapshot(), before) << "a repair that raised changed a file";
  EXPECT_TRUE(Run(true).Result);
  EXPECT_TRUE(Run(false, false, true).Result);
  EXPECT_TRUE(Run(true).Result);
  EXPECT_EQ(IndexOrders(false), IndexOrders(true));
}

INSTANTIATE_TEST_SUITE_P(Rebuilds, CursorRepairRebuildFailure, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "KeyByKey" : "SortedKeys");
                         });

// A record that the index rebuild deletes because a record kept before it
// holds its unique key is data lost: the handler hears of each (the key
// violation, with the index's name). A handler that lets the repair go on
// has both duplicates deleted; one that stops asking is not asked again and
// both go; one that stops the repair has it say so and finds every file as
// it was. Both ways of rebuilding: from sorted keys, and key by key.
class CursorRepairDuplicateKeyLost : public CursorRepairBothRebuilds {};

TEST_P(CursorRepairDuplicateKeyLost, GoesToTheDataLostHandlerWhichMayStopTheRepair) {
  constexpr Integer records = 30;
  Build(false, records);
  if (GetParam()) TVDBCursor::IndexBuildMemory = 0;
  const TableFileEditor editor = Editor();
  const Word qty = FieldOffset(FQty);
  // Records 10 and 20 take the keys of records 9 and 19.
  for (const Integer n : {10, 20}) {
    editor.SetRecordInt(n, qty + 1u, QtyOf(n - 1));
    editor.RehashRecord(n);
  }
  const auto damaged = editor.Snapshot();
  const std::string deleted10 =
      "Error rebuilding index keys for " + Rec(10, 10) + ", error fixed but physical record deleted";
  const std::string deleted20 =
      "Error rebuilding index keys for " + Rec(20, 20) + ", error fixed but physical record deleted";
  struct Case {
    const char* Name;
    std::function<void(bool& Continue, bool& StopAsking)> Answer;
    std::size_t Asked;
    bool Stopped;
  };
  const std::vector<Case> cases{
      {"goes on", [](bool&, bool&) {}, 2, false},
      {"stops asking", [](bool&, bool& StopAsking) { StopAsking = true; }, 1, false},
      {"stops the repair", [](bool& Continue, bool&) { Continue = false; }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [path, bytes] : damaged) vdbtest::WriteFileBytes(path, bytes);
    Losses heard;
    const RunResult repair = RepairHearingLosses(heard, c.Answer);
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(heard, (Losses(c.Asked, {Byte{1}, "ByQty"})));
    const Lines found = Findings(repair, false);
    if (c.Stopped) {
      EXPECT_EQ(found, (Lines{kIndexesInvalid + ", starting to fix indexes", deleted10,
                              "Repair stopped where data would be lost, every file left as it was"}));
      EXPECT_EQ(editor.Snapshot(), damaged) << "a stopped repair wrote";
      continue;
    }
    EXPECT_EQ(found, (Lines{kIndexesInvalid + ", starting to fix indexes", deleted10, deleted20,
                            "Invalid indexes fixed", "Invalid total record count of 30" + kFixed}));
    EXPECT_EQ(editor.RecordStatus(10), 1);
    EXPECT_EQ(editor.RecordStatus(20), 1);
    EXPECT_TRUE(Run(true).Result);
  }
}

INSTANTIATE_TEST_SUITE_P(Rebuilds, CursorRepairDuplicateKeyLost, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "KeyByKey" : "SortedKeys");
                         });

// An unexpected error while one record is checked is logged for that
// record, and the pass goes on with the next one (here record 7's damaged
// checksum is still found); the verification writes nothing.
TEST_F(CursorRepairTest, UnexpectedErrorInTheRecordChecksIsLoggedAndThePassGoesOn) {
  Build(false);
  const TableFileEditor editor = Editor();
  editor.FlipByte(TableFile::Data, editor.RecordOffset(7) + RecordHashOffset + 3);
  const auto damaged = editor.Snapshot();
  TVDBCursor::RepairRecordHook = [](Integer RecordNumber) {
    if (RecordNumber == 5) throw std::runtime_error("read fault");
  };
  namespace text = vdb::cursor::table_findings;
  for (bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly ? "verify" : "repair");
    const RunResult run = Run(verifyOnly);
    EXPECT_FALSE(run.Result);
    const std::string checksum = "Checksum for " + Rec(7, 7) + " is invalid and the data is most likely corrupted";
    EXPECT_EQ(Findings(run, verifyOnly),
              (Lines{text::UnexpectedRecordError(verifyOnly, "read fault", 5, 5),
                     verifyOnly ? checksum : checksum + kFixed}));
    if (verifyOnly) {
      EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";
    }
  }
  EXPECT_EQ(Findings(Run(true), true).front(),
            "Unexpected error 'read fault' during verification for " + Rec(5, 5) + ", continuing with verification");
  TVDBCursor::RepairRecordHook = nullptr;
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(CursorRepairTest, RecoverDeletedRecordsMakesThemActiveAgain) {
  Build(false, 20);
  const TableFileEditor editor = Editor();
  {
    TVDBCursor* cursor = Exclusive();
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    vdbtest::FreeTestRecord(*cursor->TableManager(), 4);
    vdbtest::FreeTestRecord(*cursor->TableManager(), 9);
    cursor->FlushBuffers(true, false, true, true, false);
    cursor->CloseCursor(false);
    delete cursor;
  }
  const RunResult run = Run(false, false, false, true);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Findings(run, false), Lines{"Record count adjusted to reflect undeleted records"});
  EXPECT_EQ(editor.RecordStatus(4), 0);
  EXPECT_EQ(editor.RecordStatus(9), 0);
  EXPECT_EQ(editor.DataHeaderInt(data_header_offsets::RecordCount), 20);
  EXPECT_TRUE(Run(true).Result);
  EXPECT_EQ(IndexOrders(false), IndexOrders(true));
}

TEST_F(CursorRepairTest, RepairMakesTheFreeRecordChainAnew) {
  Build(false, 20);
  const TableFileEditor editor = Editor();
  {
    TVDBCursor* cursor = Exclusive();
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    for (Integer n : {3, 7, 12}) vdbtest::FreeTestRecord(*cursor->TableManager(), n);
    cursor->FlushBuffers(true, false, true, true, false);
    cursor->CloseCursor(false);
    delete cursor;
  }
  // A chain that runs in a circle: 12 -> 7 -> 3 -> 12.
  editor.SetRecordLink(3, 12);
  const auto damaged = editor.Snapshot();
  const RunResult verify = Run(true);
  EXPECT_FALSE(verify.Result);
  // (The records were freed with their keys left in the indexes.)
  EXPECT_EQ(Findings(verify, true).front(), "Invalid next free record pointer");
  EXPECT_EQ(editor.Snapshot(), damaged);
  const RunResult repair = Run(false);
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(Findings(repair, false).front(), "Invalid next free record pointer, error fixed");
  EXPECT_TRUE(Run(true).Result);
  // The chain holds each deleted record once and ends.
  std::set<Integer> chain;
  for (Integer n = editor.DataHeaderInt(data_header_offsets::NextFreeRecord); n != 0;
       n = editor.RecordInt(n, RecordNumberOffset)) {
    ASSERT_TRUE(chain.insert(n).second) << "cycle at " << n;
  }
  EXPECT_EQ(chain, (std::set<Integer>{3, 7, 12}));
}

// --- Damaged definitions ------------------------------------------------------------------------

TEST_F(CursorRepairTest, DamagedDefinitionsAreNeverTrusted) {
  struct Case {
    const char* Name;
    std::function<void(const TableFileEditor&)> Damage;
    Lines VerifyLines;
    Lines RepairLines;
  };
  // A verification cannot place the records while the layout (the field
  // count, the record length, a field's offset or size) is in doubt: it ends
  // after the headers. A stored DataSize is recomputed from the field's type
  // when the table is read: it is no finding, and nothing reads by it.
  const std::vector<Case> cases{
      {"field count 5000", [](const TableFileEditor& E) { E.SetDataHeaderWord(data_header_offsets::FieldCount, 5000); },
       {"Invalid field count in table header"},
       {"Invalid field count in table header, error fixed"}},
      {"offset past the record", [](const TableFileEditor& E) { E.SetFieldWord(2, field_definition_offsets::Offset, 60000); },
       {"Invalid field offset for field Name in table header"},
       {"Invalid field offset for field Name in table header, error fixed"}},
      {"record length 8 bytes short",
       [](const TableFileEditor& E) {
         E.SetDataHeaderWord(data_header_offsets::RecordLength, static_cast<Word>(E.RecordLength() - 8));
       },
       {"Invalid physical record length in table header"},
       {"Invalid physical record length in table header, error fixed"}},
      {"data size 60000", [](const TableFileEditor& E) { E.SetFieldWord(2, field_definition_offsets::DataSize, 60000); },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    vdbtest::CursorDatabase db;
    WriteThroughCursor(db, 30);
    const TableFileEditor editor(db.Folder(), kTable);
    c.Damage(editor);
    const auto damaged = editor.Snapshot();
    const auto run = [&](bool VerifyOnly) {
      RunResult result;
      TVDBCursor* cursor = db.NewCursor(kTable);
      cursor->SetExclusive(true);
      cursor->SetOnLog([&](const AnsiString& Line) { result.Log.push_back(Line); });
      result.Result = cursor->RepairTable(VerifyOnly, false, true, true, false, false);
      delete cursor;
      return result;
    };
    const RunResult verify = run(true);
    EXPECT_EQ(verify.Result, c.VerifyLines.empty());
    EXPECT_EQ(Findings(verify, true), c.VerifyLines);
    EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";
    const RunResult repair = run(false);
    EXPECT_EQ(repair.Result, c.RepairLines.empty());
    EXPECT_EQ(Findings(repair, false), c.RepairLines);
    const bool notFixable = std::any_of(repair.Log.begin(), repair.Log.end(), [](const std::string& L) {
      return L.find(", error cannot be fixed") != std::string::npos;
    });
    if (notFixable) {
      EXPECT_EQ(editor.Snapshot(), damaged) << "a repair that cannot fix wrote";
    } else {
      const RunResult second = run(true);
      EXPECT_TRUE(second.Result) << (second.Log.size() > 1 ? second.Log[1] : "");
    }
  }
}

// --- The full-text index ------------------------------------------------------------------------

// A table whose Title is text-indexed, written through the cursor.
void WriteTextTable(vdbtest::CursorDatabase& Database, Integer Count) {
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions({
      {.Name = "Code", .DataType = dtInteger},
      {.Name = "Title", .DataType = dtString, .Length = 60},
  });
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[1].IndexName = "ByCode";
  indexes[1].KeyFields[0] = 1;
  indexes[TextIndexPos].KeyFields[0] = 2;
  TVDBCursor* cursor = Database.NewCursor(kTable);
  cursor->SetExclusive(true);
  cursor->CreateTable(0, 1, 0, false, "", "Notes", 4096, 512, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                      static_cast<Word>(fields.size()), fields, 1, indexes, true);
  cursor->SetSourceTable(true);
  for (Integer i = 1; i <= Count; ++i) {
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    cursor->InitRecord(buffer.data());
    const std::string title = "alpha beta word" + std::to_string(i);
    cursor->PutField(1, buffer.data(), &i);
    cursor->PutField(2, buffer.data(), title.c_str());
    cursor->AppendRecord(buffer.data());
  }
  cursor->CloseCursor(false);
  delete cursor;
}

TEST_F(CursorRepairTest, TextIndexWordsAndParametersAreCheckedAndRebuilt) {
  const std::string paramsInvalid = "Invalid or corrupt text indexing parameters in index";
  struct Case {
    const char* Name;
    std::function<void(const TableFileEditor&)> Damage;
    Lines VerifyLines;
    Lines RepairLines;
  };
  const std::vector<Case> cases{
      {"sound", [](const TableFileEditor&) {}, {}, {}},
      {"a title whose words are not in the index",
       [](const TableFileEditor& E) {
         const Word offset = E.FieldWord(2, field_definition_offsets::Offset);
         E.SetRecordBytes(7, offset + 1u, "gamma", 5);
         E.RehashRecord(7);
       },
       {kIndexesInvalid},
       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
      {"a title that lost words the index still holds",
       [](const TableFileEditor& E) {
         const Word offset = E.FieldWord(2, field_definition_offsets::Offset);
         E.SetRecordBytes(7, offset + 1u, "alpha", 6);
         E.RehashRecord(7);
       },
       {kIndexesInvalid},
       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
      {"a text index page linked to a page beside it that is not there",
       [](const TableFileEditor& E) { E.SetPageRight(E.RootPage(TextIndexPos), E.RootPage(0)); },
       {kIndexesInvalid},
       {kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
      {"parameter chain on a page that is no data page",
       [](const TableFileEditor& E) {
         E.WriteInt(TableFile::Index,
                    static_cast<Int64>(index_header_offsets::DataRootPages) + 4 * Int64{TextIndexPos}, E.RootPage(0));
       },
       {paramsInvalid, kIndexesInvalid},
       {paramsInvalid + kFixed, kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    vdbtest::CursorDatabase db;
    WriteTextTable(db, 40);
    const TableFileEditor editor(db.Folder(), kTable);
    c.Damage(editor);
    const auto damaged = editor.Snapshot();
    const auto run = [&](bool VerifyOnly) {
      RunResult result;
      TVDBCursor* cursor = db.NewCursor(kTable);
      cursor->SetExclusive(true);
      cursor->SetOnLog([&](const AnsiString& Line) { result.Log.push_back(Line); });
      result.Result = cursor->RepairTable(VerifyOnly, false, true, true, false, false);
      delete cursor;
      return result;
    };
    const RunResult verify = run(true);
    EXPECT_EQ(verify.Result, c.VerifyLines.empty());
    EXPECT_EQ(Findings(verify, true), c.VerifyLines);
    EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";
    const RunResult repair = run(false);
    EXPECT_EQ(repair.Result, c.RepairLines.empty());
    EXPECT_EQ(Findings(repair, false), c.RepairLines);
    const RunResult second = run(true);
    EXPECT_TRUE(second.Result);
    EXPECT_EQ(Findings(second, true), Lines{});
  }
}

// --- Undeleting -----------------------------------------------------------------------------------

// With deleted records to be recovered, the record count is reported as
// the undeleted records' whatever else made it differ.
TEST_F(CursorRepairTest, RecoveringReportsAnyCountDifferenceAsTheUndeletedRecords) {
  Build(false, 20);
  const TableFileEditor editor = Editor();
  editor.SetDataHeaderInt(data_header_offsets::RecordCount, 25);
  const RunResult run = Run(false, false, false, true);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Findings(run, false), Lines{"Record count adjusted to reflect undeleted records"});
  EXPECT_EQ(editor.DataHeaderInt(data_header_offsets::RecordCount), 20);
  EXPECT_TRUE(Run(true).Result);
}

// --- Large tables -------------------------------------------------------------------------------

// The record pass keeps one key sum an index and nothing by record: a
// table with the most indexes a table may have, of any record count, stays
// on the sums under the default budget; only a budget below the sums looks
// the keys up.
TEST(CursorRepairBudgetTest, TheKeySumsTakeEightBytesAnIndex) {
  const vdbtest::ScopedValue budget(TVDBCursor::RepairKeyMemory);
  const Int64 saved = budget.Saved();
  struct Case {
    std::size_t Indexes;
    Int64 Budget;
    bool LookedUp;
  };
  for (const Case& c : {Case{4, saved, false}, Case{std::size_t{MaxSecondaryIndexCount} + 1, saved, false},
                        Case{4, 32, false}, Case{4, 31, true}, Case{1, 0, true}}) {
    TVDBCursor::RepairKeyMemory = c.Budget;
    EXPECT_EQ(TVDBCursor::RepairLooksUpKeys(c.Indexes), c.LookedUp) << c.Indexes << " " << c.Budget;
  }
}

// A verification whose memory budget is too small for the records' key
// sums looks each record's keys up in the indexes instead: on a sound
// table and on a damaged one it finds what one without a budget finds, and
// a repair under the small budget leaves the table sound.
TEST(CursorRepairBudgetTest, TooSmallABudgetForTheKeyHashesFindsTheSame) {
  constexpr Integer kMany = 50000;
  const auto fill = [](TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
    const Integer qty = static_cast<Integer>((Int64{Number} * 2654435761LL) % 1000003);
    const std::string name = "Item " + std::to_string((Int64{Number} * 40503) % 999983);
    Cursor.PutField(1, Buffer, &qty);
    Cursor.PutField(2, Buffer, name.c_str());
    Cursor.PutField(3, Buffer, &Number);
    TVDBCursor::PutRecordHash(Cursor.CalcRecordHash(Buffer), Buffer);
  };
  vdbtest::IndexedTestTable table(
      {{.Name = "Qty", .DataType = dtInteger}, {.Name = "Name", .DataType = dtString, .Length = 24},
       {.Name = "Code", .DataType = dtInteger}},
      {{"ByQty", {1}}, {"ByName", {2}}, {"ByCode", {3}, true}}, kMany, fill);
  table.Cursor().CloseCursor(false);
  const vdbtest::ScopedValue budget(TVDBCursor::RepairKeyMemory);
  const auto run = [&](Int64 Budget, bool VerifyOnly) {
    TVDBCursor::RepairKeyMemory = Budget;
    RunResult result;
    auto* cursor = new TVDBCursor(&table.Database());
    cursor->SetTableName("Indexed");
    cursor->SetExclusive(true);
    cursor->SetOnLog([&](const AnsiString& Line) { result.Log.push_back(Line); });
    result.Result = cursor->RepairTable(VerifyOnly, false, true, true, false, false);
    delete cursor;
    if (result.Log.size() >= 2) result.Log = Lines(result.Log.begin() + 1, result.Log.end() - 1);
    return result;
  };
  // Below the sums of the table's four index slots.
  constexpr Int64 kSmall = 16;
  for (const Int64 budget : {Int64{1} << 40, kSmall}) {
    const RunResult sound = run(budget, true);
    EXPECT_TRUE(sound.Result) << budget;
    EXPECT_EQ(sound.Log, Lines{}) << budget;
  }
  // A key changed under its own hash, a record turned deleted with its
  // keys left, and a damaged checksum.
  const TableFileEditor editor(table.Folder(), "Indexed");
  editor.SetRecordInt(100, 25 + 1, 7);
  editor.RehashRecord(100);
  editor.SetRecordStatus(2000, 1);
  editor.FlipByte(TableFile::Data, editor.RecordOffset(3000) + RecordHashOffset);
  const RunResult unlimited = run(Int64{1} << 40, true);
  const RunResult small = run(kSmall, true);
  EXPECT_FALSE(small.Result);
  EXPECT_EQ(small.Log, unlimited.Log);
  EXPECT_NE(std::find(small.Log.begin(), small.Log.end(), kIndexesInvalid), small.Log.end());
  EXPECT_FALSE(run(kSmall, false).Result);
  for (const Int64 budget : {kSmall, Int64{1} << 40}) {
    const RunResult after = run(budget, true);
    EXPECT_TRUE(after.Result) << budget;
    EXPECT_EQ(after.Log, Lines{}) << budget;
  }
}

// --- Lost and cut files ---------------------------------------------------------------------------

// The name of a table file without its folder.
std::string FileNameOf(const std::string& Path) { return Path.substr(Path.find_last_of('/') + 1); }

// What a record holds outside its BLOB fields: its status, its ID and the
// fields before the memo.
std::vector<Byte> NonBlobBytes(const TableFileEditor& Editor, Integer RecNo, Word MemoOffset) {
  const std::vector<Byte> record = Editor.RecordBytes(RecNo);
  std::vector<Byte> kept(record.begin() + RecordHashOffset + 16, record.begin() + MemoOffset);
  kept.insert(kept.begin(), record.begin(), record.begin() + RecordHashOffset);
  return kept;
}

// A repair of a table whose BLOB file is missing, or cut inside its header,
// completes: the file is reported by name, made anew and empty, each record
// whose BLOB value pointed into it is reported and loses that value (the
// data-lost handler hears of each), every other value stays, and the table
// then verifies clean and opens. The verification before writes nothing.
class CursorRepairLostBlobFile : public CursorRepairTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CursorRepairLostBlobFile, IsReportedByNameAndMadeAnewKeepingEveryOtherValue) {
  constexpr Integer records = 12;
  struct Case {
    const char* Name;
    std::function<void(const std::string& Path)> Damage;
    std::string Finding;
  };
  const Case c = GetParam() ? Case{"missing", [](const std::string& Path) { std::remove(Path.c_str()); }, " is missing"}
                            : Case{"cut inside its header",
                                   [](const std::string& Path) {
                                     std::vector<Byte> bytes = vdbtest::ReadFileBytes(Path);
                                     bytes.resize(100);
                                     vdbtest::WriteFileBytes(Path, bytes);
                                   },
                                   " is too short to hold its header"};
  {
    Build(true, records);
    const TableFileEditor editor = Editor();
    const Word memo = MemoOffset();
    std::vector<std::vector<Byte>> kept;
    for (Integer n = 1; n <= records; ++n) kept.push_back(NonBlobBytes(editor, n, memo));
    const std::string blobPath = editor.Path(TableFile::Blob);
    c.Damage(blobPath);
    const auto damaged = editor.Snapshot();
    const std::string finding = "BLOB file " + FileNameOf(blobPath) + c.Finding;
    Lines verifyLines{finding};
    Lines repairLines{finding + kFixed};
    for (Integer n = 1; n <= records; ++n) {
      verifyLines.push_back("Invalid BLOB offset into BLOB file for " + Rec(n, n));
      repairLines.push_back("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n) +
                            "(logical record ID of " + std::to_string(n) + "), error fixed");
    }
    const RunResult verify = Run(true);
    EXPECT_FALSE(verify.Result);
    EXPECT_EQ(Findings(verify, true), verifyLines);
    EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";

    std::vector<std::pair<Byte, std::string>> lost;
    RunResult repair;
    {
      TVDBCursor* cursor = Exclusive();
      cursor->SetOnLog([&](const AnsiString& Line) { repair.Log.push_back(Line); });
      cursor->SetOnDataLost([&](Byte Cause, const AnsiString& Context, bool&, bool&) { lost.emplace_back(Cause, Context); });
      repair.Result = cursor->RepairTable(false, false, true, true, false, false);
      delete cursor;
    }
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(Findings(repair, false), repairLines);
    EXPECT_EQ(lost, (std::vector<std::pair<Byte, std::string>>(records, {Byte{5}, "Memo"})));
    EXPECT_TRUE(Run(true).Result);
    for (Integer n = 1; n <= records; ++n) EXPECT_EQ(NonBlobBytes(editor, n, memo), kept[n - 1]) << "record " << n;
    EXPECT_EQ(vdbtest::ReadFileBytes(blobPath).size(), 512u);
    TVDBCursor* cursor = Db.NewCursor(kTable);
    EXPECT_NO_THROW(cursor->OpenCursor());
    EXPECT_EQ(cursor->TotalRecordCount(), records);
    cursor->CloseCursor(false);
    delete cursor;
  }
}

INSTANTIATE_TEST_SUITE_P(BlobFiles, CursorRepairLostBlobFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Missing" : "CutInsideItsHeader");
                         });

// A table whose memo is text-indexed loses its BLOB file: the verification
// names the file, each record that held a memo, and the indexes; the repair
// completes (the memos emptied, the indexes rebuilt from what the records
// hold now), every other value stays, and the table verifies clean.
TEST_F(CursorRepairTest, MissingBlobFileUnderATextIndexedMemoIsRepaired) {
  constexpr Integer records = 30;
  constexpr Word FCode = 1;
  constexpr Word FNotes = 2;
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions({
      {.Name = "Code", .DataType = dtInteger},
      {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
  });
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[1].IndexName = "ByCode";
  indexes[1].KeyFields[0] = FCode;
  indexes[1].KeyUnique = true;
  indexes[TextIndexPos].KeyFields[0] = FNotes;
  {
    TVDBCursor* cursor = Exclusive();
    cursor->CreateTable(0, 1, 0, false, "", "Notes", 4096, 512, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                        static_cast<Word>(fields.size()), fields, 1, indexes, true);
    cursor->SetSourceTable(true);
    for (Integer i = 1; i <= records; ++i) {
      std::vector<Byte> buffer(cursor->RecordSize(), 0);
      cursor->InitRecord(buffer.data());
      const Integer code = i * 3;
      cursor->PutField(FCode, buffer.data(), &code);
      const std::string text = "memo words of record " + std::to_string(i);
      Integer size = 0;
      cursor->OpenBlob(FNotes, buffer.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
      cursor->PutBlob(FNotes, buffer.data(), 0, text.data(), static_cast<Integer>(text.size()), false);
      cursor->AppendRecord(buffer.data(), true);
      while (cursor->ValidBlobHandle(FNotes, buffer.data(), false)) cursor->FreeBlob(FNotes, buffer.data(), false, false);
    }
    cursor->CloseCursor(false);
    delete cursor;
  }
  ASSERT_TRUE(Run(true).Result);
  const TableFileEditor editor = Editor();
  const Word codeOffset = editor.FieldWord(FCode, field_definition_offsets::Offset);
  const std::string blobPath = editor.Path(TableFile::Blob);
  std::remove(blobPath.c_str());
  const auto damaged = editor.Snapshot();

  const RunResult verify = Run(true);
  EXPECT_FALSE(verify.Result);
  const Lines verifyLines = Findings(verify, true);
  ASSERT_EQ(verifyLines.size(), static_cast<std::size_t>(records) + 2);
  EXPECT_EQ(verifyLines.front(), "BLOB file " + FileNameOf(blobPath) + " is missing");
  EXPECT_EQ(verifyLines[1], "Invalid BLOB offset into BLOB file for " + Rec(1, 1));
  EXPECT_EQ(verifyLines.back(), kIndexesInvalid);
  EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";

  const RunResult repair = Run(false);
  EXPECT_FALSE(repair.Result);
  const Lines repairLines = Findings(repair, false);
  ASSERT_GE(repairLines.size(), 3u);
  EXPECT_EQ(repairLines.front(), "BLOB file " + FileNameOf(blobPath) + " is missing" + kFixed);
  EXPECT_EQ(repairLines[repairLines.size() - 2], kIndexesInvalid + ", starting to fix indexes");
  EXPECT_EQ(repairLines.back(), "Invalid indexes fixed");
  EXPECT_TRUE(Run(true).Result);
  for (Integer n = 1; n <= records; ++n) {
    EXPECT_EQ(editor.RecordInt(n, codeOffset + 1u), n * 3) << "record " << n;
    EXPECT_EQ(editor.RecordStatus(n), 0) << "record " << n;
  }
  EXPECT_EQ(IndexOrders(false), IndexOrders(true));
}

// A data-lost handler that stops the repair of a table whose BLOB file is
// missing, cut inside its header, or cut inside a chain (record 10's value
// runs on into the lost blocks, records 11 and 12 start in them): the
// repair says so and ends, and no file is written or made.
TEST_F(CursorRepairTest, StoppedAtALostBlobValueTheRepairWritesNothing) {
  Build(true, 12);
  const TableFileEditor editor = Editor();
  const std::string blobPath = editor.Path(TableFile::Blob);
  const std::vector<Byte> sound = vdbtest::ReadFileBytes(blobPath);
  const std::size_t blockSize = static_cast<std::size_t>(editor.BlobBlockSize());
  struct Case {
    const char* Name;
    // The bytes the file keeps; none: it is missing.
    std::optional<std::size_t> Kept;
  };
  const std::vector<Case> cases{
      {"missing", std::nullopt},
      {"cut inside its header", 100},
      {"cut inside a chain", 512 + static_cast<std::size_t>(FirstBlockOf(10)) * blockSize + blockSize / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Kept) {
      std::remove(blobPath.c_str());
    } else {
      vdbtest::WriteFileBytes(blobPath, std::vector<Byte>(sound.begin(), sound.begin() + *c.Kept));
    }
    const auto damaged = editor.Snapshot();
    Losses heard;
    const RunResult repair =
        RepairHearingLosses(heard, [&](bool& Continue, bool&) { Continue = heard.size() < 3; });
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(heard, (Losses(3, {Byte{5}, "Memo"})));
    const Lines found = Findings(repair, false);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), "Repair stopped where data would be lost, every file left as it was");
    EXPECT_EQ(editor.Snapshot(), damaged) << "a stopped repair wrote";
  }
}

// A repair that raises in the middle of the index rebuild, after the record
// pass mended a record and the indexes were emptied, leaves all three files
// byte for byte as they were, and the line before the raise does not say
// that the repair goes on.
TEST_F(CursorRepairTest, RepairThatRaisesLeavesEveryFileAsItWas) {
  Build(true, 40);
  const TableFileEditor editor = Editor();
  editor.SetRecordID(5, 3);
  editor.FlipByte(TableFile::Data, editor.RecordOffset(7) + RecordHashOffset + 3);
  editor.SetBlockNext(FirstBlockOf(9), 99999);
  editor.WriteByte(TableFile::Data, editor.FieldDefinitionOffset(FQty) + field_definition_offsets::Decimals, 2);
  const auto damaged = editor.Snapshot();
  int allocations = 0;
  TVDBCursor::AllocatePageHook = [&] {
    if (++allocations == 2) throw std::runtime_error("disk full");
  };
  Lines log;
  TVDBCursor* cursor = Exclusive();
  cursor->SetOnLog([&](const AnsiString& Line) { log.push_back(Line); });
  EXPECT_THROW(cursor->RepairTable(false, false, true, true, false, false), std::runtime_error);
  EXPECT_FALSE(cursor->IsOpen());
  delete cursor;
  TVDBCursor::AllocatePageHook = nullptr;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().find("continuing"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("'disk full'"), std::string::npos) << log.back();
  EXPECT_EQ(editor.Snapshot(), damaged) << "a repair that raised changed a file";
  // The next repair, without the fault, mends the table.
  EXPECT_FALSE(Run(false).Result);
  EXPECT_TRUE(Run(true).Result);
}

// A missing index file: the repair makes it anew with only the automatic
// primary index and says that the other definitions are lost and the
// indexes rebuilt, and no more (the new file's page count is its own, not
// a finding); its result is false, and the table then verifies clean with
// that one index.
TEST_F(CursorRepairTest, MissingIndexFileReportsTheDefinitionsLost) {
  Build(false, 30);
  const TableFileEditor editor = Editor();
  std::remove(editor.Path(TableFile::Index).c_str());
  const RunResult repair = Run(false);
  EXPECT_FALSE(repair.Result);
  const Lines found = Findings(repair, false);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(
      found,
      (Lines{"Index definitions lost, table has only its automatic primary index, error cannot be fixed",
             kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}));
  EXPECT_TRUE(Run(true).Result);
  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->TableManager()->IndexCount(), 0);
  EXPECT_EQ(cursor->TotalRecordCount(), 30);
  cursor->CloseCursor(false);
  delete cursor;
}

// An index file the repair open cannot take (a foreign signature over a
// header whose page count runs past the file) but whose definition slots
// still read soundly gives them to the index file made in its place: the
// repair says so and that the indexes were rebuilt, and no more (nothing
// is lost, and the new file's page count is no finding); the table then
// verifies clean.
TEST_F(CursorRepairTest, ReplacedIndexFileKeepsDefinitionsThatStillReadSoundly) {
  Build(false, 30);
  const TableFileEditor editor = Editor();
  editor.FlipByte(TableFile::Index, index_header_offsets::FileSignature + 2);
  editor.WriteInt(TableFile::Index, index_header_offsets::NextEndingPage, 99999);
  const RunResult repair = Run(false);
  EXPECT_FALSE(repair.Result);
  const Lines found = Findings(repair, false);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found, (Lines{"Invalid index file, error fixed and index file rebuilt",
                          kIndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}));
  EXPECT_TRUE(Run(true).Result);
  TVDBCursor* cursor = Db.NewCursor(kTable);
  cursor->OpenCursor();
  ASSERT_EQ(cursor->TableManager()->IndexCount(), 2);
  EXPECT_EQ(cursor->TableManager()->GetIndexDefinition(1)->IndexName, "ByQty");
  EXPECT_TRUE(cursor->TableManager()->GetIndexDefinition(1)->KeyUnique);
  EXPECT_EQ(cursor->TableManager()->GetIndexDefinition(2)->IndexName, "ByName");
  cursor->CloseCursor(false);
  delete cursor;
  EXPECT_EQ(IndexOrders(false), IndexOrders(true));
}

// A BLOB file that lost its tail (the header intact), inside a block or on
// a block boundary: the partial block is cut and the count follows the
// file. A value whose bytes ran on into the lost blocks is reported by its
// record's line and emptied, as one whose first block was lost, and the
// data-lost handler hears of it; a value that lost only spare blocks past
// its end is kept, its chain cut there. Every other value is kept block for
// block, and the table then verifies clean.
TEST_F(CursorRepairTest, CutBlobFileEmptiesTheValuesThatRanIntoTheLostBlocks) {
  constexpr Integer records = 12;
  Build(true, records);
  const TableFileEditor editor = Editor();
  const std::string blobPath = editor.Path(TableFile::Blob);
  const std::size_t blockSize = static_cast<std::size_t>(editor.BlobBlockSize());
  const Word memo = MemoOffset();
  const auto sound = editor.Snapshot();
  // Record 12's chain is blocks 34 to 36, two full blocks and a half.
  const Integer head = FirstBlockOf(records);
  const std::string notAligned = "BLOB blocks not aligned on even block size boundaries";
  const std::string count = "Physical BLOB block count not correct";
  const std::string offset = "Invalid BLOB offset into BLOB file for " + Rec(12, 12);
  const std::string offsetFixed =
      "Invalid BLOB offset into BLOB file for physical record # 12(logical record ID of 12), error fixed";
  const std::string pointer = "Invalid intra-block pointer in BLOB file for " + Rec(12, 12);
  struct Case {
    const char* Name;
    // The blocks the file keeps whole, and the bytes of the next one.
    std::size_t Blocks;
    std::size_t Partial;
    // Record 12's value ends with its second block: the third is spare.
    bool SpareThird;
    Lines VerifyLines;
    Lines RepairLines;
    bool Emptied;
  };
  const std::vector<Case> cases{
      {"inside the value's second block",
       34,
       blockSize / 2,
       false,
       {notAligned, count, offset},
       {notAligned + kFixed, count + kFixed, offsetFixed},
       true},
      {"after the value's first block", 34, 0, false, {count, offset}, {count + kFixed, offsetFixed}, true},
      {"inside a spare block past the value's end",
       35,
       blockSize / 2,
       true,
       {notAligned, count, pointer},
       {notAligned + kFixed, count + kFixed, pointer + kFixed},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [path, bytes] : sound) vdbtest::WriteFileBytes(path, bytes);
    if (c.SpareThird) editor.SetBlockTotal(head, 2 * FBlobCapacity);
    std::vector<std::vector<Byte>> recordsBefore;
    for (Integer n = 1; n <= records; ++n) recordsBefore.push_back(editor.RecordBytes(n));
    const std::vector<Byte> lastKept = NonBlobBytes(editor, records, memo);
    std::vector<std::vector<Byte>> blocksBefore;
    for (Integer b = 1; b <= head; ++b) blocksBefore.push_back(editor.BlockBytes(b));
    std::vector<Byte> bytes = vdbtest::ReadFileBytes(blobPath);
    bytes.resize(512 + c.Blocks * blockSize + c.Partial);
    vdbtest::WriteFileBytes(blobPath, bytes);
    const auto damaged = editor.Snapshot();

    const RunResult verify = Run(true);
    EXPECT_FALSE(verify.Result);
    EXPECT_EQ(Findings(verify, true), c.VerifyLines);
    EXPECT_EQ(editor.Snapshot(), damaged) << "the verification wrote";

    Losses heard;
    const RunResult repair = RepairHearingLosses(heard);
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(Findings(repair, false), c.RepairLines);
    EXPECT_EQ(heard, (c.Emptied ? Losses{{Byte{5}, "Memo"}} : Losses{}));
    EXPECT_TRUE(Run(true).Result);
    EXPECT_EQ(vdbtest::ReadFileBytes(blobPath).size(), 512 + c.Blocks * blockSize);
    for (Integer n = 1; n < records; ++n)
      EXPECT_EQ(editor.RecordBytes(n), recordsBefore[n - 1]) << "record " << n;
    if (c.Emptied) {
      EXPECT_EQ(NonBlobBytes(editor, records, memo), lastKept);
      const std::vector<Byte> record = editor.RecordBytes(records);
      EXPECT_EQ(record[memo], 0) << "the emptied value is not null";
      EXPECT_EQ(editor.RecordInt(records, memo + 1u), 0) << "the emptied value still names a block";
    } else {
      EXPECT_EQ(editor.RecordBytes(records), recordsBefore[records - 1])
          << "the value past its lost spare block";
    }
    for (Integer b = 1; b <= head; ++b) EXPECT_EQ(editor.BlockBytes(b), blocksBefore[b - 1]) << "block " << b;
  }
}

// A value that ends with a full block, its chain longer than it needs (a
// rewritten value leaves the blocks after it linked, with what they held):
// the blocks past the total are spare, the table verifies clean and the
// repair changes nothing.
TEST_F(CursorRepairTest, BlocksPastAValueThatEndsWithAFullBlockAreSpare) {
  constexpr Integer records = 12;
  Build(true, records);
  const TableFileEditor editor = Editor();
  // Record 10's chain is blocks 28 to 30: two full blocks and a half.
  const Integer head = FirstBlockOf(10);
  ASSERT_EQ(editor.BlockLength(head + 1), FBlobCapacity);
  ASSERT_GT(editor.BlockLength(head + 2), 0);
  editor.SetBlockTotal(head, 2 * FBlobCapacity);
  std::vector<std::vector<Byte>> chain;
  for (Integer b = head; b <= head + 2; ++b) chain.push_back(editor.BlockBytes(b));
  const RunResult verify = Run(true);
  EXPECT_TRUE(verify.Result);
  EXPECT_EQ(Findings(verify, true), Lines{});
  const RunResult repair = Run(false);
  EXPECT_TRUE(repair.Result);
  EXPECT_EQ(Findings(repair, false), Lines{});
  for (Integer b = head; b <= head + 2; ++b) EXPECT_EQ(editor.BlockBytes(b), chain[b - head]) << "block " << b;
}

// --- Progress ---------------------------------------------------------------------------------

TEST(RepairProgressTest, PercentagesHoldForRecordCountsAbove21Million) {
  using vdb::cursor::table_findings::TRepairProgress;
  EXPECT_EQ(TRepairProgress::Percent(30'000'000, 40'000'000), 75);
  EXPECT_EQ(TRepairProgress::Percent(2'147'483'647, 2'147'483'647), 100);
  EXPECT_EQ(TRepairProgress::Percent(1, 0), 0);
  TRepairProgress progress(5, "Verifying record, index, and BLOB data");
  std::vector<Word> reported;
  const Int64 total = 25'000'000;
  for (Int64 done = 1; done <= total; done += 1000)
    if (progress.Advance(done, total)) reported.push_back(progress.LastPercent());
  EXPECT_EQ(reported.size(), 19u);
  EXPECT_EQ(reported.front(), 5);
  EXPECT_TRUE(progress.Finish());
  EXPECT_FALSE(progress.Finish());
}

}  // namespace
