// Table and index definitions: every rule of the checks with its engine
// error, the completed layout of a table (offsets, sizes, key sizes), the
// page size the query language picks, the change tests of a restructure,
// the installing of a field list and the renumbering of fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

// The definitions handed to a check, as a caller builds them: names and
// types, no sizes or offsets yet.
struct Definitions {
  Integer LocaleID = 0;
  bool Encrypted = false;
  AnsiString Password;
  Integer IndexPageSize = 4096;
  Integer BlobBlockSize = 512;
  std::vector<TVDBFieldDefinition> Fields;
  Byte IndexCount = 0;
  std::vector<TVDBIndexDefinition> Indexes = std::vector<TVDBIndexDefinition>(IndexDefinitionSlots);

  TVDBFieldDefinition& AddField(const std::string& Name, Byte DataType, Word Length = 0, Byte SubType = 0) {
    TVDBFieldDefinition& field = Fields.emplace_back();
    field.FieldNum = static_cast<Word>(Fields.size());
    field.FieldName = Name;
    field.DataType = DataType;
    field.SubType = SubType;
    field.Length = Length;
    return field;
  }
  TVDBIndexDefinition& AddIndex(const std::string& Name, std::vector<Word> KeyFields, bool Unique = false) {
    TVDBIndexDefinition& index = Indexes.at(++IndexCount);
    index.IndexName = Name;
    index.KeyUnique = Unique;
    for (std::size_t i = 0; i < KeyFields.size(); ++i) index.KeyFields[i] = KeyFields[i];
    return index;
  }
  void Check(TVDBCursor& Cursor, Word FieldCount = 0) {
    Cursor.CheckTableDefinitions(LocaleID, Encrypted, Password, IndexPageSize, BlobBlockSize, 0,
                                 FieldCount != 0 ? FieldCount : static_cast<Word>(Fields.size()), Fields,
                                 IndexCount, Indexes, false);
  }
};

// Five fields: ID integer, Name string(30), Price BCD(2), Notes memo, Born
// date; a unique index on Name and a non-unique one on Born, descending.
Definitions FiveFieldTable() {
  Definitions d;
  d.AddField("ID", dtInteger);
  d.AddField("Name", dtString, 30);
  d.AddField("Price", dtBCD).Decimals = 2;
  d.AddField("Notes", dtBlob, 0, sdtMemo);
  d.AddField("Born", dtDate);
  d.AddIndex("ByName", {2}, true);
  d.AddIndex("ByBorn", {5, 1});
  return d;
}

class CursorDefinitionsTest : public ::testing::Test {
 protected:
  vdbtest::CursorDatabase Db;
  TVDBCursor* Cursor = Db.NewCursor("Defined");
};

