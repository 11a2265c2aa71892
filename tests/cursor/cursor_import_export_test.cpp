// Delimited text import and export: a round trip of every field type under
// several delimiters, decimal separators and date and time formats, one
// export compared with its golden text, the import's cases (headers, field
// counts, empty slots, bad values and their places, lines across the read
// pieces and past the line bound, bare LF, a value after a value, a
// duplicate key) and the export's (no fields, BLOB fields, a filter, byte
// values), and the delimiters refused before anything is read or written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Text;
}

// What an engine error said.
struct Raised {
  Word Code = 0;
  std::string Text;
  Integer Line = 0;
  Integer Column = 0;
};

template <class F>
Raised RaisedBy(F&& Call) {
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& E) {
    return {E.ErrorCode(), E.ErrorText(), E.ErrorLine(), E.ErrorColumn()};
  }
  return {};
}

// A table of the fixture, opened shared.
TVDBCursor& OpenTable(vdbtest::CursorDatabase& Db, const std::string& Name,
                      const std::vector<vdbtest::TestField>& Fields, const std::vector<vdbtest::TestIndex>& Indexes = {}) {
  vdbtest::CreateTestTable(Db.Database(), Name, Fields, Indexes);
  TVDBCursor& cursor = *Db.NewCursor(Name);
  cursor.OpenCursor();
  return cursor;
}

// The cursor's field definitions as an import or export takes them.
std::vector<TVDBFieldDefinition*> AllFields(TVDBCursor& Cursor) {
  std::vector<TVDBFieldDefinition*> fields;
  for (Word position = 1; position <= Cursor.FieldCount(); ++position)
    fields.push_back(Cursor.GetFieldDefinitionByPos(position));
  return fields;
}

// The stored bytes of every field of every record in the cursor's order
// (nullopt for null), BLOB fields left out.
std::vector<std::vector<std::optional<std::vector<Byte>>>> StoredValues(TVDBCursor& Cursor) {
  std::vector<std::vector<std::optional<std::vector<Byte>>>> rows;
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    auto& row = rows.emplace_back();
    for (Word position = 1; position <= Cursor.FieldCount(); ++position) {
      const TVDBFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(position);
      if (field.DataType == dtBlob) continue;
      std::vector<Byte> value(field.DataSize + 64u, 0);
      bool blank = true;
      Cursor.GetField(field.FieldNum, record.data(), value.data(), blank);
      value.resize(field.DataSize);
      // A text compares up to its terminator.
      if (field.DataType == dtString)
        value.resize(strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
      row.push_back(blank ? std::nullopt : std::optional(value));
    }
  }
  return rows;
}

// --- The round trip ------------------------------------------------------------------------

const std::vector<vdbtest::TestField> kEveryType{
    {.Name = "S", .DataType = dtString, .Length = 40},
    {.Name = "D", .DataType = dtDate},
    {.Name = "T", .DataType = dtTime},
    {.Name = "TS", .DataType = dtTimeStamp},
    {.Name = "B", .DataType = dtBoolean},
    {.Name = "SI", .DataType = dtSmallInt},
    {.Name = "I", .DataType = dtInteger},
    {.Name = "W", .DataType = dtWord},
    {.Name = "L", .DataType = dtLargeInt},
    {.Name = "A", .DataType = dtInteger, .SubType = sdtAutoInc},
    {.Name = "F", .DataType = dtFloat},
    {.Name = "N", .DataType = dtBCD, .Decimals = 4},
    {.Name = "M", .DataType = dtBlob, .SubType = sdtMemo},
    {.Name = "G", .DataType = dtBlob},
};

struct TRow {
  const char* S;
  Integer Year, Month, Day;
  Integer Hour, Minute, Second, MSec;
  Word B;
  SmallInt SI;
  Integer I;
  Word W;
  Int64 L;
  double F;
  Currency N;
};

void PutRow(TVDBCursor& Cursor, const TRow& Row) {
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.InitRecord(record.data());
  const Integer date = static_cast<Integer>(vdb::platform::DayNumberFromDate(Row.Year, Row.Month, Row.Day));
  const Integer time = ((Row.Hour * 60 + Row.Minute) * 60 + Row.Second) * 1000 + Row.MSec;
  const double stamp = static_cast<double>(date) * 86400000.0 + time;
  Byte bcd[BcdFieldSize] = {};
  vdb::platform::CurrToBcdField(Row.N, bcd, 4);
  Cursor.PutField(1, record.data(), Row.S);
  Cursor.PutField(2, record.data(), &date);
  Cursor.PutField(3, record.data(), &time);
  Cursor.PutField(4, record.data(), &stamp);
  Cursor.PutField(5, record.data(), &Row.B);
  Cursor.PutField(6, record.data(), &Row.SI);
  Cursor.PutField(7, record.data(), &Row.I);
  Cursor.PutField(8, record.data(), &Row.W);
  Cursor.PutField(9, record.data(), &Row.L);
  Cursor.PutField(11, record.data(), &Row.F);
  Cursor.PutField(12, record.data(), bcd);
  Cursor.AppendRecord(record.data());
}

