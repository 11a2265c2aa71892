// Record buffers and field access, default values, and reading a table in
// physical order: the results at the ends, free records left out, and
// changes made by another cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/table_file_editor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::ReadBeginningOfTable;
using vdb::cursor::ReadEndOfTable;
using vdb::cursor::ReadNoCurrentRecord;
using vdb::cursor::ReadOK;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

// Field numbers of the typed table.
enum : Word {
  fID = 1, fName, fUpper, fLower, fFixed, fFlag, fDay, fStamp, fTimeOnly, fGuid, fPrice, fSmall, fBig,
  fRatio, fCount, fMemo, fAuto
};

const std::vector<vdbtest::TestField> kTypedFields = {
    {.Name = "ID", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 10},
    {.Name = "Upper", .DataType = dtString, .Length = 10, .CharCase = ccUpperCase},
    {.Name = "Lower", .DataType = dtString, .Length = 10, .CharCase = ccLowerCase},
    {.Name = "Fixed", .DataType = dtString, .SubType = sdtFixedChar, .Length = 10},
    {.Name = "Flag", .DataType = dtBoolean, .Default = "TRUE"},
    {.Name = "Day", .DataType = dtDate, .Default = "CURRENT_DATE"},
    {.Name = "Stamp", .DataType = dtTimeStamp, .Default = "current_date"},
    {.Name = "TimeOnly", .DataType = dtTime, .Default = "12:30:15"},
    {.Name = "Guid", .DataType = dtString, .Length = 38, .Default = "current_guid"},
    {.Name = "Price", .DataType = dtBCD, .Decimals = 2, .Default = "12.34"},
    {.Name = "Small", .DataType = dtSmallInt, .Default = "-5"},
    {.Name = "Big", .DataType = dtLargeInt, .Default = "9000000000"},
    {.Name = "Ratio", .DataType = dtFloat, .Default = "1.5"},
    {.Name = "Count", .DataType = dtWord, .Default = "65535"},
    {.Name = "Memo", .DataType = dtBlob, .SubType = sdtMemo},
    {.Name = "Auto", .DataType = dtInteger, .SubType = sdtAutoInc},
};

class CursorRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(Db.Database(), "Typed", kTypedFields);
    Cursor = Db.NewCursor("Typed");
    Cursor->SetSourceTable(true);  // physical order
    Cursor->OpenCursor();
    Record.assign(Cursor->RecordSize(), 0);
  }

  std::string GetText(Word Field, const std::vector<Byte>& Buffer) {
    std::vector<char> text(Cursor->GetFieldDefinition(Field)->DataSize + 1u, 0);
    bool blank = false;
    Cursor->GetField(Field, Buffer.data(), text.data(), blank);
    return blank ? "<blank>" : std::string(text.data());
  }
  template <class T>
  T GetValue(Word Field, const std::vector<Byte>& Buffer, bool* Blank = nullptr) {
    T value{};
    bool blank = false;
    Cursor->GetField(Field, Buffer.data(), &value, blank);
    if (Blank != nullptr) *Blank = blank;
    return value;
  }
  // Appends a record whose ID is Id through the table manager, and writes
  // it as a record write would.
  Integer Append(Integer Id, TVDBCursor* Writer = nullptr) {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    Cursor->PutField(fID, buffer.data(), &Id);
    const Integer number = vdbtest::AppendTestRecord(*Cursor->TableManager(), buffer.data());
    Flush(Writer);
    return number;
  }
  void Free(Integer RecordNum, TVDBCursor* Writer = nullptr) {
    vdbtest::FreeTestRecord(*Cursor->TableManager(), RecordNum);
    Flush(Writer);
  }
  // A write of the cursor itself brings its view up to date, as its own
  // record writes do.
  void Flush(TVDBCursor* Writer) {
    (Writer != nullptr ? Writer : Cursor)->FlushBuffers(false, false, true, false, false);
    if (Writer == nullptr) Cursor->ForceRefresh();
  }
  std::vector<Integer> ScanIds(bool Backward = false) {
    std::vector<Integer> ids;
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    if (Backward) {
      Cursor->SetToEnd();
      while (Cursor->GetPriorRecord(buffer.data()) == ReadOK) ids.push_back(GetValue<Integer>(fID, buffer));
    } else {
      Cursor->SetToBegin();
      while (Cursor->GetNextRecord(buffer.data()) == ReadOK) ids.push_back(GetValue<Integer>(fID, buffer));
    }
    return ids;
  }

  vdbtest::CursorDatabase Db;
  TVDBCursor* Cursor = nullptr;
  std::vector<Byte> Record;
};