TEST_F(CursorDefinitionsTest, EveryBrokenRuleGivesItsCode) {
  struct Case {
    const char* What;
    std::function<void(Definitions&)> Break;
    Word Code;
  };
  const std::string longName(61, 'a');
  const std::vector<Case> cases = {
      {"empty password", [](Definitions& d) { d.Encrypted = true, d.Password = "   "; }, 10015},
      {"long password", [](Definitions& d) { d.Encrypted = true, d.Password = std::string(129, 'p'); },
       10015},
      {"locale not installed", [](Definitions& d) { d.LocaleID = 0x0FFF; }, 15878},
      {"page size too small", [](Definitions& d) { d.IndexPageSize = 1016; }, 9487},
      {"page size too large", [](Definitions& d) { d.IndexPageSize = 16392; }, 9487},
      {"31 secondary indexes", [](Definitions& d) { d.IndexCount = 31; }, 9487},
      {"block size too small", [](Definitions& d) { d.BlobBlockSize = 56; }, 9498},
      {"block size too large", [](Definitions& d) { d.BlobBlockSize = 65544; }, 9498},
      {"empty field name", [](Definitions& d) { d.Fields[1].FieldName = "  "; }, 10038},
      {"RecordID in any case", [](Definitions& d) { d.Fields[1].FieldName = " recordID "; }, 10038},
      {"RecordHash", [](Definitions& d) { d.Fields[1].FieldName = "RECORDHASH"; }, 10038},
      {"digit first", [](Definitions& d) { d.Fields[1].FieldName = "1st"; }, 10038},
      {"name over 60", [&](Definitions& d) { d.Fields[1].FieldName = longName; }, 10038},
      {"Name and NAME", [](Definitions& d) { d.Fields[0].FieldName = "NAME"; }, 10038},
      {"duplicate field number", [](Definitions& d) { d.Fields[4].FieldNum = 1; }, 10000},
      {"no data type", [](Definitions& d) { d.Fields[4].DataType = dtNone; }, 10000},
      {"string of 513", [](Definitions& d) { d.Fields[1].Length = 513; }, 10000},
      {"string of 0", [](Definitions& d) { d.Fields[1].Length = 0; }, 10000},
      {"wide string of 257",
       [](Definitions& d) { d.Fields[1].SubType = sdtWideString, d.Fields[1].Length = 257; }, 10000},
      {"bad default", [](Definitions& d) { d.Fields[0].Default = "abc"; }, 10006},
      {"bad maximum", [](Definitions& d) { d.Fields[4].Maximum = "2020-13-45"; }, 10006},
      {"compression of an integer", [](Definitions& d) { d.Fields[0].Compression = 1; }, 10000},
      {"compression level 10", [](Definitions& d) { d.Fields[3].Compression = 10; }, 10000},
      {"expression field", [](Definitions& d) { d.Fields[4].ExpressionField = true; }, 10000},
      {"empty index name", [](Definitions& d) { d.Indexes[1].IndexName = " "; }, 10022},
      {"index name digit first", [](Definitions& d) { d.Indexes[1].IndexName = "2x"; }, 10022},
      {"index names differing in case", [](Definitions& d) { d.Indexes[2].IndexName = "BYNAME"; }, 10027},
      {"key field naming no field", [](Definitions& d) { d.Indexes[1].KeyFields[0] = 99; }, 10023},
      {"primary key naming no field", [](Definitions& d) { d.Indexes[0].KeyFields[0] = 99; }, 10023},
      {"gap in the key fields", [](Definitions& d) { d.Indexes[2].KeyFields[3] = 1; }, 10023},
      {"BLOB key field", [](Definitions& d) { d.Indexes[1].KeyFields[0] = 4; }, 12292},
      {"key too long for the page",
       [](Definitions& d) {
         d.IndexPageSize = 1024, d.Fields[1].Length = 336, d.Indexes[1].KeyFields[1] = 1;
       },
       10026},
      {"text index on an integer", [](Definitions& d) { d.Indexes[TextIndexPos].KeyFields[0] = 1; }, 12292},
      {"text index naming no field", [](Definitions& d) { d.Indexes[TextIndexPos].KeyFields[0] = 77; },
       10023},
      {"text index gap",
       [](Definitions& d) {
         d.Indexes[TextIndexPos].KeyFields = {2, 0, 4};
       },
       10023},
  };
  for (const Case& c : cases) {
    Definitions d = FiveFieldTable();
    c.Break(d);
    EXPECT_EQ(ErrorCodeOf([&] { d.Check(*Cursor); }), c.Code) << c.What;
  }
  // Field counts outside 1 to 1024, or beyond the array handed in.
  Definitions d = FiveFieldTable();
  d.Fields.resize(1025, d.Fields[0]);
  EXPECT_EQ(ErrorCodeOf([&] { d.Check(*Cursor, 1025); }), 9492);
  d.Fields.resize(5);
  EXPECT_EQ(ErrorCodeOf([&] { d.Check(*Cursor, 6); }), 9492);
  EXPECT_EQ(ErrorCodeOf([&] {
              Cursor->CheckTableDefinitions(0, false, "", 4096, 512, 0, 0, d.Fields, 0, d.Indexes, false);
            }),
            9492);
}

