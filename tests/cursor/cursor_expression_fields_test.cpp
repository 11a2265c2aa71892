// Expressions over a cursor's record buffers: the cursor's column loader
// feeds the evaluator from the stored fields, and expression fields of a
// field list are computed after the physical record as records are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/expr_test_record.h"
#include "support/expr_tree_dump.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using namespace vdb::expressions;

const std::vector<vdbtest::TestField> kFields = {
    {.Name = "ID", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 10},
    {.Name = "Price", .DataType = dtBCD, .Decimals = 2},
    {.Name = "Day", .DataType = dtDate},
    {.Name = "Memo", .DataType = dtBlob, .SubType = sdtMemo},
};

class CursorExpressionFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(Db.Database(), "Items", kFields);
    Cursor = Db.NewCursor("Items");
    Cursor->SetSourceTable(true);
    Cursor->OpenCursor();
    Record.assign(Cursor->RecordSize(), 0);
  }

  // The verified tree of Text over the cursor's fields.
  TVDBExprTree Parse(const std::string& Text) {
    TVDBExprParser parser(nullptr);
    vdbtest::SetUpFilterParser(parser);
    TVDBExprTree tree = vdbtest::ParseWhole(parser, Text, FilterParseOptions);
    TVDBExprVerifier verifier(nullptr);
    verifier.SetErrorCode(10051);
    verifier.SetOnVerifyField([&](TVDBExprToken& T) {
      const TVDBFieldDefinition* d = Cursor->GetFieldDefinitionByName(T.FFieldName);
      T.FDataType = d->DataType;
      T.FSubType = d->SubType;
      T.SetDataSize(d->DataSize);
      T.FDataDecimals = d->DataDecimals;
      T.FFieldNumber = d->FieldNum;
      return true;
    });
    verifier.VerifyExpression(*tree, true, true, false);
    return tree;
  }
  std::string Eval(const std::string& Text) {
    TVDBExprTree tree = Parse(Text);
    EvaluateExpression(*tree, Record.data(), Cursor->LocaleID(), Cursor->FieldValueLoader());
    return vdbtest::ValueText(*tree);
  }

  vdbtest::CursorDatabase Db;
  vdb::cursor::TVDBCursor* Cursor = nullptr;
  std::vector<Byte> Record;
};

TEST_F(CursorExpressionFieldsTest, ColumnsComeFromTheRecordBuffer) {
  const Integer id = 20;
  Cursor->PutField(1, Record.data(), &id);
  Cursor->PutField(2, Record.data(), "Widget");
  Byte bcd[34];
  CurrToBcdField(125000, bcd, 2);
  Cursor->PutField(3, Record.data(), bcd);
  EXPECT_EQ(Eval("ID * 2 + 1"), "41");
  EXPECT_EQ(Eval("Name + '!'"), "'Widget!'");
  EXPECT_EQ(Eval("Name LIKE 'Wid%' AND ID > 10"), "TRUE");
  EXPECT_EQ(Eval("Price * 2"), "25");
  EXPECT_EQ(Eval("Day IS NULL"), "TRUE");
  EXPECT_EQ(Eval("Day + 1"), "NULL");
  EXPECT_EQ(Eval("Memo IS NULL"), "TRUE");
  EXPECT_EQ(Eval("Memo + 'x'"), "'x'");
  Cursor->PutField(2, Record.data(), nullptr);
  EXPECT_EQ(Eval("Name IS NULL"), "TRUE");
}

TEST_F(CursorExpressionFieldsTest, ExpressionFieldsAreComputedForTheRecordsRead) {
  for (Integer id = 1; id <= 3; ++id) {
    Cursor->PutField(1, Record.data(), &id);
    Cursor->PutField(2, Record.data(), ("Part " + std::to_string(id)).c_str());
    vdbtest::AppendTestRecord(*Cursor->TableManager(), Record.data());
  }
  Cursor->FlushBuffers(false, false, true, false, false);
  Cursor->ForceRefresh();
  TVDBExprTree doubled = Parse("ID * 2 + 1");
  TVDBExprTree label = Parse("Name + '!'");
  std::vector<TVDBFieldDefinition> fields;
  for (Word i = 1; i <= kFields.size(); ++i) fields.push_back(*Cursor->GetFieldDefinitionByPos(i));
  TVDBFieldDefinition number{};
  number.FieldNum = static_cast<Word>(kFields.size() + 1);
  number.FieldName = "Doubled";
  number.DataType = dtInteger;
  number.ExpressionField = true;
  number.ExpressionTokens = doubled.get();
  TVDBFieldDefinition text = number;
  text.FieldNum = number.FieldNum + 1;
  text.FieldName = "Label";
  text.DataType = dtString;
  text.Length = 200;
  text.ExpressionTokens = label.get();
  fields.push_back(number);
  fields.push_back(text);
  const Word physical = Cursor->RecordSize();
  Cursor->SetFieldMapping(static_cast<Word>(fields.size()), fields);
  ASSERT_GT(Cursor->RecordSize(), physical + 200);

  std::vector<Byte> read(Cursor->RecordSize(), 0);
  Cursor->SetToBegin();
  for (Integer id = 1; id <= 3; ++id) {
    ASSERT_EQ(Cursor->GetNextRecord(read.data()), vdb::cursor::ReadOK);
    Integer value = 0;
    bool blank = true;
    Cursor->GetField(number.FieldNum, read.data(), &value, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(value, id * 2 + 1);
    char chars[201] = {};
    Cursor->GetField(text.FieldNum, read.data(), chars, blank);
    EXPECT_EQ(std::string(chars), "Part " + std::to_string(id) + "!");
  }
  // A direct read of a stored record fills the physical part only.
  std::vector<Byte> direct(Cursor->RecordSize(), 0xEE);
  ASSERT_TRUE(Cursor->ReadRecordToBuffer(2, false, 0, direct.data(), false));
  EXPECT_EQ(direct.back(), 0xEE);
}

}  // namespace
