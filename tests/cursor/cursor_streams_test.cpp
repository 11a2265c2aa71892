// The binary table stream: loading by field names into another structure, a
// string into a wider and a narrower field, the stream of a small table with
// a BLOB pinned byte by byte, the older versions that load and the versions
// that do not, a stream cut at every offset, an empty block, and mode 1
// keeping record numbers, IDs and hashes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/engine_error_code.h"
#include "support/golden_bytes.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

TVDBCursor& OpenTable(vdbtest::CursorDatabase& Db, const std::string& Name,
                      const std::vector<vdbtest::TestField>& Fields) {
  vdbtest::CreateTestTable(Db.Database(), Name, Fields);
  TVDBCursor& cursor = *Db.NewCursor(Name);
  cursor.OpenCursor();
  return cursor;
}

// A saved stream, freed with the test.
struct Stream {
  Byte* Buffer = nullptr;
  Integer Size = 0;
  ~Stream() { FreeBufferAndNil(Buffer); }
  std::vector<Byte> Bytes() const { return std::vector<Byte>(Buffer, Buffer + Size); }
};

void Save(TVDBCursor& Cursor, Byte Mode, Stream& Out) {
  FreeBufferAndNil(Out.Buffer);
  Cursor.SaveToStream(Out.Buffer, Out.Size, Mode, false);
}

// What an engine error said.
std::string TextOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& E) {
    return E.ErrorText();
  }
  return {};
}

// Appends a record of an integer, a text and (when given) a float.
void Append(TVDBCursor& Cursor, Word IntField, Integer I, Word TextField, const char* Text, Word FloatField = 0,
            double F = 0) {
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.InitRecord(record.data());
  Cursor.PutField(IntField, record.data(), &I);
  if (Text != nullptr) Cursor.PutField(TextField, record.data(), Text);
  if (FloatField != 0) Cursor.PutField(FloatField, record.data(), &F);
  Cursor.AppendRecord(record.data());
}