TEST_F(CursorDefinitionsTest, ErrorsNameTheFieldAndTheIndex) {
  Definitions d = FiveFieldTable();
  d.Indexes[0].KeyFields[0] = 99;
  try {
    d.Check(*Cursor);
    FAIL();
  } catch (const std::exception& E) {
    EXPECT_NE(std::string(E.what()).find("Primary"), std::string::npos) << E.what();
  }
  d = FiveFieldTable();
  d.Fields[2].FieldName = "  Price ";
  d.Fields[4].FieldName = "PRICE";
  try {
    d.Check(*Cursor);
    FAIL();
  } catch (const std::exception& E) {
    EXPECT_NE(std::string(E.what()).find("'Price'"), std::string::npos) << E.what();
  }
  EXPECT_EQ(d.Fields[2].FieldName, "Price");  // trimmed before the refusal, and stays so
}

TEST_F(CursorDefinitionsTest, FiveFieldTableIsLaidOutAndKeyed) {
  Definitions d = FiveFieldTable();
  d.Fields[1].FieldName = "  Name  ";
  d.Fields[0].Length = 40;   // no length for an integer
  d.Fields[4].Decimals = 3;  // decimals only for BCD
  d.Indexes[TextIndexPos].KeyFields = {2, 4};
  d.Check(*Cursor);

  EXPECT_EQ(d.Fields[1].FieldName, "Name");
  EXPECT_EQ(d.Fields[0].Length, 0);
  EXPECT_EQ(d.Fields[4].Decimals, 0);
  EXPECT_EQ(d.Fields[2].Decimals, 2);
  Word expected = 25;
  for (const TVDBFieldDefinition& field : d.Fields) {
    EXPECT_EQ(field.Offset, expected) << field.FieldName;
    expected = static_cast<Word>(expected + field.DataSize + 1);
  }
  EXPECT_EQ(d.Fields[0].Offset, 25);
  EXPECT_EQ(d.Fields[1].Offset, 25 + 4 + 1);

  const TVDBIndexDefinition& primary = d.Indexes[0];
  EXPECT_TRUE(primary.KeyUnique);
  EXPECT_EQ(primary.KeyFields[0], RecordIDFieldNum);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_EQ(d.Indexes[1].KeySize, GetFieldKeySize(d.Fields[1]) + 1);  // unique: no record number
  EXPECT_EQ(d.Indexes[1].KeyFieldCount, 1);
  EXPECT_EQ(d.Indexes[2].KeySize, (4 + 1) + (4 + 1) + 4);  // date, integer, record number
  EXPECT_EQ(d.Indexes[2].KeyFieldCount, 2);
  const TVDBIndexDefinition& text = d.Indexes[TextIndexPos];
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, 68);
  EXPECT_EQ(text.KeyCompressionType, 3);
  EXPECT_TRUE(text.NoKeyStatistics);
  EXPECT_EQ(text.KeyFieldCount, 2);
}

TEST_F(CursorDefinitionsTest, KeySizeLimits) {
  struct Case {
    Integer PageSize;
    Word StringLength;
    bool Unique;
    Word Code;
  };
  // A string of length L keys as L + 2 bytes (its terminator and null flag).
  const Case cases[] = {
      {1024, 335, true, 0},       // 337 = (1024 - 13) div 3
      {1024, 336, true, 10026},   // 338
      {1024, 331, false, 0},      // 333 + 4
      {1024, 332, false, 10026},  // 334 + 4
      {16384, 512, true, 0},
  };
  for (const Case& c : cases) {
    Definitions d;
    d.IndexPageSize = c.PageSize;
    d.AddField("S", dtString, c.StringLength);
    d.AddIndex("ByS", {1}, c.Unique);
    EXPECT_EQ(ErrorCodeOf([&] { d.Check(*Cursor); }), c.Code) << c.PageSize << " " << c.StringLength;
    if (c.Code == 0) {
      EXPECT_EQ(d.Indexes[1].KeySize, GetFieldKeySize(d.Fields[0]) + 1 + (c.Unique ? 0 : 4));
    }
  }
  EXPECT_TRUE(ValidKeySize(4106, 16384));
  EXPECT_FALSE(ValidKeySize(4107, 16384));
  EXPECT_FALSE(ValidKeySize(0, 16384));
  EXPECT_TRUE(ValidKeySize(337, 1024));
  EXPECT_FALSE(ValidKeySize(338, 1024));
}

