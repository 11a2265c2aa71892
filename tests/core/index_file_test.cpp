#include "engine/core/vdb_index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_md5.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/temp_dir.h"
#include "support/test_index_table_owner.h"

namespace vdb::core {
namespace {

using vdbtest::ReadFileBytes;
using vdbtest::TempDir;
using vdbtest::TestIndexTableOwner;
using vdbtest::WriteFileBytes;

struct RaisedError {
  Word Code = 0;
  AnsiString TableName;
  AnsiString DatabaseName;
  AnsiString IndexName;
  AnsiString FieldName;
};

RaisedError ErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& e) {
    return {e.ErrorCode(), e.ErrorTableName(), e.ErrorDatabaseName(), e.ErrorIndexName(), e.ErrorFieldName()};
  }
  return {};
}

bool Contains(const std::vector<Byte>& Haystack, const std::string& Needle) {
  return std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) != Haystack.end();
}

TVDBIndexDefinition MakeIndex(const AnsiString& Name, std::initializer_list<Word> Fields, Word KeySize,
                              bool Unique = true, Byte Compression = 0) {
  TVDBIndexDefinition d;
  d.IndexName = Name;
  d.KeySize = KeySize;
  d.KeyUnique = Unique;
  d.KeyCompressionType = Compression;
  d.KeyFieldCount = static_cast<Byte>(Fields.size());
  std::copy(Fields.begin(), Fields.end(), d.KeyFields.begin());
  return d;
}

// The full-text index definition every table has in slot 31.
TVDBIndexDefinition TextIndex() {
  TVDBIndexDefinition d = MakeIndex("Sys Text", {}, 68, false, 3);
  d.NoKeyStatistics = true;
  return d;
}

// Fields: 1 ID (integer), 2 Name (string 20), 3 Notes (BLOB), 4 Born (date).
struct IndexFileTest : ::testing::Test {
  TempDir Dir{"vdb_index_file"};
  TestIndexTableOwner Owner{"Customers", "Shop"};
  std::unique_ptr<TVDBIndexFile> File;
  std::string FileName = Dir / "Customers.idx";

  void SetUp() override {
    Owner.AddField("ID", dtInteger);
    Owner.AddField("Name", dtString, 20);
    Owner.AddField("Notes", dtBlob);
    Owner.AddField("Born", dtDate);
    NewFileObject();
  }
  void TearDown() override { GetEngineManager().SetSignature("VDB_SIG"); }

  void NewFileObject() {
    File = std::make_unique<TVDBIndexFile>(&Owner);
    File->SetFileName(FileName);
    Owner.FIndexFile = File.get();
  }

  // As the table manager creates the index file of a new table: primary
  // index on ID, "ByName" (case-insensitive, not unique, compression 3),
  // "ByBornDesc" (Born descending then ID, compression 1, no key
  // statistics), and the full-text slot.
  void CreateStandardFile() {
    File->CreateFile();
    File->AddPrimaryIndex(MakeIndex("ignored", {1}, 5));
    TVDBIndexDefinition byName = MakeIndex("ByName", {2}, 26, false, 3);
    byName.KeyCaseInsensitive = true;
    File->AddSecondaryIndex(byName);
    TVDBIndexDefinition byBorn = MakeIndex("ByBornDesc", {4, 1}, 10, true, 1);
    byBorn.KeyDescendingFields[0] = true;
    byBorn.NoKeyStatistics = true;
    File->AddSecondaryIndex(byBorn);
    File->SetIndexDefinition(TextIndexPos, TextIndex());
    ASSERT_TRUE(File->WriteHeader(true));
    ASSERT_TRUE(File->WriteIndexDefinitions(true));
    File->InitializeBuffers();
  }

  void Reopen() {
    File->CloseFile();
    File->OpenFile();
  }
};

// --- Layout --------------------------------------------------------------------