void PutNullRow(TVDBCursor& Cursor) {
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.InitRecord(record.data());
  Cursor.AppendRecord(record.data());
}

struct TSettings {
  char Delimiter;
  char DecSeparator;
  const char* DateFormat;
  const char* TimeFormat;
  bool Seconds;
  bool MSecs;
};

TEST(CursorImportExport, EveryTypeRoundTripsUnderEachSetting) {
  const std::vector<TSettings> settings = {
      {',', '.', "yyyy-mm-dd", "hh:mm:ss.zzz", true, true},
      {';', ',', "dd.mm.yyyy", "hh:mm:ss", true, false},
      {'\t', '.', "mm/dd/yyyy", "hh:mm AM/PM", false, false},
      {';', '.', "dd.mm.yy", "hh:mm:ss.zzz", true, true},
      {'\t', ',', "yyyy-mm-dd", "hh:mm AM/PM", false, false},
  };
  for (const TSettings& s : settings) {
    SCOPED_TRACE(std::string("delimiter ") + s.Delimiter + " date " + s.DateFormat + " time " + s.TimeFormat);
    vdbtest::CursorDatabase db;
    TVDBCursor& source = OpenTable(db, "Source", kEveryType);
    const Integer second = s.Seconds ? 7 : 0;
    const Integer msec = s.MSecs ? 250 : 0;
    PutRow(source, {"  He said \"hi\", it's; fine\tok", 2001, 2, 3, 13, 45, second, msec, 1, -32768,
                    std::numeric_limits<Integer>::min(), 65535, std::numeric_limits<Int64>::min(), -12.375,
                    12345678});
    PutNullRow(source);
    PutRow(source, {"", 2030, 12, 31, 0, 0, 0, 0, 0, 32767, std::numeric_limits<Integer>::max(), 0,
                    std::numeric_limits<Int64>::max(), 1e-300, -1});
    PutRow(source, {"'", 1999, 1, 1, 23, 59, second, msec, 0, 0, 0, 1, 0, 1.7e308, 0});
    source.ForceRefresh();
    const std::string path = db.Folder() + "export.txt";
    const auto sourceFields = AllFields(source);
    ASSERT_EQ(source.ExportTable(path, s.Delimiter, source.FieldCount(), sourceFields, s.DateFormat, s.TimeFormat,
                                 s.DecSeparator, false, false),
              4);

    TVDBCursor& twin = OpenTable(db, "Twin", kEveryType);
    auto twinFields = AllFields(twin);
    EXPECT_EQ(twin.ImportTable(path, s.Delimiter, twin.FieldCount(), twinFields, s.DateFormat, s.TimeFormat,
                               s.DecSeparator, false, false),
              4);
    EXPECT_EQ(StoredValues(twin), StoredValues(source)) << ReadFile(path);
  }
}

TEST(CursorImportExport, ExportMatchesItsGoldenText) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Small", {{.Name = "S", .DataType = dtString, .Length = 10},
                                              {.Name = "I", .DataType = dtInteger},
                                              {.Name = "F", .DataType = dtFloat},
                                              {.Name = "N", .DataType = dtBCD, .Decimals = 4},
                                              {.Name = "D", .DataType = dtDate},
                                              {.Name = "B", .DataType = dtBoolean},
                                              {.Name = "M", .DataType = dtBlob, .SubType = sdtMemo}});
  std::vector<Byte> record(table.RecordSize());
  table.InitRecord(record.data());
  const Integer i = -7;
  const double f = 1.5;
  Byte bcd[BcdFieldSize] = {};
  vdb::platform::CurrToBcdField(12345, bcd, 4);
  const Integer d = static_cast<Integer>(vdb::platform::DayNumberFromDate(2001, 2, 3));
  const Word b = 1;
  table.PutField(1, record.data(), "a\"b,c");
  table.PutField(2, record.data(), &i);
  table.PutField(3, record.data(), &f);
  table.PutField(4, record.data(), bcd);
  table.PutField(5, record.data(), &d);
  table.PutField(6, record.data(), &b);
  table.AppendRecord(record.data());
  PutNullRow(table);
  table.ForceRefresh();
  const std::string path = db.Folder() + "small.txt";
  EXPECT_EQ(table.ExportTable(path, ',', table.FieldCount(), AllFields(table), "yyyy-mm-dd", "hh:mm:ss", '.', true,
                              false),
            2);
  EXPECT_EQ(ReadFile(path),
            "S,I,F,N,D,B,M\r\n"
            "\"a\"\"b,c\",-7,1.5,1.2345,2001-02-03,True,\r\n"
            ",,,,,,\r\n");
}

