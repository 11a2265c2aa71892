// The joins of a prepared statement set up as the join planning sets them
// up, for tests that read joined rows before that planning is part of the
// engine: each source table linked to the next, each ON condition bound to
// the tables and attached to the link that leads to its table, turned so
// that its table's columns are on the right, and the tables in reading
// order. Then the rows of the first table with everything joined to it,
// each row as its tables' fields side by side.
#pragma once

#include "support/sql_differential.h"

namespace vdb::expressions {
class TVDBExprToken;
}

namespace vdb::sql {
class TVDBQueryManager;
}

namespace vdbtest {

// Links the tables (a jtNone join from each to the next), binds every ON
// condition (verified with the query's column resolution, unknown types
// allowed), turns each comparison whose left side reads the joined table
// and whose right side another table, and adds it with its
// join type to the table whose link leads to the joined table; then sorts
// the tables by join order and numbers them again. The ON conditions leave
// the query's list of parsed conditions.
void AttachJoinConditions(vdb::sql::TVDBQueryManager& Query);

// Binds Condition and ANDs it into the scan condition of the table read
// last among those it names (the first table when it names none): every
// table it reads has its current row when it is tested.
void AddScanCondition(vdb::sql::TVDBQueryManager& Query, vdb::expressions::TVDBExprToken* Condition);

// Every joined row of the query's first table, from the first forward or
// from the last backward: for each source table in the order the
// statement names them, its fields, or NULL for each when it has no
// current row.
SqlRows ReadJoinedRows(vdb::sql::TVDBQueryManager& Query, bool Backward = false);

}  // namespace vdbtest