TEST_F(CursorRecordsTest, StringsAreTrimmedCasedCutAndBlankWhenEmpty) {
  const struct {
    Word Field;
    const char* Given;
    bool SuppressTrimming;
    const char* Stored;
  } cases[] = {
      {fName, "Bolt  ", false, "Bolt"},
      {fName, "Bolt  ", true, "Bolt  "},
      {fFixed, "Bolt  ", false, "Bolt  "},
      {fName, "", false, "<blank>"},
      {fName, "   ", false, "<blank>"},
      {fName, "0123456789ABC", false, "0123456789"},
      {fUpper, "MiXed", false, "MIXED"},
      {fLower, "MiXed", false, "mixed"},
      {fName, "MiXed", false, "MiXed"},
  };
  for (const auto& c : cases) {
    Cursor->SetSuppressFieldTrimming(c.SuppressTrimming);
    Cursor->PutField(c.Field, Record.data(), c.Given);
    EXPECT_EQ(GetText(c.Field, Record), c.Stored) << c.Given;
  }
  // Writing nil makes any field blank and zeroes its value.
  Cursor->PutField(fName, Record.data(), nullptr);
  EXPECT_EQ(GetText(fName, Record), "<blank>");
}

TEST_F(CursorRecordsTest, ValuesOfEachTypeRoundTripAndBooleansAreNormalised) {
  const Word flag = 255;
  Cursor->PutField(fFlag, Record.data(), &flag);
  EXPECT_EQ(GetValue<Word>(fFlag, Record), 1);
  const Int64 big = -1234567890123LL;
  Cursor->PutField(fBig, Record.data(), &big);
  EXPECT_EQ(GetValue<Int64>(fBig, Record), big);
  const double ratio = -0.25;
  Cursor->PutField(fRatio, Record.data(), &ratio);
  EXPECT_EQ(GetValue<double>(fRatio, Record), ratio);
  const SmallInt small = -32768;
  Cursor->PutField(fSmall, Record.data(), &small);
  EXPECT_EQ(GetValue<SmallInt>(fSmall, Record), small);
  std::vector<Byte> bcd(34, 0);
  CurrToBcdField(SQLTextToCurrency("-7.5"), bcd.data(), 2);
  Cursor->PutField(fPrice, Record.data(), bcd.data());
  std::vector<Byte> back(34, 0);
  bool blank = true;
  Cursor->GetField(fPrice, Record.data(), back.data(), blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(BcdFieldToCurr(back.data()), SQLTextToCurrency("-7.5"));
  // Only the blank flag is asked for.
  Cursor->GetField(fSmall, Record.data(), nullptr, blank);
  EXPECT_FALSE(blank);
}

TEST_F(CursorRecordsTest, BlobAndPseudoFields) {
  const TVDBFieldDefinition& memo = *Cursor->GetFieldDefinition(fMemo);
  // A stored BLOB: block 9, signature 77.
  Record[memo.Offset] = 1;
  const Integer block = 9, signature = 77;
  std::memcpy(&Record[memo.Offset + 1u], &block, 4);
  std::memcpy(&Record[memo.Offset + 5u], &signature, 4);
  Cursor->PutField(fMemo, Record.data(), nullptr);
  bool blank = false;
  EXPECT_EQ(GetValue<Integer>(fMemo, Record, &blank), 9);
  EXPECT_TRUE(blank);
  Integer kept = 0;
  std::memcpy(&kept, &Record[memo.Offset + 5u], 4);
  EXPECT_EQ(kept, 77);
  // An open BLOB's negated handle: BlobEmpty decides the flag.
  const Integer handle = -3;
  Cursor->PutField(fMemo, Record.data(), &handle, false, true);
  GetValue<Integer>(fMemo, Record, &blank);
  EXPECT_TRUE(blank);
  Cursor->PutField(fMemo, Record.data(), &handle, false, false);
  EXPECT_EQ(GetValue<Integer>(fMemo, Record, &blank), -3);
  EXPECT_FALSE(blank);

  TVDBCursor::PutRecordID(4711, Record.data());
  EXPECT_EQ(GetValue<Integer>(RecordIDFieldNum, Record, &blank), 4711);
  EXPECT_FALSE(blank);
  // The pseudo fields are never written.
  const Integer other = 1;
  Cursor->PutField(RecordIDFieldNum, Record.data(), &other);
  EXPECT_EQ(TVDBCursor::GetRecordID(Record.data()), 4711);
}

TEST_F(CursorRecordsTest, InitRecordFillsTheDefaults) {
  Cursor->InitRecord(Record.data());
  const std::string guid = GetText(fGuid, Record);
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  EXPECT_EQ(GetValue<Word>(fFlag, Record), 1);
  const TTimeStamp now = DateTimeToTimeStamp(CurrentDateTime());
  const Integer day = GetValue<Integer>(fDay, Record);
  EXPECT_NEAR(day, now.Date, 1);
  // A timestamp default of CURRENT_DATE is today at midnight.
  EXPECT_EQ(GetValue<double>(fStamp, Record), static_cast<double>(day) * MSecsPerDay);
  EXPECT_EQ(GetValue<Integer>(fTimeOnly, Record), (12 * 3600 + 30 * 60 + 15) * 1000);
  EXPECT_EQ(GetValue<SmallInt>(fSmall, Record), -5);
  EXPECT_EQ(GetValue<Int64>(fBig, Record), 9000000000LL);
  EXPECT_EQ(GetValue<double>(fRatio, Record), 1.5);
  EXPECT_EQ(GetValue<Word>(fCount, Record), 65535);
  std::vector<Byte> bcd(34, 0);
  bool blank = true;
  Cursor->GetField(fPrice, Record.data(), bcd.data(), blank);
  EXPECT_EQ(BcdFieldToCurr(bcd.data()), SQLTextToCurrency("12.34"));
  // Fields without a default stay blank.
  EXPECT_EQ(GetText(fName, Record), "<blank>");
  GetValue<Integer>(fID, Record, &blank);
  EXPECT_TRUE(blank);
  EXPECT_TRUE(Cursor->HasDefaultValues());
  EXPECT_TRUE(Cursor->HasAutoIncFields());
}

TEST_F(CursorRecordsTest, EmptyTableReadsEndForwardAndBeginningBackward) {
  std::fill(Record.begin(), Record.end(), 0xAB);
  EXPECT_EQ(Cursor->GetNextRecord(Record.data()), ReadEndOfTable);
  EXPECT_EQ(std::count(Record.begin(), Record.end(), 0), static_cast<long>(Record.size()));
  EXPECT_EQ(Cursor->GetPriorRecord(Record.data()), ReadBeginningOfTable);
  EXPECT_EQ(Cursor->GetCurrentRecord(Record.data(), false), ReadNoCurrentRecord);
  EXPECT_EQ(Cursor->RecordCount(), 0);
  EXPECT_EQ(Cursor->CloneCurrentRecord(Record.data()), ReadNoCurrentRecord);
}

TEST_F(CursorRecordsTest, PhysicalOrderLeavesFreeRecordsOut) {
  for (Integer id = 1; id <= 5; ++id) Append(id * 10);
  Free(3);
  Cursor->ForceRefresh();
  EXPECT_EQ(Cursor->RecordCount(), 4);
  EXPECT_EQ(Cursor->PhysicalRecordsUsed(), 5);

  std::vector<Byte> statuses;
  std::vector<Integer> numbers;
  Cursor->SetToBegin();
  EXPECT_TRUE(Cursor->IsBOF());
  while (Cursor->GetNextRecord(Record.data()) == ReadOK) {
    statuses.push_back(TVDBCursor::GetRecordStatus(Record.data()));
    numbers.push_back(Cursor->PhysicalRecordNumber());
    EXPECT_EQ(Cursor->RecordNumber(), 0);  // no logical numbers in physical order
  }
  EXPECT_EQ(statuses, (std::vector<Byte>{0, 0, 0, 0}));
  EXPECT_EQ(numbers, (std::vector<Integer>{1, 2, 4, 5}));
  EXPECT_TRUE(Cursor->IsEOF());
  EXPECT_EQ(ScanIds(true), (std::vector<Integer>{50, 40, 20, 10}));
  // A record in use carries its own number.
  Cursor->SetToBegin();
  Cursor->GetNextRecord(Record.data());
  EXPECT_EQ(TVDBCursor::GetRecordNo(Record.data()), 1);
  EXPECT_EQ(Cursor->GetCurrentRecord(Record.data(), false), ReadOK);
  EXPECT_EQ(GetValue<Integer>(fID, Record), 10);
}

// A walk through a data file of three times the records its cache holds
// reads its runs of records into the file's walk group: each record in use
// comes with its number, in order both ways, as from the cache, also when
// the number stored with it is wrong; the free ones are left out.
TEST_F(CursorRecordsTest, AWalkThroughAFileLargerThanTheCacheReadsEachRecordWithItsNumber) {
  const Integer count = 3 * GetEngineManager().FMaxDataBufferSize / Cursor->TableManager()->DataFile()->IOBlockSize() + 1;
  std::vector<Byte> buffer(Cursor->RecordSize(), 0);
  for (Integer id = 1; id <= count; ++id) {
    Cursor->PutField(fID, buffer.data(), &id);
    vdbtest::AppendTestRecord(*Cursor->TableManager(), buffer.data());
  }
  for (Integer number = 5; number <= count; number += 5) vdbtest::FreeTestRecord(*Cursor->TableManager(), number);
  Flush(nullptr);
  // Opened again, the table's cache holds no more than its bound. The
  // numbers the records keep on disk are not trusted: each read gives the
  // record its own.
  Cursor->CloseCursor(false);
  const vdbtest::TableFileEditor editor(Db.Folder(), "Typed");
  for (Integer number = 1; number <= count; ++number)
    if (number % 5 != 0) editor.WriteInt(vdbtest::TableFile::Data, editor.RecordOffset(number) + RecordNumberOffset, 0);
  Cursor->OpenCursor();
  for (const bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    std::vector<Integer> numbers, expected;
    if (backward) {
      Cursor->SetToEnd();
    } else {
      Cursor->SetToBegin();
    }
    while ((backward ? Cursor->GetPriorRecord(Record.data()) : Cursor->GetNextRecord(Record.data())) == ReadOK) {
      const Integer number = Cursor->PhysicalRecordNumber();
      numbers.push_back(number);
      EXPECT_EQ(TVDBCursor::GetRecordStatus(Record.data()), 0) << number;
      EXPECT_EQ(GetValue<Integer>(fID, Record), number);
      EXPECT_EQ(TVDBCursor::GetRecordNo(Record.data()), number);
    }
    for (Integer n = 1; n <= count; ++n)
      if ((backward ? count + 1 - n : n) % 5 != 0) expected.push_back(backward ? count + 1 - n : n);
    EXPECT_EQ(numbers, expected);
    EXPECT_GT(Cursor->TableManager()->DataFile()->WalkBufferCount(), 0);
  }
}

TEST_F(CursorRecordsTest, MovesStopAtTheEndsAndBookkeepTheFlags) {
  for (Integer id = 1; id <= 6; ++id) Append(id);
  Cursor->SetToBegin();
  Cursor->GetNextRecord(nullptr);
  Cursor->GetNextRecord(nullptr);
  Cursor->GetNextRecord(nullptr);
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 3);
  Cursor->MoveBy(5);
  EXPECT_TRUE(Cursor->IsEOF());
  EXPECT_FALSE(Cursor->IsBOF());
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 6);
  Cursor->MoveBy(-10);
  EXPECT_TRUE(Cursor->IsBOF());
  EXPECT_FALSE(Cursor->IsEOF());
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 1);
  // Positioning on a physical number keeps within the records used.
  Cursor->SetToPhysicalRecord(99);
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 6);
  Cursor->SetToPhysicalRecord(-4);
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 1);
  Cursor->SetToEnd();
  EXPECT_TRUE(Cursor->IsEOF());
  EXPECT_EQ(Cursor->GetPriorRecord(Record.data()), ReadOK);
  EXPECT_EQ(GetValue<Integer>(fID, Record), 6);
}