TEST_F(IndexFileTest, NewFileMatchesGoldenBytes) {
  CreateStandardFile();
  EXPECT_EQ(File->GetSize(), 25088);
  File->CloseFile();

  std::vector<Byte> expected(25088, 0);
  auto put16 = [&](std::size_t At, unsigned V) {
    expected[At] = static_cast<Byte>(V);
    expected[At + 1] = static_cast<Byte>(V >> 8);
  };
  auto putName = [&](std::size_t At, const std::string& Name) {
    expected[At] = static_cast<Byte>(Name.size());
    std::copy(Name.begin(), Name.end(), expected.begin() + static_cast<std::ptrdiff_t>(At + 1));
  };
  // Header: stamp 1, version 6, the signature digest, no free page, next
  // page 1, two secondary indexes, no root pages, dirty as it stood.
  expected[0] = 1;
  expected[8] = 6;
  TMD5Digest digest;
  MD5OfString("VDB_SIG", digest);
  MD5DigestToBytes(digest, &expected[9]);
  expected[29] = 1;
  expected[33] = 2;
  expected[290] = 1;
  // Slot 0, the primary index: no name, key size 5, unique, one field (1).
  std::size_t s = 512;
  put16(s + 61, 5);
  expected[s + 128] = 1;
  expected[s + 130] = 1;
  put16(s + 259, 1);
  // Slot 1: "ByName", key size 26, case-insensitive, compression 3, field 2.
  s = 512 + 768;
  putName(s, "ByName");
  put16(s + 61, 26);
  expected[s + 127] = 1;
  expected[s + 129] = 3;
  expected[s + 130] = 1;
  put16(s + 259, 2);
  // Slot 2: "ByBornDesc", key size 10, unique, compression 1, fields 4
  // (descending) and 1, no key statistics.
  s = 512 + 2 * 768;
  putName(s, "ByBornDesc");
  put16(s + 61, 10);
  expected[s + 128] = 1;
  expected[s + 129] = 1;
  expected[s + 130] = 2;
  expected[s + 131] = 1;
  put16(s + 259, 4);
  put16(s + 261, 1);
  expected[s + 515] = 1;
  // Slot 31: "Sys Text", key size 68, not unique, compression 3, no key
  // fields, no key statistics.
  s = 512 + 31 * 768;
  putName(s, "Sys Text");
  put16(s + 61, 68);
  expected[s + 129] = 3;
  expected[s + 515] = 1;

  const std::vector<Byte> actual = ReadFileBytes(FileName);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
  }
}

TEST_F(IndexFileTest, ReopenReadsHeaderAndDefinitionsBack) {
  CreateStandardFile();
  File->SetRootPageNumber(2, 7);
  File->SetDataRootPageNumber(TextIndexPos, 9);
  File->SetNextFreePageNumber(3);
  ASSERT_TRUE(File->WriteHeader(false));
  NewFileObject();
  File->OpenFile();

  EXPECT_FALSE(File->Header().IsDirty);
  EXPECT_FALSE(File->IndexesAreDirty());
  EXPECT_EQ(File->Header().UpdateStamp, 2);
  EXPECT_EQ(File->IndexCount(), 2);
  EXPECT_FALSE(File->AutoPrimaryIndex());
  EXPECT_EQ(File->GetRootPageNumber(2), 7);
  EXPECT_EQ(File->GetDataRootPageNumber(TextIndexPos), 9);
  EXPECT_EQ(File->GetNextFreePageNumber(), 3);
  const TVDBIndexDefinition& born = File->GetIndexDefinition(2);
  EXPECT_EQ(born.IndexName, "ByBornDesc");
  EXPECT_EQ(born.KeySize, 10);
  EXPECT_EQ(born.KeyFieldCount, 2);
  EXPECT_EQ(born.KeyFields[0], 4);
  EXPECT_EQ(born.KeyFields[1], 1);
  EXPECT_EQ(born.KeyFields[2], 0);
  EXPECT_TRUE(born.KeyDescendingFields[0]);
  EXPECT_FALSE(born.KeyDescendingFields[1]);
  EXPECT_TRUE(born.NoKeyStatistics);
  EXPECT_EQ(File->GetIndexDefinition(TextIndexPos).IndexName, "Sys Text");
  EXPECT_EQ(File->GetIndexDefinition(TextIndexPos).KeySize, 68);
  EXPECT_TRUE(File->IndexExists("bynAME"));
  EXPECT_TRUE(File->IndexExists(""));           // the primary index's empty name
  EXPECT_FALSE(File->IndexExists("Sys Text"));  // slot 31 is not searched
}

TEST(IndexHeaderFormat, RootPageArraysAtTheirOffsets) {
  TVDBIndexHeader header;
  header.UpdateStamp = 0x04030201;
  header.VersionNum = 6;
  header.NextFreePage = 0x14131211;
  header.NextEndingPage = 0x18171615;
  header.IndexCount = 30;
  for (std::size_t slot = 0; slot < IndexDefinitionSlots; ++slot) {
    header.RootPages[slot] = static_cast<Integer>(0x0A000000 | (slot << 8) | 0x11);
    header.DataRootPages[slot] = static_cast<Integer>(0x0B000000 | (slot << 8) | 0x22);
  }
  header.IsDirty = true;
  std::vector<Byte> bytes(IndexHeaderSize, 0xCC);
  WriteIndexHeader(header, bytes);
  vdbtest::ExpectGoldenBytes(bytes, {
                                        {"UpdateStamp", 0, {0x01, 0x02, 0x03, 0x04}},
                                        {"reserved", 4, {0, 0, 0, 0}},
                                        {"VersionNum", 8, {6}},
                                        {"NextFreePage", 25, {0x11, 0x12, 0x13, 0x14}},
                                        {"NextEndingPage", 29, {0x15, 0x16, 0x17, 0x18}},
                                        {"IndexCount", 33, {30}},
                                        {"IsDirty", 290, {1}},
                                        {"reserved", 291, std::vector<Byte>(221, 0)},
                                    });
  for (std::size_t slot = 0; slot < IndexDefinitionSlots; ++slot) {
    SCOPED_TRACE(slot);
    const Byte s = static_cast<Byte>(slot);
    vdbtest::ExpectGoldenBytes(bytes, {
                                          {"RootPages", 34 + 4 * slot, {0x11, s, 0x00, 0x0A}},
                                          {"DataRootPages", 162 + 4 * slot, {0x22, s, 0x00, 0x0B}},
                                      });
  }
  TVDBIndexHeader back;
  ReadIndexHeader(bytes, back);
  EXPECT_EQ(back.RootPages, header.RootPages);
  EXPECT_EQ(back.DataRootPages, header.DataRootPages);
}

