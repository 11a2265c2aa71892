// The operations of the query's small objects; their trees and lists go
// with them by ownership.
#include "engine/sql/vdb_query_objects.h"

namespace vdb::sql {

void TVDBResultField::SetFieldName(const AnsiString& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  if (FResultName.empty() && Value != "*") FResultName = Value;
}

}  // namespace vdb::sql
