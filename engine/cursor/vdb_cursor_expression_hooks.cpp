// The cursor's data-source hooks of the expression evaluator. A column
// token's data source is the cursor that loads it; any other object is
// left to the hooks of the layer that made it. Assumes the cursor outlives
// the trees whose tokens name it (a filter belongs to its cursor).
#include "engine/cursor/vdb_cursor_expression_hooks.h"

#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_functions.h"

namespace vdb::cursor {

using core::AnsiString;
using core::Integer;
using core::Word;

namespace {

class TCursorHooks final : public expressions::TVDBDataSourceHooks {
 public:
  bool TableName(core::TVDBBaseObject* DataSource, AnsiString& Name) override {
    auto* cursor = dynamic_cast<TVDBCursor*>(DataSource);
    if (cursor == nullptr) return false;
    Name = cursor->TableName();
    return true;
  }

  bool TextSearch(core::TVDBBaseObject* DataSource, Word FieldNumber, const AnsiString& FieldName,
                  const char* SearchText, Integer SearchSize, const char* ValueText, Integer ValueSize,
                  bool& Found) override {
    auto* cursor = dynamic_cast<TVDBCursor*>(DataSource);
    if (cursor == nullptr) return false;
    Found = cursor->TextSearch(FieldNumber, FieldName, SearchText, SearchSize, ValueText, ValueSize);
    return true;
  }

  bool TextOccurs(core::TVDBBaseObject* DataSource, Word FieldNumber, const AnsiString& FieldName,
                  const char* SearchText, Integer SearchSize, const char* ValueText, Integer ValueSize,
                  Integer& Count) override {
    auto* cursor = dynamic_cast<TVDBCursor*>(DataSource);
    if (cursor == nullptr) return false;
    Count = cursor->TextOccurs(FieldNumber, FieldName, SearchText, SearchSize, ValueText, ValueSize);
    return true;
  }

  // The last auto-increment value belongs to a table of a query, not to a
  // cursor of its own.
  bool LastAutoIncValue(core::TVDBBaseObject*, Integer&) override { return false; }
};

}  // namespace

void InstallCursorExpressionHooks() {
  static TCursorHooks hooks;
  if (expressions::DataSourceHooks() == nullptr) expressions::SetDataSourceHooks(&hooks);
}

}  // namespace vdb::cursor