// "a:b:c" of each record by the fields' names.
std::vector<std::string> Rows(TVDBCursor& Cursor) {
  std::vector<std::string> rows;
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.ForceRefresh();
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    std::string row;
    for (const char* name : {"a", "b", "c"}) {
      const TVDBFieldDefinition* field = nullptr;
      for (Word p = 1; p <= Cursor.FieldCount(); ++p)
        if (CompareTextAnsi(Cursor.GetFieldDefinitionByPos(p)->FieldName, name) == 0)
          field = Cursor.GetFieldDefinitionByPos(p);
      if (field == nullptr) continue;
      std::vector<Byte> value(field->DataSize + 8u, 0);
      bool blank = true;
      Cursor.GetField(field->FieldNum, record.data(), value.data(), blank);
      if (!row.empty()) row += ":";
      if (blank) {
        row += "-";
      } else if (field->DataType == dtInteger) {
        Integer i;
        std::memcpy(&i, value.data(), 4);
        row += std::to_string(i);
      } else if (field->DataType == dtFloat) {
        double f;
        std::memcpy(&f, value.data(), 8);
        row += std::to_string(f);
      } else {
        row += reinterpret_cast<const char*>(value.data());
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(CursorStreams, LoadsByFieldNamesIntoAnotherStructure) {
  vdbtest::CursorDatabase db;
  TVDBCursor& a = OpenTable(db, "A", {{.Name = "a", .DataType = dtInteger},
                                      {.Name = "b", .DataType = dtString, .Length = 10},
                                      {.Name = "c", .DataType = dtFloat}});
  Append(a, 1, 1, 2, "one", 3, 1.5);
  Append(a, 1, 2, 2, nullptr, 3, -2);
  a.ForceRefresh();
  Stream stream;
  Save(a, 0, stream);
  TVDBCursor& b = OpenTable(db, "B", {{.Name = "c", .DataType = dtFloat},
                                      {.Name = "a", .DataType = dtInteger},
                                      {.Name = "B", .DataType = dtString, .Length = 30}});
  b.LoadFromStream(stream.Buffer, stream.Size, 0, false, false);
  EXPECT_EQ(Rows(b), Rows(a));

  TVDBCursor& lacking = OpenTable(db, "C", {{.Name = "a", .DataType = dtInteger}});
  EXPECT_EQ(ErrorCodeOf([&] { lacking.LoadFromStream(stream.Buffer, stream.Size, 0, false, false); }), 9985);
  EXPECT_EQ(lacking.RecordCount(), 0);
}

TEST(CursorStreams, AStringLoadsIntoANarrowerFieldOnlyWhenItFits) {
  vdbtest::CursorDatabase db;
  TVDBCursor& narrow = OpenTable(db, "Narrow", {{.Name = "a", .DataType = dtInteger},
                                                {.Name = "b", .DataType = dtString, .Length = 19}});
  TVDBCursor& wide = OpenTable(db, "Wide", {{.Name = "a", .DataType = dtInteger},
                                            {.Name = "b", .DataType = dtString, .Length = 29}});
  Append(narrow, 1, 1, 2, "nineteen characters");
  narrow.ForceRefresh();
  Stream stream;
  Save(narrow, 0, stream);
  wide.LoadFromStream(stream.Buffer, stream.Size, 0, false, false);
  EXPECT_EQ(Rows(wide), std::vector<std::string>{"1:nineteen characters"});

  Append(wide, 1, 2, 2, "fits");
  wide.ForceRefresh();
  Save(wide, 0, stream);
  vdbtest::CursorDatabase other;
  TVDBCursor& target = OpenTable(other, "Narrow", {{.Name = "a", .DataType = dtInteger},
                                                   {.Name = "b", .DataType = dtString, .Length = 19}});
  target.LoadFromStream(stream.Buffer, stream.Size, 0, false, false);
  EXPECT_EQ(Rows(target), (std::vector<std::string>{"1:nineteen characters", "2:fits"}));

  Append(wide, 1, 3, 2, "twenty-nine characters, long!");
  wide.ForceRefresh();
  Save(wide, 0, stream);
  vdbtest::CursorDatabase third;
  TVDBCursor& cut = OpenTable(third, "Narrow", {{.Name = "a", .DataType = dtInteger},
                                                {.Name = "b", .DataType = dtString, .Length = 19}});
  EXPECT_EQ(TextOf([&] { cut.LoadFromStream(stream.Buffer, stream.Size, 0, false, false); }),
            "An error occurred during the loading of a stream into the table 'Narrow' - Invalid data value in stream "
            "data");
  EXPECT_EQ(Rows(cut).size(), 2u);
}

// The stream header of a table of an integer "I" and a BLOB "M".
std::vector<Byte> HeaderBytes(Int64 Version, Word BlobSize, bool OneByteSizes) {
  std::vector<Byte> bytes(16);
  MD5DigestToBytes(GetEngineManager().FSignatureDigest, bytes.data());
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<Byte>(Version >> (8 * i)));
  bytes.insert(bytes.end(), {2, 0});
  const auto entry = [&](Byte Type, Word Size, char Name) {
    bytes.push_back(Type);
    bytes.push_back(static_cast<Byte>(Size));
    if (!OneByteSizes) bytes.push_back(static_cast<Byte>(Size >> 8));
    bytes.insert(bytes.end(), {0, 1, static_cast<Byte>(Name)});
  };
  entry(dtInteger, 4, 'I');
  entry(dtBlob, BlobSize, 'M');
  return bytes;
}

TEST(CursorStreams, TheStreamOfASmallTableIsPinned) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Small", {{.Name = "I", .DataType = dtInteger}, {.Name = "M", .DataType = dtBlob}});
  std::vector<Byte> record(table.RecordSize());
  table.InitRecord(record.data());
  const Integer one = 1;
  table.PutField(1, record.data(), &one);
  Integer size = 0;
  table.OpenBlob(2, record.data(), 2, false, false, size);
  table.PutBlob(2, record.data(), 0, "abc", 3, false);
  table.AppendRecord(record.data());
  table.FreeBlob(2, record.data(), false, false);
  Append(table, 1, 2, 0, nullptr);
  table.ForceRefresh();
  Stream stream;
  Save(table, 0, stream);
  const Word blobSize = table.GetFieldDefinitionByPos(2)->DataSize;
  const std::vector<Byte> header = HeaderBytes(45000, blobSize, false);
  TMD5Digest digest = GetEngineManager().FSignatureDigest;
  std::vector<Byte> signature(16);
  MD5DigestToBytes(digest, signature.data());
  vdbtest::ExpectGoldenBytes(
      stream.Bytes(),
      {{"signature", 0, signature},
       {"version", 16, {0xC8, 0xAF, 0, 0, 0, 0, 0, 0}},
       {"field count", 24, {2, 0}},
       {"field I", 26, {dtInteger, 4, 0, 0, 1, 'I'}},
       {"field M", 32, {dtBlob, static_cast<Byte>(blobSize), static_cast<Byte>(blobSize >> 8), 0, 1, 'M'}},
       {"record 1 I", 38, {1, 1, 0, 0, 0}},
       {"record 1 M", 43, {1, 3, 0, 0, 0, 'a', 'b', 'c'}},
       {"record 2 I", 51, {1, 2, 0, 0, 0}},
       {"record 2 M", 56, {0}}});
  EXPECT_EQ(stream.Size, 57);
  EXPECT_EQ(std::vector<Byte>(stream.Buffer, stream.Buffer + header.size()), header);
}

TEST(CursorStreams, VersionsThatLoadAndVersionsThatDoNot) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Small", {{.Name = "I", .DataType = dtInteger}, {.Name = "M", .DataType = dtBlob}});
  const Word blobSize = table.GetFieldDefinitionByPos(2)->DataSize;
  struct Case {
    Int64 Version;
    bool OneByteSizes;
    Byte Mode;
    bool Loads;
  };
  const std::vector<Case> cases = {
      {40100, true, 0, true}, {41000, false, 1, true}, {45000, false, 1, true},
      {45001, false, 0, false}, {0, false, 0, false}, {-1, false, 0, false},
  };
  Integer loaded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    std::vector<Byte> bytes = HeaderBytes(c.Version, c.OneByteSizes ? 9 : blobSize, c.OneByteSizes);
    if (c.Mode == 1) {
      // Number, ID, (hash from version 41800) and status.
      bytes.insert(bytes.end(), {7, 0, 0, 0, static_cast<Byte>(70 + loaded), 0, 0, 0});
      if (c.Version >= 41800) bytes.insert(bytes.end(), 16, 0xAB);
      bytes.push_back(0);
    }
    bytes.insert(bytes.end(), {1, 42, 0, 0, 0, 1, 2, 0, 0, 0, 'h', 'i'});
    const std::string text =
        TextOf([&] { table.LoadFromStream(bytes.data(), static_cast<Integer>(bytes.size()), c.Mode, false, false); });
    if (c.Loads) {
      EXPECT_EQ(text, "");
      ++loaded;
    } else {
      EXPECT_EQ(text,
                "An error occurred during the loading of a stream into the table 'Small' - Invalid engine version "
                "number in stream data");
    }
    table.ForceRefresh();
    EXPECT_EQ(table.RecordCount(), loaded);
  }
}

