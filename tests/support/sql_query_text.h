// The parts of a parsed query model that the parser tests of every
// statement show alike, each as " name[item, item]" (a blank first, nothing
// for an empty list) so that a test's own dump of the model can run them
// together with what only its statement records.
#pragma once

#include <functional>
#include <string>

#include "engine/core/vdb_types.h"

namespace vdb::sql {
class TVDBQueryManager;
}

namespace vdbtest {

// " Name[Item(0), Item(1), ...]"; "" when Count is 0.
std::string ListText(const char* Name, vdb::core::Integer Count,
                     const std::function<std::string(vdb::core::Integer)>& Item);

// " Name[alias=table#order, ...]": each source table with its correlation
// name, "Memory/" before a table of the memory database, its output order,
// and " excl" when it is opened exclusively.
std::string SourceTablesText(const char* Name, const vdb::sql::TVDBQueryManager& Query);

// " join[type alias, ...]": each join expression's type (inner, left, right
// or none) and the correlation name of its target table.
std::string JoinExpressionsText(const vdb::sql::TVDBQueryManager& Query);

// The join options that are set: " nojoinopt", " joincosts",
// " nowherejoins".
std::string JoinOptionsText(const vdb::sql::TVDBQueryManager& Query);

}  // namespace vdbtest