TEST_F(IndexFileTest, CacheValuesFollowThePageSize) {
  CreateStandardFile();
  EXPECT_EQ(File->IOBlockSize(), 4096);
  EXPECT_EQ(File->BufferSize(), 4083);
  EXPECT_EQ(File->HeaderSize(), 25088);
  EXPECT_EQ(File->IOBlocksUsed(), 0);
  // max(min(65536 div 4083, 8192), 1)
  EXPECT_EQ(File->BufferCapacity(), 16);
  EXPECT_EQ(File->MRUBuffers(), 2);
  EXPECT_EQ(File->BufferExpand(), 4);

  TVDBEngineManager& engine = GetEngineManager();
  const Integer savedSize = engine.FMaxIndexBufferSize;
  engine.FMaxIndexBufferSize = 0;
  EXPECT_EQ(File->GetMaxBufferCount(), 1);
  engine.FMaxIndexBufferSize = savedSize;

  // The page size is fixed while the file is open: a data header that a
  // foreign change left with another size (a corrupt one asks for about
  // 2 GiB) is corruption, never a page buffer of the new size.
  for (Integer foreign : {8192, 0x7FFFFFF8}) {
    Owner.FIndexPageSize = foreign;
    EXPECT_EQ(File->IOBlockSize(), 4096);
    EXPECT_EQ(File->BufferSize(), 4083);
    EXPECT_EQ(ErrorOf([&] { File->CheckForChanges(); }).Code, 8961);
  }
  Owner.FIndexPageSize = 4096;
  EXPECT_FALSE(File->CheckForChanges());
}

TEST_F(IndexFileTest, PagesGoThroughTheCacheAfterTheDefinitions) {
  CreateStandardFile();
  EXPECT_TRUE(File->ValidPageNumber(0));
  EXPECT_FALSE(File->ValidPageNumber(1));
  EXPECT_EQ(File->GetNextFreePageNumber(), 1);

  TVDBBuffer* buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, DataPageDefinitionPos, 1, false, rdNone, buffer));
  auto* page = static_cast<TVDBPage*>(buffer);
  page->SetPageType(ptDataPage);
  page->AllocateBuffer();
  std::fill(page->Buffer(), page->Buffer() + page->Size(), Byte{0xA5});
  page->SetIsDirty(true);
  File->PutBuffer(page);
  EXPECT_EQ(File->IOBlocksUsed(), 1);
  EXPECT_TRUE(File->Header().IsDirty);
  EXPECT_TRUE(File->ValidPageNumber(1));
  EXPECT_FALSE(File->ValidPageNumber(2));
  EXPECT_FALSE(File->ValidPageNumber(-1));
  EXPECT_EQ(File->GetNextFreePageNumber(), 2);
  ASSERT_TRUE(File->FlushBuffers());
  ASSERT_TRUE(File->WriteHeader(false));
  File->CloseFile();

  const std::vector<Byte> bytes = ReadFileBytes(FileName);
  ASSERT_EQ(bytes.size(), 25088u + 4096u);
  EXPECT_EQ(bytes[29], 2);     // NextEndingPage
  EXPECT_EQ(bytes[25088], 4);  // page 1 starts after the definitions
  EXPECT_EQ(bytes[25088 + 13], 0xA5);
  EXPECT_EQ(bytes.back(), 0xA5);

  File->OpenFile();
  ASSERT_TRUE(File->GetBuffer(nullptr, DataPageDefinitionPos, 1, false, rdNone, buffer));
  EXPECT_EQ(static_cast<TVDBPage*>(buffer)->PageType(), ptDataPage);
  EXPECT_EQ(buffer->Buffer()[4082], 0xA5);
  File->PutBuffer(buffer);
  // Page buffers are consistent by number: page 0 is corruption.
  EXPECT_EQ(ErrorOf([&] { File->GetBuffer(nullptr, 0, 0, false, rdNone, buffer); }).Code, 8965);
}

// --- Header operations -------------------------------------------------------------