TEST(CursorImportExport, ADecimalBeyondTheFieldsIsRounded) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Money", {{.Name = "N", .DataType = dtBCD, .Decimals = 4}});
  const std::string path = db.Folder() + "money.txt";
  WriteFile(path, "1.23456\r\n-0.00005\r\n");
  auto fields = AllFields(table);
  ASSERT_EQ(table.ImportTable(path, ',', 1, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false), 2);
  const auto rows = StoredValues(table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(vdb::platform::BcdFieldToCurr(rows[0][0]->data()), 12346);
  EXPECT_EQ(vdb::platform::BcdFieldToCurr(rows[1][0]->data()), -1);
}

// --- Import cases --------------------------------------------------------------------------

const std::vector<vdbtest::TestField> kParts{
    {.Name = "Code", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Price", .DataType = dtFloat},
    {.Name = "Day", .DataType = dtDate},
};
const std::vector<vdbtest::TestIndex> kPartsIndexes{{"ByCode", {1}, true}};

// The Code and Name of each record (Name "-" for null).
std::vector<std::string> PartsOf(TVDBCursor& Cursor) {
  std::vector<std::string> rows;
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    Integer code = 0;
    char name[32] = {};
    bool codeBlank = true;
    bool nameBlank = true;
    Cursor.GetField(1, record.data(), &code, codeBlank);
    Cursor.GetField(2, record.data(), name, nameBlank);
    rows.push_back((codeBlank ? std::string("-") : std::to_string(code)) + ":" + (nameBlank ? "-" : name));
  }
  return rows;
}

