#include "support/sql_bind.h"

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"

namespace vdbtest {

namespace {

using namespace vdb;

// The table and field number of a column token; nullptr when none holds it.
sql::TVDBSourceTable* FindColumn(sql::TVDBQueryManager& Query, const expressions::TVDBExprToken& Token,
                                 core::Word& FieldNum) {
  for (core::Integer i = 0; i < Query.FSourceTables.Count(); ++i) {
    auto* table = Query.FSourceTables.Get<sql::TVDBSourceTable>(i);
    if (!Token.FSourceAlias.empty() && core::CompareTextAnsi(table->FAliasName, Token.FSourceAlias) != 0)
      continue;
    FieldNum = table->FindField(Token.FFieldName);
    if (FieldNum != 0) return table;
  }
  return nullptr;
}

}  // namespace

void BindColumns(sql::TVDBQueryManager& Query, expressions::TVDBExprToken& Tree) {
  expressions::TVDBExprVerifier& verifier = *Query.StatementManager()->ExpressionVerifier();
  const expressions::TVDBVerifyFieldEvent saved = verifier.OnVerifyField();
  struct TRestore {
    expressions::TVDBExprVerifier& Verifier;
    const expressions::TVDBVerifyFieldEvent& Saved;
    ~TRestore() { Verifier.SetOnVerifyField(Saved); }
  } restore{verifier, saved};
  verifier.SetOnVerifyField([&Query](expressions::TVDBExprToken& Token) {
    core::Word number = 0;
    sql::TVDBSourceTable* table = FindColumn(Query, Token, number);
    if (table == nullptr) return false;
    const core::TVDBFieldDefinition& field = *table->FCursor->GetPhysicalFieldDefinition(number);
    Token.FDataSource = table;
    Token.FFieldNumber = number;
    Token.FSourceAlias = table->FAliasName;
    Token.FDataType = field.DataType;
    Token.FSubType = field.SubType;
    Token.SetDataSize(field.DataSize);
    Token.FDataDecimals = field.DataDecimals;
    return true;
  });
  verifier.VerifyExpression(Tree, true, true, false);
}

}  // namespace vdbtest
