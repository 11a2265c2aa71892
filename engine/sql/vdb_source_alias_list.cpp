// The alias list's order: the string list sorts and searches by
// CompareStrings, so this one comparison serves both.
#include "engine/sql/vdb_source_alias_list.h"

#include "engine/core/vdb_os_locale.h"

namespace vdb::sql {

int TVDBSourceAliasStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return core::CompareTextAnsi(S1, S2);
}

}  // namespace vdb::sql