TEST(CursorImportExport, ImportCases) {
  struct Case {
    std::string Name;
    std::string Text;
    // Columns by field position (0: an empty slot); empty with ReadHeaders.
    std::vector<Word> Columns;
    bool ReadHeaders = false;
    Word Code = 0;
    std::string Message{};
    Integer Line = 0;
    Integer Column = 0;
    std::vector<std::string> Rows{};
  };
  const std::string prefix = "An error occurred during the import into the table 'Parts' - ";
  const std::vector<Word> all{1, 2, 3, 4};
  const std::vector<Case> cases = {
      {"empty file", "", all, false, 0, "", 0, 0, {}},
      {"last line without CR LF", "1,a\r\n2,b", all, false, 0, "", 0, 0, {"1:a", "2:b"}},
      {"unknown header name", "Code,Nope\r\n1,x\r\n", {}, true, 9985, "", 0, 0, {}},
      {"header subset in another order", "Name,Code\r\nx,1\r\n\"y\",2\r\n", {}, true, 0, "", 0, 0, {"1:x", "2:y"}},
      {"too many fields", "1,a,1.5,2001-01-01,9\r\n", all, false, 11309, "Invalid number of fields in import data", 1,
       20, {}},
      {"fewer fields", "1\r\n2,,2.5\r\n", all, false, 0, "", 0, 0, {"1:-", "2:-"}},
      {"an empty slot", "zz,5\r\nyy\r\nxx,6", {0, 1}, false, 0, "", 0, 0, {"5:-", "6:-"}},
      {"bad number on line 3", "1,a,1.5\r\n2,b,2.5\r\n3,c,x.5\r\n", all, false, 11309,
       "Invalid expression x.5 found  in import data", 3, 5, {"1:a", "2:b"}},
      {"bad date on line 3", "1,a\r\n2,b\r\n3,c,1,2001-13-01\r\n", all, false, 11309,
       "Invalid expression 2001-13-01 found  in import data", 3, 7, {"1:a", "2:b"}},
      {"bare LF lines", "1,a\n2,b\n", all, false, 11309, "Missing \r in import data", 1, 4, {}},
      {"CR without LF", "1,a\r2,b\r\n", all, false, 11309, "Expected \n but instead found 2 in import data", 1, 5, {}},
      {"a value after a value", "1,\"ab\"cd\r\n", all, false, 11309, "Expected , but instead found cd in import data",
       1, 7, {}},
      {"unclosed quote", "1,a\r\n2,\"b\r\n", all, false, 11309, "Missing \" in import data", 2, 5, {"1:a"}},
      {"duplicate key", "1,a\r\n2,b\r\n1,c\r\n", all, false, 9729, "", 3, 1, {"1:a", "2:b"}},
      {"NUL in the last line", std::string("1,a\r\n2,b\0c", 10), all, false, 11309,
       "Invalid NUL character in import data", 2, 4, {"1:a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    vdbtest::CursorDatabase db;
    TVDBCursor& table = OpenTable(db, "Parts", kParts, kPartsIndexes);
    const std::string path = db.Folder() + "parts.txt";
    WriteFile(path, c.Text);
    std::vector<TVDBFieldDefinition*> slots(c.ReadHeaders ? 1024 : 0, nullptr);
    for (const Word column : c.Columns) slots.push_back(column == 0 ? nullptr : table.GetFieldDefinitionByPos(column));
    Integer appended = -1;
    const Raised raised = RaisedBy([&] {
      appended = table.ImportTable(path, ',', static_cast<Word>(c.ReadHeaders ? 0 : slots.size()), slots,
                                   "yyyy-mm-dd", "hh:mm:ss", '.', c.ReadHeaders, false);
    });
    EXPECT_EQ(raised.Code, c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(raised.Text, prefix + c.Message);
    }
    if (c.Line != 0) {
      EXPECT_EQ(raised.Line, c.Line);
      EXPECT_EQ(raised.Column, c.Column);
    }
    if (c.Code == 0) {
      EXPECT_EQ(appended, static_cast<Integer>(c.Rows.size()));
    }
    EXPECT_EQ(PartsOf(table), c.Rows);
    // The header's definitions were the import's own.
    if (c.ReadHeaders) {
      for (const TVDBFieldDefinition* slot : slots) EXPECT_EQ(slot, nullptr);
    }
  }
}

TEST(CursorImportExport, LinesAcrossPiecesAndTheLineBound) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Parts", kParts, kPartsIndexes);
  auto fields = AllFields(table);
  const std::string path = db.Folder() + "long.txt";
  // About 200 KB of lines of varying length, so that lines cross the edges
  // of the 64 KiB pieces at every place.
  std::string text;
  Integer rows = 0;
  while (text.size() < 200000) {
    ++rows;
    text += std::to_string(rows) + ",\"" + std::string(static_cast<std::size_t>(rows % 19), 'x') + "\"," +
            std::to_string(rows) + ".25\r\n";
  }
  WriteFile(path, text);
  EXPECT_EQ(table.ImportTable(path, ',', 4, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false), rows);
  EXPECT_EQ(table.RecordCount(), rows);

  // A 100 KB line: its long value is cut to the field.
  WriteFile(path, "1000000,\"" + std::string(100000, 'y') + "\",1\r\n");
  EXPECT_EQ(table.ImportTable(path, ',', 4, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false), 1);

  // A line past the bound is refused at its line.
  WriteFile(path, "1000001,a\r\n1000002,\"" + std::string(3 << 20, 'z') + "\"\r\n1000003,b\r\n");
  const Raised raised = RaisedBy(
      [&] { table.ImportTable(path, ',', 4, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false); });
  EXPECT_EQ(raised.Code, 11309);
  EXPECT_EQ(raised.Text, "An error occurred during the import into the table 'Parts' - Line too long in import data");
  EXPECT_EQ(raised.Line, 2);
  EXPECT_EQ(table.RecordCount(), rows + 2);
}

TEST(CursorImportExport, UnusableDelimitersAreRefusedFirst) {
  struct Case {
    char Delimiter;
    char DecSeparator;
    const char* DateFormat;
    const char* TimeFormat;
  };
  const std::vector<Case> cases = {
      {'.', '.', "yyyy-mm-dd", "hh:mm:ss"}, {'"', '.', "yyyy-mm-dd", "hh:mm:ss"},
      {'\'', '.', "yyyy-mm-dd", "hh:mm:ss"}, {' ', '.', "yyyy-mm-dd", "hh:mm:ss"},
      {'\r', '.', "yyyy-mm-dd", "hh:mm:ss"}, {'\n', '.', "yyyy-mm-dd", "hh:mm:ss"},
      {'\0', '.', "yyyy-mm-dd", "hh:mm:ss"}, {'-', '.', "yyyy-mm-dd", "hh:mm:ss"},
      {':', '.', "yyyy-mm-dd", "hh:mm:ss"}, {'/', '.', "yyyy-mm-dd", "hh:mm AM/PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Delimiter));
    vdbtest::CursorDatabase db;
    TVDBCursor& table = OpenTable(db, "Parts", kParts, kPartsIndexes);
    auto fields = AllFields(table);
    const std::string in = db.Folder() + "in.txt";
    WriteFile(in, "1,a\r\n");
    EXPECT_EQ(ErrorCodeOf([&] {
                table.ImportTable(in, c.Delimiter, 4, fields, c.DateFormat, c.TimeFormat, c.DecSeparator, false,
                                  false);
              }),
              11309);
    EXPECT_EQ(table.RecordCount(), 0);
    const std::string out = db.Folder() + "out.txt";
    EXPECT_EQ(ErrorCodeOf([&] {
                table.ExportTable(out, c.Delimiter, 4, fields, c.DateFormat, c.TimeFormat, c.DecSeparator, false,
                                  false);
              }),
              11310);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// --- Export cases --------------------------------------------------------------------------

TEST(CursorImportExport, ExportCases) {
  vdbtest::CursorDatabase db;
  TVDBCursor& table = OpenTable(db, "Parts", kParts, kPartsIndexes);
  const std::string in = db.Folder() + "in.txt";
  WriteFile(in, "1,a\r\n2,b\r\n3,c\r\n4,d\r\n");
  auto fields = AllFields(table);
  ASSERT_EQ(table.ImportTable(in, ',', 4, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false), 4);
  const std::string out = db.Folder() + "out.txt";

  const Raised none = RaisedBy([&] {
    table.ExportTable(out, ',', 0, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false);
  });
  EXPECT_EQ(none.Code, 11310);
  EXPECT_EQ(none.Text,
            "An error occurred during the export from the table 'Parts' - No fields specified for export data");

  // The filter applies.
  Integer handle = 0;
  table.AddFilter("Code > 2", nullptr, false, nullptr, false, false, false, false, handle);
  table.ActivateFilter(handle);
  EXPECT_EQ(table.ExportTable(out, ';', 2, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false), 2);
  EXPECT_EQ(ReadFile(out), "3;\"c\"\r\n4;\"d\"\r\n");
  table.DropFilter(0);

  // A table of BLOB fields only.
  TVDBCursor& blobs = OpenTable(db, "Blobs", {{.Name = "M", .DataType = dtBlob, .SubType = sdtMemo},
                                              {.Name = "G", .DataType = dtBlob}});
  PutNullRow(blobs);
  PutNullRow(blobs);
  blobs.ForceRefresh();
  EXPECT_EQ(blobs.ExportTable(out, ',', 2, AllFields(blobs), "yyyy-mm-dd", "hh:mm:ss", '.', false, false), 2);
  EXPECT_EQ(ReadFile(out), ",\r\n,\r\n");
}

TEST(CursorImportExport, ByteValuesHaveNoTextForm) {
  for (const Byte type : {dtBytes, dtVarBytes}) {
    SCOPED_TRACE(static_cast<int>(type));
    vdbtest::CursorDatabase db;
    TVDBCursor& table = OpenTable(db, "Raw", {{.Name = "I", .DataType = dtInteger},
                                              {.Name = "R", .DataType = type, .Length = 8}});
    std::vector<Byte> record(table.RecordSize());
    table.InitRecord(record.data());
    const Integer i = 1;
    table.PutField(1, record.data(), &i);
    table.AppendRecord(record.data());
    PutNullRow(table);
    table.ForceRefresh();
    const std::string out = db.Folder() + "raw.txt";
    auto fields = AllFields(table);
    // A null value is an empty field; a value has no text form.
    EXPECT_EQ(table.ExportTable(out, ',', 2, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false), 2);
    table.InitRecord(record.data());
    const Byte bytes[8] = {'a', ',', '\r', '\n', 0, '"', 1, 2};
    table.PutField(2, record.data(), bytes);
    table.AppendRecord(record.data());
    table.ForceRefresh();
    const Raised raised = RaisedBy([&] {
      table.ExportTable(out, ',', 2, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, false);
    });
    EXPECT_EQ(raised.Code, 11310);
    EXPECT_EQ(raised.Text, "An error occurred during the export from the table 'Raw' - Error exporting data value");
  }
}

}  // namespace
