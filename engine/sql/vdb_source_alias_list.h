// A list of table names or correlation names whose sorting and searching
// ignore case, by the engine's case-insensitive comparison of 8-bit text.
//
// The WHERE optimiser keeps two of them to compare the sets of tables that
// two conditions read. Find is a binary search that reports whether the
// text is present and where it is or would go; unless duplicates are
// accepted it gives the first of several equal entries.
#pragma once

#include "platform/string_list.h"

namespace vdb::sql {

class TVDBSourceAliasStringList : public platform::TStringList {
 public:
  int CompareStrings(const std::string& S1, const std::string& S2) const override;
};

}  // namespace vdb::sql
