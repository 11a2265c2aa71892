// What reading a SELECT's rows shares: the evaluator's field callback for
// the source tables' columns and the test of a condition on their current
// records. The columns are read as the cursor's filters read them, so that
// a condition gives the same answer as a scan and as a filter.
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/sql/vdb_query_manager.h"

namespace vdb::sql {

void TVDBQueryManager::ReadSourceColumn(const Byte* /*RecordData*/, expressions::TVDBExprToken& FieldToken) {
  auto* table = dynamic_cast<TVDBSourceTable*>(FieldToken.FDataSource);
  if (table == nullptr || table->FCursor == nullptr || table->FCurRecordBuffer == nullptr ||
      table->FNoCurrentRow) {
    expressions::SetNullValue(FieldToken);
    return;
  }
  table->FCursor->LoadFilterField(table->FCurRecordBuffer.get(), FieldToken);
}

bool TVDBQueryManager::ConditionHolds(expressions::TVDBExprToken& Condition) {
  expressions::EvaluateExpression(Condition, nullptr, FLocaleID, FSourceColumnReader);
  return !Condition.FIsNull && Condition.ValueAs<Word>() != 0;
}

}  // namespace vdb::sql