TEST(CursorStreams, AStreamCutAnywhereKeepsTheRecordsBeforeTheCut) {
  vdbtest::CursorDatabase db;
  TVDBCursor& source = OpenTable(db, "A", {{.Name = "a", .DataType = dtInteger},
                                           {.Name = "b", .DataType = dtString, .Length = 10},
                                           {.Name = "c", .DataType = dtBlob}});
  std::vector<Byte> record(source.RecordSize());
  for (Integer i = 1; i <= 3; ++i) {
    source.InitRecord(record.data());
    source.PutField(1, record.data(), &i);
    source.PutField(2, record.data(), "xy");
    Integer size = 0;
    source.OpenBlob(3, record.data(), 2, false, false, size);
    source.PutBlob(3, record.data(), 0, "blob", 4, false);
    source.AppendRecord(record.data());
    source.FreeBlob(3, record.data(), false, false);
  }
  source.ForceRefresh();
  Stream stream;
  Save(source, 0, stream);
  // The offsets where whole records end.
  const Integer headerEnd = 16 + 8 + 2 + 3 * 5 + 3;
  const Integer recordSize = 5 + 1 + source.GetFieldDefinitionByPos(2)->DataSize + 9;
  ASSERT_EQ(stream.Size, headerEnd + 3 * recordSize);
  const std::string prefix = "An error occurred during the loading of a stream into the table 'T' - ";
  for (Integer cut = 1; cut < stream.Size; ++cut) {
    SCOPED_TRACE(cut);
    vdbtest::CursorDatabase target;
    TVDBCursor& table = OpenTable(target, "T", {{.Name = "a", .DataType = dtInteger},
                                                {.Name = "b", .DataType = dtString, .Length = 10},
                                                {.Name = "c", .DataType = dtBlob}});
    const std::string text = TextOf([&] { table.LoadFromStream(stream.Buffer, cut, 0, false, false); });
    const bool boundary = cut >= headerEnd && (cut - headerEnd) % recordSize == 0;
    if (boundary) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
      EXPECT_NE(text.find("in stream data"), std::string::npos) << text;
    }
    table.ForceRefresh();
    EXPECT_EQ(table.RecordCount(), cut < headerEnd ? 0 : (cut - headerEnd) / recordSize);
    EXPECT_TRUE(table.IsOpen());
  }
}