TEST_F(CursorDefinitionsTest, MaxPageSizeFollowsTheLongestKey) {
  struct Case {
    Word StringLength;
    bool Unique;
    Integer PageSize;
  };
  const Case cases[] = {
      {254, true, 4096},   // 256
      {255, true, 8192},   // 257
      {300, true, 8192},   // 302
      {506, false, 8192},  // 508 + 4
      {507, false, 16384},
  };
  for (const Case& c : cases) {
    Definitions d;
    d.AddField("ID", dtInteger);
    d.AddField("S", dtString, c.StringLength);
    d.AddIndex("ByS", {2}, c.Unique);
    EXPECT_EQ(Cursor->GetMaxPageSize(2, d.Fields, d.IndexCount, d.Indexes), c.PageSize) << c.StringLength;
    EXPECT_EQ(d.Indexes[0].KeyFields[0], RecordIDFieldNum);  // completed to the default primary index
  }
}

TEST_F(CursorDefinitionsTest, ChangeTests) {
  Definitions d = FiveFieldTable();
  d.Check(*Cursor);
  const TVDBFieldDefinition base = d.Fields[1];
  const std::vector<std::pair<const char*, std::function<void(TVDBFieldDefinition&)>>> changes = {
      {"number", [](TVDBFieldDefinition& f) { f.FieldNum = 9; }},
      {"type", [](TVDBFieldDefinition& f) { f.DataType = dtBytes; }},
      {"size", [](TVDBFieldDefinition& f) { f.DataSize = 12; }},
      {"required", [](TVDBFieldDefinition& f) { f.Required = true; }},
      {"case", [](TVDBFieldDefinition& f) { f.CharCase = ccUpperCase; }},
      {"default", [](TVDBFieldDefinition& f) { f.Default = "x"; }},
      {"minimum", [](TVDBFieldDefinition& f) { f.Minimum = "a"; }},
  };
  for (const auto& [what, change] : changes) {
    TVDBFieldDefinition changed = base;
    change(changed);
    EXPECT_TRUE(TVDBCursor::FieldDefinitionChanged(base, changed)) << what;
  }
  TVDBFieldDefinition same = base;
  same.FieldName = "Renamed";
  EXPECT_FALSE(TVDBCursor::FieldDefinitionChanged(base, same));
  TVDBFieldDefinition withDefault = base, upper = base;
  withDefault.Default = "abc";
  upper.Default = "ABC";
  EXPECT_FALSE(TVDBCursor::FieldDefinitionChanged(withDefault, upper));
  TVDBFieldDefinition counter = d.Fields[0], autoInc = d.Fields[0];
  autoInc.SubType = sdtAutoInc;
  EXPECT_TRUE(TVDBCursor::FieldDefinitionChanged(counter, autoInc));

  const TVDBIndexDefinition index = d.Indexes[2];
  TVDBIndexDefinition unique = index;
  unique.KeyUnique = true;
  EXPECT_TRUE(Cursor->IndexDefinitionChanged(index, unique, d.Fields, 5));
  TVDBIndexDefinition descending = index;
  descending.KeyDescendingFields[1] = true;
  EXPECT_TRUE(Cursor->IndexDefinitionChanged(index, descending, d.Fields, 5));
  TVDBIndexDefinition unknown = index;
  unknown.KeyFields[0] = 42;
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->IndexDefinitionChanged(index, unknown, d.Fields, 5); }), 9985);
}