TEST_F(IndexFileTest, HeaderWritesAndChangeDetection) {
  CreateStandardFile();
  Reopen();                                // shared, so that a second opener can write
  EXPECT_FALSE(File->WriteHeader(false));  // clean: nothing written
  Owner.FWrittenTo = false;
  File->UpdateHeaderStamp();
  EXPECT_TRUE(Owner.FWrittenTo);
  EXPECT_TRUE(File->Header().IsDirty);
  EXPECT_TRUE(File->WriteHeader(false));
  EXPECT_EQ(File->LastUpdateStamp(), 3);

  // No other writer: no change, and unsaved changes are discarded.
  File->SetRootPageNumber(1, 44);
  EXPECT_FALSE(File->CheckForChanges());
  EXPECT_EQ(File->GetRootPageNumber(1), 0);
  EXPECT_FALSE(File->Header().IsDirty);

  // Another writer raises the stamp on disk.
  TestIndexTableOwner otherOwner{"Customers", "Shop"};
  TVDBIndexFile other(&otherOwner);
  other.SetFileName(FileName);
  other.OpenFile();
  EXPECT_TRUE(other.WriteHeader(true));
  EXPECT_TRUE(File->CheckForChanges());
  EXPECT_EQ(File->LastUpdateStamp(), 4);
  other.CloseFile();
}

TEST_F(IndexFileTest, ClearHeaderCutsThePagesAndKeepsTheDefinitions) {
  CreateStandardFile();
  TVDBBuffer* buffer = nullptr;
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_TRUE(File->GetBuffer(nullptr, 1, n, false, rdNone, buffer));
    buffer->SetIsDirty(true);
    File->PutBuffer(buffer);
  }
  File->SetRootPageNumber(1, 2);
  File->SetDataRootPageNumber(TextIndexPos, 3);
  File->SetNextFreePageNumber(3);
  ASSERT_TRUE(File->FlushBuffers());
  ASSERT_TRUE(File->WriteHeader(false));
  ASSERT_EQ(File->GetSize(), 25088 + 3 * 4096);

  File->FreeBuffers();
  File->ClearHeader();
  EXPECT_EQ(File->GetSize(), 25088);
  const TVDBIndexHeader& h = File->Header();
  EXPECT_EQ(h.UpdateStamp, 0);
  EXPECT_EQ(h.VersionNum, 6);
  EXPECT_EQ(h.NextEndingPage, 1);
  EXPECT_EQ(h.NextFreePage, 0);
  EXPECT_EQ(h.RootPages[1], 0);
  EXPECT_EQ(h.DataRootPages[TextIndexPos], 0);
  EXPECT_TRUE(h.IsDirty);
  EXPECT_EQ(File->IndexCount(), 2);
  EXPECT_EQ(File->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_TRUE(File->WriteHeader(false));
  Reopen();
  EXPECT_EQ(File->IOBlocksUsed(), 0);
  EXPECT_EQ(File->GetIndexDefinition(2).IndexName, "ByBornDesc");
}