TEST(CursorStreams, DamagedHeadersAreRefused) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Small", {{.Name = "I", .DataType = dtInteger}, {.Name = "M", .DataType = dtBlob}});
  const Word blobSize = table.GetFieldDefinitionByPos(2)->DataSize;
  struct Case {
    const char* Name;
    std::function<void(std::vector<Byte>&)> Damage;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {"foreign signature", [](std::vector<Byte>& B) { B[3] ^= 1; }, "Invalid signature in stream data"},
      {"field count above 1024", [](std::vector<Byte>& B) { B[24] = 0x01; B[25] = 0x04; },
       "Invalid field count in stream data"},
      {"unknown field type", [](std::vector<Byte>& B) { B[26] = 13; }, "Invalid field definitions in stream data"},
      {"name past the end", [](std::vector<Byte>& B) { B[36] = 200; }, "Invalid field definitions in stream data"},
      {"BLOB length past the end", [](std::vector<Byte>& B) { B[44] = 0xFF; }, "Invalid BLOB data value in stream data"},
      {"negative BLOB length", [](std::vector<Byte>& B) { B[47] = 0x80; }, "Invalid BLOB data value in stream data"},
      {"BLOB into a non-BLOB field", [](std::vector<Byte>& B) { B[37] = 'I'; },
       "Invalid data value in stream data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Byte> bytes = HeaderBytes(45000, blobSize, false);
    bytes.insert(bytes.end(), {1, 42, 0, 0, 0, 1, 2, 0, 0, 0, 'h', 'i'});
    c.Damage(bytes);
    EXPECT_EQ(TextOf([&] { table.LoadFromStream(bytes.data(), static_cast<Integer>(bytes.size()), 0, false, false); }),
              std::string("An error occurred during the loading of a stream into the table 'Small' - ") + c.Message);
    table.ForceRefresh();
    EXPECT_EQ(table.RecordCount(), 0);
  }
  // A string value without its terminator.
  TVDBCursor& text = OpenTable(db, "Text", {{.Name = "S", .DataType = dtString, .Length = 3}});
  std::vector<Byte> bytes(16);
  MD5DigestToBytes(GetEngineManager().FSignatureDigest, bytes.data());
  bytes.insert(bytes.end(), {0xC8, 0xAF, 0, 0, 0, 0, 0, 0, 1, 0, dtString, 4, 0, 0, 1, 'S', 1, 'a', 'b', 'c', 'd'});
  EXPECT_EQ(TextOf([&] { text.LoadFromStream(bytes.data(), static_cast<Integer>(bytes.size()), 0, false, false); }),
            "An error occurred during the loading of a stream into the table 'Text' - Invalid data value in stream "
            "data");
}

TEST(CursorStreams, AnEmptyBlockChangesNothing) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "A", {{.Name = "a", .DataType = dtInteger}});
  Append(table, 1, 1, 0, nullptr);
  table.ForceRefresh();
  const Byte none = 0;
  for (const Byte mode : {0, 1, 2}) table.LoadFromStream(&none, 0, mode, false, false);
  table.ForceRefresh();
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST(CursorStreams, ModeOneKeepsNumbersIDsAndHashes) {
  vdbtest::CursorDatabase db;
  TVDBCursor& empty = OpenTable(db, "Empty", {{.Name = "a", .DataType = dtInteger},
                                              {.Name = "bb", .DataType = dtString, .Length = 10}});
  Stream stream;
  Save(empty, 1, stream);
  // Signature, version, count and two entries; no records.
  EXPECT_EQ(stream.Size, 16 + 8 + 2 + 6 + 7);

  TVDBCursor& source = OpenTable(db, "Source", {{.Name = "a", .DataType = dtInteger},
                                                {.Name = "bb", .DataType = dtString, .Length = 10}});
  for (Integer i = 1; i <= 6; ++i) Append(source, 1, i, 2, "v");
  // Deleted records leave gaps in the physical numbers.
  std::vector<Byte> record(source.RecordSize());
  source.ForceRefresh();
  for (const Integer number : {2, 4, 6}) {
    source.SetCurrentRecord(number);
    source.GetCurrentRecord(record.data(), false);
    source.DeleteRecord(record.data());
  }
  source.ForceRefresh();
  Save(source, 1, stream);
  TVDBCursor& copy = OpenTable(db, "Copy", {{.Name = "a", .DataType = dtInteger},
                                            {.Name = "bb", .DataType = dtString, .Length = 10}});
  copy.LoadFromStream(stream.Buffer, stream.Size, 1, false, false);
  ASSERT_EQ(copy.PhysicalRecordsUsed(), 3);
  std::vector<Byte> original(source.RecordSize());
  std::vector<Byte> loaded(copy.RecordSize());
  for (Integer n = 1; n <= 3; ++n) {
    const Integer number = 2 * n - 1;
    ASSERT_TRUE(source.ReadRecordToBuffer(number, false, vdb::cursor::DirectionNone, original.data(), false));
    ASSERT_TRUE(copy.ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, loaded.data(), false));
    EXPECT_EQ(TVDBCursor::GetRecordNo(loaded.data()), number);
    EXPECT_EQ(TVDBCursor::GetRecordID(loaded.data()), TVDBCursor::GetRecordID(original.data()));
    EXPECT_TRUE(MD5DigestsEqual(TVDBCursor::GetRecordHash(loaded.data()), TVDBCursor::GetRecordHash(original.data())));
  }
}

}  // namespace
