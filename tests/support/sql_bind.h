// Binds the columns of a parsed condition to the tables of its query, as
// the statement's name resolution does once it is part of the engine, so
// that tests can evaluate a condition of a prepared statement against its
// source tables.
#pragma once

namespace vdb::expressions {
class TVDBExprToken;
}

namespace vdb::sql {
class TVDBQueryManager;
}

namespace vdbtest {

// Gives every column token of Tree its source table of Query (by its
// correlation name when it has one, else the first open table that has a
// field of that name; both compared without regard to case) as its data
// source, with the field's number, type, sub-type, size and decimals, and
// verifies the tree through the statement's verifier as a filter is
// verified: booleans transformed, untyped NULL constants (IS NULL) allowed. A column that no table holds is
// the verifier's error; the verifier's field callback is back as it was on every exit.
void BindColumns(vdb::sql::TVDBQueryManager& Query, vdb::expressions::TVDBExprToken& Tree);

}  // namespace vdbtest