TEST_F(CursorDefinitionsTest, FieldMappingPlacesExpressionFieldsAfterTheRecord) {
  vdbtest::CreateTestTable(Db.Database(), "Defined",
                           {{.Name = "ID"}, {.Name = "Name", .DataType = dtString, .Length = 10}});
  Cursor->OpenCursor();
  const Word physical = Cursor->RecordSize();
  std::vector<TVDBFieldDefinition> fields;
  for (Word i = 1; i <= 2; ++i) fields.push_back(*Cursor->GetFieldDefinitionByPos(i));
  TVDBFieldDefinition& computed = fields.emplace_back();
  computed.FieldNum = 3;
  computed.FieldName = " Total ";
  computed.DataType = dtInteger;
  computed.ExpressionField = true;

  TVDBFieldDefinition broken = computed;
  broken.FieldName = "id";
  std::vector<TVDBFieldDefinition> refused = fields;
  refused.back() = broken;
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->SetFieldMapping(3, refused); }), 10038);
  EXPECT_EQ(Cursor->FieldCount(), 2);  // nothing installed

  Cursor->SetFieldMapping(3, fields);
  EXPECT_EQ(Cursor->FieldCount(), 3);
  EXPECT_TRUE(Cursor->HasExpressionFields());
  EXPECT_EQ(Cursor->GetFieldDefinitionByPos(3)->FieldName, "Total");
  EXPECT_EQ(Cursor->GetFieldDefinitionByPos(3)->Offset, physical);
  EXPECT_EQ(Cursor->GetFieldDefinitionByPos(1)->Offset, 25);  // physical offsets kept
  EXPECT_EQ(Cursor->RecordSize(), physical + 4 + 1);
  Cursor->SetFieldMapping(3, fields);  // installed again: placed as before
  EXPECT_EQ(Cursor->GetFieldDefinitionByPos(3)->Offset, physical);
  EXPECT_EQ(Cursor->RecordSize(), physical + 4 + 1);
}

TEST_F(CursorDefinitionsTest, RenumberFieldsMakesNumbersPositionsAgain) {
  vdbtest::CreateTestTable(Db.Database(), "Defined",
                           {{.Name = "A"}, {.Name = "B", .DataType = dtString, .Length = 8}},
                           {{.Name = "ByB", .KeyFields = {2, 1}}});
  Cursor->SetExclusive(true);
  Cursor->OpenCursor();
  TVDBTableManager& table = *Cursor->TableManager();
  // As a restructure leaves them: old field numbers on the fields and keys.
  for (Word position = 1; position <= 2; ++position) {
    TVDBFieldDefinition field = *table.GetFieldDefinitionByPos(position);
    field.FieldNum = static_cast<Word>(position + 10);
    table.UpdateFieldDefinitionByPos(position, field);
  }
  TVDBIndexDefinition byB = *table.GetIndexDefinition(1);
  byB.KeyFields[0] = 12;
  byB.KeyFields[1] = 11;
  table.UpdateIndexDefinition(1, byB);
  TVDBIndexDefinition text = *table.GetIndexDefinition(TextIndexPos);
  text.KeyFields[0] = 12;
  table.UpdateIndexDefinition(TextIndexPos, text);

  Cursor->RenumberFields();
  EXPECT_EQ(table.GetFieldDefinitionByPos(1)->FieldNum, 1);
  EXPECT_EQ(table.GetFieldDefinitionByPos(2)->FieldNum, 2);
  EXPECT_EQ(table.GetIndexDefinition(1)->KeyFields[0], 2);
  EXPECT_EQ(table.GetIndexDefinition(1)->KeyFields[1], 1);
  EXPECT_EQ(table.GetIndexDefinition(TextIndexPos)->KeyFields[0], 2);
  EXPECT_EQ(table.GetIndexDefinition(0)->KeyFields[0], RecordIDFieldNum);  // the pseudo field stays
  EXPECT_TRUE(Cursor->IndexExists("byb"));
  EXPECT_FALSE(Cursor->IndexExists("ByA"));
}

}  // namespace