TEST_F(CursorRecordsTest, ReadsSeeRecordsAnotherCursorAdded) {
  TVDBCursor* writer = Db.NewCursor("Typed");
  writer->OpenCursor();
  Append(1, writer);
  // The reading cursor's read check notices the new stamp.
  EXPECT_EQ(ScanIds(), (std::vector<Integer>{1}));
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(Record.data()), ReadOK);
  Append(2, writer);
  EXPECT_EQ(Cursor->GetNextRecord(Record.data()), ReadOK);
  EXPECT_EQ(GetValue<Integer>(fID, Record), 2);
  EXPECT_EQ(Cursor->RecordCount(), 2);
  // The end of the table stays the end until the cursor moves back.
  Append(3, writer);
  EXPECT_EQ(Cursor->GetNextRecord(Record.data()), ReadOK);
  EXPECT_EQ(Cursor->GetNextRecord(Record.data()), ReadEndOfTable);
  EXPECT_EQ(ScanIds(true), (std::vector<Integer>{3, 2, 1}));
}

TEST_F(CursorRecordsTest, LockedReadOfARecordChangedSinceGivesRecordChanged) {
  Append(1);
  Append(2);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(Record.data()), ReadOK);
  std::vector<Byte> copy = Record;
  EXPECT_EQ(Cursor->GetCurrentRecord(copy.data(), true), ReadOK);
  EXPECT_TRUE(Cursor->RecordIsLocked());
  Cursor->UnlockRecord(1);

  // Another cursor changes the record (its hash moves): the locked read of
  // the old copy refuses and leaves no lock behind.
  {
    TVDBRecord* cached = nullptr;
    ASSERT_TRUE(Cursor->TableManager()->GetRecord(nullptr, 1, false, 0, cached));
    cached->SetHash(TMD5Digest{1, 2, 3, 4});
    cached->SetIsDirty(true);
    Cursor->TableManager()->PutRecord(cached);
    TVDBCursor* writer = Db.NewCursor("Typed");
    writer->OpenCursor();
    writer->FlushBuffers(false, false, true, false, false);
  }
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetCurrentRecord(copy.data(), true); }), 8708);
  EXPECT_FALSE(Cursor->TableManager()->RecordIsLocked(1));
  // Under the optimistic protocol the same check runs without a lock.
  Db.Session().SetLockProtocol(lpOptimistic);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetCurrentRecord(copy.data(), true); }), 8708);
  Db.Session().SetLockProtocol(lpPessimistic);

  // Another cursor frees the record: the locked read refuses, leaving no lock.
  // The free record is out of the view; it is made current by its number.
  Free(1);
  Cursor->ForceRefresh();
  Cursor->SetCurrentRecord(1);
  std::vector<Byte> before = Record;
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetCurrentRecord(Record.data(), true); }), 8708);
  EXPECT_EQ(Record, before);
  EXPECT_FALSE(Cursor->TableManager()->RecordIsLocked(1));
}

TEST_F(CursorRecordsTest, CloneCopiesValuesButNotAutoIncrementOrHeader) {
  std::vector<Byte> buffer(Cursor->RecordSize(), 0);
  const Integer id = 5, autoValue = 9;
  Cursor->PutField(fID, buffer.data(), &id);
  Cursor->PutField(fName, buffer.data(), "Nut");
  Cursor->PutField(fAuto, buffer.data(), &autoValue);
  vdbtest::AppendTestRecord(*Cursor->TableManager(), buffer.data());
  Flush(nullptr);
  Cursor->ForceRefresh();
  Cursor->SetToBegin();
  Cursor->GetNextRecord(nullptr);
  ASSERT_EQ(Cursor->CloneCurrentRecord(Record.data()), ReadOK);
  EXPECT_EQ(GetValue<Integer>(fID, Record), 5);
  EXPECT_EQ(GetText(fName, Record), "Nut");
  bool blank = false;
  GetValue<Integer>(fAuto, Record, &blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(TVDBCursor::GetRecordID(Record.data()), 0);
  EXPECT_EQ(TVDBCursor::GetRecordNo(Record.data()), 0);
}

}  // namespace