TEST_F(IndexFileTest, OpenChecksVersionSignatureAndIndexCount) {
  CreateStandardFile();
  File->CloseFile();
  const std::vector<Byte> good = ReadFileBytes(FileName);

  struct Case {
    const char* What;
    std::function<void(std::vector<Byte>&)> Patch;
    Word Code;
  };
  TMD5Digest foreign;
  MD5OfString("someone else", foreign);
  const Case cases[] = {
      {"version 5", [](std::vector<Byte>& b) { b[8] = 5; }, 12035},
      {"version 0", [](std::vector<Byte>& b) { b[8] = 0; }, 12035},
      {"version 7", [](std::vector<Byte>& b) { b[8] = 7; }, 12036},
      {"version 255", [](std::vector<Byte>& b) { b[8] = 255; }, 12036},
      {"foreign signature", [&](std::vector<Byte>& b) { MD5DigestToBytes(foreign, &b[9]); }, 12036},
      {"31 secondary indexes", [](std::vector<Byte>& b) { b[33] = 31; }, 8961},
      {"255 secondary indexes", [](std::vector<Byte>& b) { b[33] = 255; }, 8961},
      {"header cut short", [](std::vector<Byte>& b) { b.resize(300); }, 9217},
      {"definitions cut short", [](std::vector<Byte>& b) { b.resize(20000); }, 9217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<Byte> bytes = good;
    c.Patch(bytes);
    WriteFileBytes(FileName, bytes);
    NewFileObject();
    const RaisedError e = ErrorOf([&] { File->OpenFile(); });
    EXPECT_EQ(e.Code, c.Code);
    if (c.Code != 9217) {
      EXPECT_EQ(e.TableName, "Customers");
      EXPECT_EQ(e.DatabaseName, "Shop");
    }
    File->CloseFile();
  }

  // A file signed with the default signature opens after the engine's
  // signature changed; a file signed with the changed one opens too.
  WriteFileBytes(FileName, good);
  GetEngineManager().SetSignature("Other signature");
  NewFileObject();
  EXPECT_EQ(ErrorOf([&] { File->OpenFile(); }).Code, 0);
  File->CloseFile();
  FileName = Dir / "Signed.idx";
  NewFileObject();
  CreateStandardFile();
  Reopen();
  TMD5Digest changed;
  MD5OfString("Other signature", changed);
  EXPECT_TRUE(MD5DigestsEqual(File->Header().FileSignature, changed));
}

TEST_F(IndexFileTest, OnlyUsedSlotsAreReadAndWritten) {
  CreateStandardFile();
  File->CloseFile();
  // Garbage in unused slot 5 is not read.
  std::vector<Byte> bytes = ReadFileBytes(FileName);
  std::fill(bytes.begin() + 512 + 5 * 768, bytes.begin() + 512 + 6 * 768, Byte{0x33});
  WriteFileBytes(FileName, bytes);
  File->OpenFile();
  EXPECT_EQ(File->GetIndexDefinition(5).KeySize, 0);
  EXPECT_TRUE(File->GetIndexDefinition(5).IndexName.empty());
  // A definition set in an unused slot is not written.
  File->SetIndexDefinition(7, MakeIndex("Stray", {1}, 5));
  EXPECT_TRUE(File->WriteIndexDefinitions(false));
  File->CloseFile();
  bytes = ReadFileBytes(FileName);
  EXPECT_FALSE(Contains(bytes, "Stray"));
  for (std::size_t i = 512 + 5 * 768; i < 512 + 6 * 768; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(IndexFileTest, ForceBufferFlushAndDirtyFlagsOfDefinitions) {
  CreateStandardFile();
  EXPECT_FALSE(File->WriteIndexDefinitions(false));
  Owner.FForceBufferFlush = true;
  TVDBIndexDefinition renamed = File->GetIndexDefinition(1);
  renamed.IndexName = "ByFullName";
  renamed.KeySize = 99;  // not taken by an update
  renamed.KeyFields[0] = 4;
  File->UpdateIndexDefinition(1, renamed);
  EXPECT_TRUE(File->IndexesAreDirty());
  EXPECT_FALSE(File->Header().IsDirty);
  EXPECT_TRUE(File->WriteIndexDefinitions(false));
  EXPECT_FALSE(File->IndexesAreDirty());
  Reopen();
  EXPECT_EQ(File->GetIndexDefinition(1).IndexName, "ByFullName");
  EXPECT_EQ(File->GetIndexDefinition(1).KeySize, 26);
  EXPECT_EQ(File->GetIndexDefinition(1).KeyFields[0], 4);
}

// --- Definitions ---------------------------------------------------------------

TEST_F(IndexFileTest, SetIndexDefinitionKeepsForeignKeySettings) {
  CreateStandardFile();
  TVDBIndexDefinition& slot = File->GetIndexDefinition(1);
  slot.KeyForeign = true;
  slot.KeyForeignRule = 2;
  slot.KeyForeignTable = "Orders";
  slot.RemoveIndex = true;
  slot.IndexChanged = true;
  File->SetRootPageNumber(1, 12);

  TVDBIndexDefinition replacement = MakeIndex(std::string(70, 'N'), {2, 4}, 31, false, 2);
  replacement.KeyForeignTable = "Ignored";
  replacement.IndexChanged = true;
  File->SetIndexDefinition(1, replacement);
  EXPECT_EQ(slot.IndexName, std::string(60, 'N'));
  EXPECT_EQ(slot.KeySize, 31);
  EXPECT_EQ(slot.KeyFieldCount, 2);
  EXPECT_EQ(slot.KeyCompressionType, 2);
  EXPECT_FALSE(slot.IndexChanged);
  EXPECT_TRUE(slot.KeyForeign);
  EXPECT_EQ(slot.KeyForeignRule, 2);
  EXPECT_EQ(slot.KeyForeignTable, "Orders");
  EXPECT_TRUE(slot.RemoveIndex);
  EXPECT_EQ(File->GetRootPageNumber(1), 0);
  EXPECT_TRUE(File->IndexesAreDirty());
  EXPECT_TRUE(File->Header().IsDirty);

  ASSERT_TRUE(File->WriteIndexDefinitions(false));
  Reopen();
  const TVDBIndexDefinition& back = File->GetIndexDefinition(1);
  EXPECT_EQ(back.KeyForeignTable, "Orders");
  EXPECT_EQ(back.KeyForeignRule, 2);
  EXPECT_TRUE(back.RemoveIndex);
  EXPECT_EQ(back.IndexName.size(), 60u);
}

TEST_F(IndexFileTest, AddIndexErrors) {
  CreateStandardFile();
  TVDBIndexDefinition tooMany = MakeIndex("Wide", {1}, 5);
  tooMany.KeyFieldCount = 129;
  TVDBIndexDefinition tooManyUnnamed = tooMany;
  tooManyUnnamed.IndexName.clear();

  struct Case {
    const char* What;
    bool Primary;
    TVDBIndexDefinition Definition;
    Word Code;
    const char* IndexName;
    const char* FieldName;
  };
  const Case cases[] = {
      {"second primary index", true, MakeIndex("", {2}, 22), 9993, "Primary", ""},
      {"primary with 129 fields", true, tooMany, 9993, "Primary", ""},
      {"secondary with 129 fields", false, tooMany, 9487, "Wide", ""},
      {"field count before name", false, tooManyUnnamed, 9487, "", ""},
      {"no name", false, MakeIndex("", {1}, 5), 10010, "", ""},
      {"starts with a digit", false, MakeIndex("1st", {1}, 5), 10022, "1st", ""},
      {"starts with a space", false, MakeIndex(" Name", {1}, 5), 10022, " Name", ""},
      {"starts with byte 255", false, MakeIndex("\xFFName", {1}, 5), 10022, "\xFFName", ""},
      {"name in use, other case", false, MakeIndex("BYNAME", {1}, 5), 10027, "BYNAME", ""},
      {"name in use", false, MakeIndex("ByBornDesc", {1}, 5), 10027, "ByBornDesc", ""},
      {"BLOB key field", false, MakeIndex("ByNotes", {1, 3}, 14), 12292, "ByNotes", "Notes"},
      {"unknown key field", false, MakeIndex("ByGhost", {9}, 5), 12292, "ByGhost", "9"},
      // Pages of 4096 bytes hold keys of at most (4096 - 13) div 3 bytes.
      {"key over a third of a page", false, MakeIndex("Huge", {1}, 1362, false), 10026, "Huge", ""},
      {"empty key", false, MakeIndex("Empty", {1}, 0), 10026, "Empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const RaisedError e = ErrorOf([&] {
      if (c.Primary) {
        File->AddPrimaryIndex(c.Definition);
      } else {
        File->AddSecondaryIndex(c.Definition);
      }
    });
    EXPECT_EQ(e.Code, c.Code);
    EXPECT_EQ(e.IndexName, c.IndexName);
    EXPECT_EQ(e.FieldName, c.FieldName);
    EXPECT_EQ(e.TableName, "Customers");
    EXPECT_EQ(e.DatabaseName, "Shop");
    EXPECT_EQ(File->IndexCount(), 2);
  }
  EXPECT_FALSE(File->Header().IsDirty);
  EXPECT_FALSE(File->IndexesAreDirty());
  EXPECT_EQ(File->GetIndexDefinition(0).KeyFields[0], 1);

  // Names are stored cut to 60 characters, so a longer name that would be
  // stored like an existing one is in use too.
  const AnsiString long60(60, 'L');
  File->AddSecondaryIndex(MakeIndex(long60, {1}, 5));
  EXPECT_EQ(ErrorOf([&] { File->AddSecondaryIndex(MakeIndex(long60 + "x", {1}, 5)); }).Code, 10027);
  EXPECT_EQ(File->IndexCount(), 3);
}

TEST_F(IndexFileTest, PrimaryIndexChecksOnAutomaticPrimary) {
  File->CreateFile();
  SetAutoPrimaryIndexDefinition(File->GetIndexDefinition(0));
  EXPECT_TRUE(File->AutoPrimaryIndex());

  struct Case {
    const char* What;
    TVDBIndexDefinition Definition;
    Word Code;
    const char* FieldName;
  };
  TVDBIndexDefinition tooMany = MakeIndex("", {1}, 5);
  tooMany.KeyFieldCount = 129;
  const Case cases[] = {
      {"129 fields", tooMany, 9487, ""},
      {"BLOB field, checked from the last field", MakeIndex("", {3, 9}, 14), 12292, "9"},
      {"BLOB field", MakeIndex("", {1, 3}, 14), 12292, "Notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const RaisedError e = ErrorOf([&] { File->AddPrimaryIndex(c.Definition); });
    EXPECT_EQ(e.Code, c.Code);
    EXPECT_EQ(e.IndexName, "Primary");
    EXPECT_EQ(e.FieldName, c.FieldName);
  }
  EXPECT_TRUE(File->AutoPrimaryIndex());

  // The automatic primary index gives way to a defined one.
  File->SetRootPageNumber(0, 5);
  File->SetDataRootPageNumber(0, 6);
  TVDBIndexDefinition primary = MakeIndex("Named", {2, 1}, 27, false, 1);
  primary.KeyDescending = true;
  primary.KeyCaseInsensitive = true;
  File->AddPrimaryIndex(primary);
  const TVDBIndexDefinition& slot = File->GetIndexDefinition(0);
  EXPECT_FALSE(File->AutoPrimaryIndex());
  EXPECT_TRUE(slot.IndexName.empty());
  EXPECT_TRUE(slot.KeyUnique);
  EXPECT_TRUE(slot.KeyDescending);
  EXPECT_TRUE(slot.KeyCaseInsensitive);
  EXPECT_EQ(slot.KeySize, 27);
  EXPECT_EQ(slot.KeyCompressionType, 1);
  EXPECT_EQ(File->GetRootPageNumber(0), 0);
  EXPECT_EQ(File->GetDataRootPageNumber(0), 0);
  EXPECT_EQ(ErrorOf([&] { File->AddPrimaryIndex(primary); }).Code, 9993);
}

TEST_F(IndexFileTest, SecondaryIndexesUpToThirty) {
  File->CreateFile();
  for (int i = 1; i <= 30; ++i) {
    const AnsiString name = (i % 2 != 0 ? "_idx" : "\x80idx") + std::to_string(i);
    File->AddSecondaryIndex(MakeIndex(name, {1}, 5));
    EXPECT_EQ(File->IndexCount(), i);
    EXPECT_EQ(File->GetIndexDefinition(static_cast<Byte>(i)).IndexName, name);
  }
  const RaisedError e = ErrorOf([&] { File->AddSecondaryIndex(MakeIndex("", {3}, 5)); });
  EXPECT_EQ(e.Code, 9487);  // the count is checked before anything else
  EXPECT_EQ(File->IndexCount(), 30);
  EXPECT_TRUE(File->IndexExists("_IDX29"));
  ASSERT_TRUE(File->WriteHeader(true));
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  Reopen();
  EXPECT_EQ(File->IndexCount(), 30);
  EXPECT_EQ(File->GetIndexDefinition(30).IndexName, "\x80idx30");
}

TEST_F(IndexFileTest, DeletingASlotShiftsSlotsAndRootPagesTogether) {
  File->CreateFile();
  File->AddPrimaryIndex(MakeIndex("", {1}, 5));
  for (int i = 1; i <= 30; ++i) {
    File->AddSecondaryIndex(MakeIndex("Idx" + std::to_string(i), {1}, 5));
    File->SetRootPageNumber(static_cast<Byte>(i), 100 + i);
    File->SetDataRootPageNumber(static_cast<Byte>(i), 200 + i);
  }
  File->SetIndexDefinition(TextIndexPos, TextIndex());
  File->SetRootPageNumber(TextIndexPos, 131);
  File->SetDataRootPageNumber(TextIndexPos, 231);
  ASSERT_TRUE(File->WriteHeader(true));
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  ASSERT_FALSE(File->Header().IsDirty);

  File->DeleteIndex(1, true);
  EXPECT_EQ(File->IndexCount(), 29);
  for (int s = 1; s <= 29; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(File->GetIndexDefinition(static_cast<Byte>(s)).IndexName, "Idx" + std::to_string(s + 1));
    EXPECT_EQ(File->GetRootPageNumber(static_cast<Byte>(s)), 100 + s + 1);
    EXPECT_EQ(File->GetDataRootPageNumber(static_cast<Byte>(s)), 200 + s + 1);
  }
  EXPECT_TRUE(File->GetIndexDefinition(30).IndexName.empty());
  EXPECT_EQ(File->GetIndexDefinition(30).KeySize, 0);
  EXPECT_EQ(File->GetRootPageNumber(30), 0);
  EXPECT_EQ(File->GetDataRootPageNumber(30), 0);
  EXPECT_EQ(File->GetIndexDefinition(TextIndexPos).IndexName, "Sys Text");
  EXPECT_EQ(File->GetRootPageNumber(TextIndexPos), 131);
  EXPECT_EQ(File->GetDataRootPageNumber(TextIndexPos), 231);
  EXPECT_EQ(File->GetRootPageNumber(0), 0);
  EXPECT_TRUE(File->Header().IsDirty);
  EXPECT_TRUE(File->IndexesAreDirty());

  // A slot in the middle, and the persisted result.
  File->DeleteIndex(10, true);
  EXPECT_EQ(File->IndexCount(), 28);
  EXPECT_EQ(File->GetIndexDefinition(10).IndexName, "Idx12");
  EXPECT_EQ(File->GetRootPageNumber(10), 112);
  EXPECT_EQ(File->GetIndexDefinition(28).IndexName, "Idx30");
  ASSERT_TRUE(File->WriteHeader(false));
  ASSERT_TRUE(File->WriteIndexDefinitions(false));
  Reopen();
  EXPECT_EQ(File->IndexCount(), 28);
  EXPECT_EQ(File->GetIndexDefinition(9).IndexName, "Idx10");
  EXPECT_EQ(File->GetIndexDefinition(27).IndexName, "Idx29");
  EXPECT_EQ(File->GetDataRootPageNumber(27), 229);
  EXPECT_TRUE(File->GetIndexDefinition(29).IndexName.empty());
}

TEST_F(IndexFileTest, DeletingWithoutAdjustingKeepsTheDefinition) {
  CreateStandardFile();
  File->SetRootPageNumber(0, 4);
  File->SetRootPageNumber(2, 8);
  File->SetDataRootPageNumber(2, 9);

  // A secondary index: only its tree goes.
  File->DeleteIndex(2, false);
  EXPECT_EQ(File->IndexCount(), 2);
  EXPECT_EQ(File->GetIndexDefinition(2).IndexName, "ByBornDesc");
  EXPECT_EQ(File->GetRootPageNumber(2), 0);
  EXPECT_EQ(File->GetDataRootPageNumber(2), 9);

  // A defined primary index: back to the RecordID index.
  File->GetIndexDefinition(0).IndexChanged = true;
  File->DeleteIndex(0, true);  // adjusting does not apply to slot 0
  const TVDBIndexDefinition& slot = File->GetIndexDefinition(0);
  EXPECT_TRUE(File->AutoPrimaryIndex());
  EXPECT_EQ(slot.KeySize, 5);
  EXPECT_EQ(slot.KeyFieldCount, 1);
  EXPECT_EQ(slot.KeyFields[0], RecordIDFieldNum);
  EXPECT_EQ(slot.KeyFields[1], 0);
  EXPECT_TRUE(slot.KeyUnique);
  EXPECT_FALSE(slot.IndexChanged);
  EXPECT_EQ(File->GetRootPageNumber(0), 0);
  EXPECT_EQ(File->IndexCount(), 2);

  // The automatic primary index stays as it is, tree included.
  File->SetRootPageNumber(0, 6);
  File->DeleteIndex(0, false);
  EXPECT_EQ(File->GetRootPageNumber(0), 6);
  EXPECT_TRUE(File->IndexesAreDirty());

  // The full-text slot never moves.
  File->SetRootPageNumber(TextIndexPos, 3);
  File->DeleteIndex(TextIndexPos, true);
  EXPECT_EQ(File->GetIndexDefinition(TextIndexPos).IndexName, "Sys Text");
  EXPECT_EQ(File->GetRootPageNumber(TextIndexPos), 0);
  EXPECT_EQ(File->IndexCount(), 2);
}

TEST_F(IndexFileTest, DeletingFromAFileWithoutSecondaryIndexesKeepsTheCountAtZero) {
  File->CreateFile();
  SetAutoPrimaryIndexDefinition(File->GetIndexDefinition(0));
  File->DeleteIndex(1, true);
  EXPECT_EQ(File->IndexCount(), 0);
}

// --- Encryption --------------------------------------------------------------

TEST_F(IndexFileTest, EncryptedTableEnciphersHeaderDefinitionsAndPages) {
  Owner.SetPassword("secret");
  CreateStandardFile();
  File->SetRootPageNumber(1, 1);
  TVDBBuffer* buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, DataPageDefinitionPos, 1, false, rdNone, buffer));
  auto* page = static_cast<TVDBPage*>(buffer);
  page->SetPageType(ptDataPage);
  page->AllocateBuffer();
  const std::string text = "Page text in the clear";
  std::copy(text.begin(), text.end(), page->Buffer());
  page->SetIsDirty(true);
  File->PutBuffer(page);
  ASSERT_TRUE(File->FlushBuffers());
  ASSERT_TRUE(File->WriteHeader(false));
  File->CloseFile();

  const std::vector<Byte> bytes = ReadFileBytes(FileName);
  ASSERT_EQ(bytes.size(), 25088u + 4096u);
  // No plain header field: neither the version byte with the signature
  // digest after it, nor the next ending page, nor the index count.
  TMD5Digest digest;
  MD5OfString("VDB_SIG", digest);
  Byte digestBytes[16];
  MD5DigestToBytes(digest, digestBytes);
  EXPECT_FALSE(Contains(bytes, std::string(reinterpret_cast<const char*>(digestBytes), 16)));
  EXPECT_FALSE(bytes[8] == 6 && bytes[29] == 2 && bytes[33] == 2);
  for (const char* name : {"ByName", "ByBornDesc", "Sys Text", "Page text"}) {
    EXPECT_FALSE(Contains(bytes, name)) << name;
  }

  File->OpenFile();
  EXPECT_EQ(File->Header().VersionNum, 6);
  EXPECT_EQ(File->Header().NextEndingPage, 2);
  EXPECT_EQ(File->IndexCount(), 2);
  EXPECT_EQ(File->GetRootPageNumber(1), 1);
  EXPECT_EQ(File->GetIndexDefinition(2).IndexName, "ByBornDesc");
  EXPECT_EQ(File->GetIndexDefinition(TextIndexPos).KeySize, 68);
  ASSERT_TRUE(File->GetBuffer(nullptr, DataPageDefinitionPos, 1, false, rdNone, buffer));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->Buffer()), text.size()), text);
  File->PutBuffer(buffer);
  File->CloseFile();

  // Without the password the header does not decipher into a valid one.
  Owner.SetPassword("");
  EXPECT_NE(ErrorOf([&] { File->OpenFile(); }).Code, 0);
}

TEST_F(IndexFileTest, FileFullWhenLargerThanTheMaximumFileSize) {
  CreateStandardFile();
  TVDBEngineManager& engine = GetEngineManager();
  const Int64 saved = engine.FMaximumFileSize;
  engine.FMaximumFileSize = 25088;
  TVDBBuffer* buffer = nullptr;
  ASSERT_TRUE(File->GetBuffer(nullptr, 1, 1, false, rdNone, buffer));  // 25088 is not above
  File->PutBuffer(buffer);
  const RaisedError e = ErrorOf([&] { File->GetBuffer(nullptr, 1, 2, false, rdNone, buffer); });
  engine.FMaximumFileSize = saved;
  EXPECT_EQ(e.Code, 9479);
  EXPECT_EQ(e.TableName, "Customers");
  EXPECT_EQ(File->IOBlocksUsed(), 1);
}

}  // namespace
}  // namespace vdb::core
