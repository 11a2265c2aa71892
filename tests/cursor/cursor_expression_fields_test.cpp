// Expressions over a cursor's record buffers: the cursor's column loader
// feeds the evaluator from the stored fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vdb_key_encodings.h"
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

  std::string Eval(const std::string& Text) {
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

}  // namespace
