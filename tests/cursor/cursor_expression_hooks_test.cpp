// What the expression evaluator learns from the cursor behind a token's
// data source: the cursor installs the data-source hooks when it is created.
#include "engine/cursor/vdb_cursor_expression_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_functions.h"
#include "support/expr_test_record.h"
#include "support/scoped_custom_function.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using namespace vdb::expressions;

TEST(CursorExpressionHooksTest, CustomFunctionParametersAreNamedAfterTheCursorsTable) {
  vdbtest::CursorDatabase db;
  vdbtest::CreateTestTable(db.Database(), "Items", {{.Name = "ID", .DataType = dtInteger}});
  vdb::cursor::TVDBCursor* cursor = db.NewCursor("Items");
  TVDBDataSourceHooks* hooks = DataSourceHooks();
  ASSERT_NE(hooks, nullptr);
  AnsiString name;
  ASSERT_TRUE(hooks->TableName(cursor, name));
  EXPECT_EQ(name, "Items");
  TVDBBaseObject stranger;
  EXPECT_FALSE(hooks->TableName(&stranger, name));
  Integer value = 0;
  EXPECT_FALSE(hooks->LastAutoIncValue(cursor, value));

  // End to end: a column argument of a custom function through the cursor.
  vdbtest::ScopedCustomFunction function("Twice", dtInteger, sdtNone, 1);
  std::vector<std::string> names;
  TVDBEngineManager& engine = GetEngineManager();
  engine.FOnCustomFunction = [&](const AnsiString&, Word Count, void* Definitions, Byte*, Byte, Byte, Integer&,
                                 void*&) {
    auto** defs = static_cast<Byte**>(Definitions);
    for (Word i = 0; i < Count; ++i) {
      TVDBFieldDefinition d;
      ReadFieldDefinition(TVDBConstByteSpan(defs[i], FieldDefinitionSize), d);
      names.push_back(d.FieldName);
    }
  };
  vdbtest::ExprTestRecord record;
  TVDBExprTree tree = vdbtest::ParseVerified(record, "Twice(Qty)");
  tree->FDataSource = cursor;
  EvaluateExpression(*tree, record.Buffer().data(), 0, record.Loader());
  engine.FOnCustomFunction = nullptr;
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "Items_Qty_1");
}

TEST(CursorExpressionHooksTest, TextSearchUsesTheCursorThatLoadsTheColumn) {
  vdbtest::CursorDatabase db;
  vdbtest::CreateTestTable(db.Database(), "Notes",
                           {{.Name = "ID", .DataType = dtInteger},
                            {.Name = "Body", .DataType = dtString, .Length = 60}});
  vdb::cursor::TVDBCursor* cursor = db.NewCursor("Notes");
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize(), 0);
  const TVDBFieldDefinition* body = cursor->GetFieldDefinitionByName("Body");
  ASSERT_NE(body, nullptr);
  auto evaluate = [&](const std::string& Words, bool Occurs) {
    TVDBExprTree tree(new TVDBExprToken());
    tree->FTokenType = etFUNC;
    tree->FTokenOperator = Occurs ? eoTEXTOCCURS : eoTEXTSEARCH;
    tree->FDataType = Occurs ? dtInteger : dtBoolean;
    auto* words = new TVDBExprToken();
    words->FTokenType = etCONST;
    words->SetStringValue(Words);
    tree->AddArgumentExpToken(words);
    auto* column = new TVDBExprToken();
    column->FTokenType = etFIELD;
    column->FFieldName = "Body";
    column->FFieldNumber = body->FieldNum;
    column->FDataType = dtString;
    column->SetDataSize(body->DataSize);
    column->FDataSource = cursor;
    tree->AddArgumentExpToken(column);
    EvaluateExpression(*tree, record.data(), cursor->LocaleID(), cursor->FieldValueLoader());
    return vdbtest::ValueText(*tree);
  };
  cursor->PutField(body->FieldNum, record.data(), "Apples and pears");
  EXPECT_EQ(evaluate("apple", false), "FALSE");
  EXPECT_EQ(evaluate("apple*", false), "TRUE");
  EXPECT_EQ(evaluate("pears apples", false), "TRUE");
  cursor->PutField(body->FieldNum, record.data(), "an apple a day");
  EXPECT_EQ(evaluate("a*", true), "3");
  EXPECT_EQ(evaluate("pear", true), "0");
}

}  // namespace
