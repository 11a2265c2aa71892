// The item rows the write and import benchmarks share: a unique code, a
// quantity, a name and a price per row, in a table with a unique index on the
// code and plain ones on the quantity and the name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_types.h"
#include "support/test_cursor_tables.h"

namespace vdbbench {

struct TItemRow {
  std::string Code;
  vdb::core::Integer Qty;
  std::string Name;
  double Price;
};

// The values of row I, spread over the key space.
inline TItemRow MakeItemRow(vdb::core::Integer I) {
  const auto mixed = static_cast<vdb::core::Integer>((vdb::core::Int64{I} * 2654435761LL) % 1000000007LL);
  char code[24];
  std::snprintf(code, sizeof code, "C%010d-%06d", mixed, I % 1000000);
  return {code, mixed % 10000, "Name " + std::to_string(mixed % 50000), I * 0.25};
}

inline const std::vector<vdbtest::TestField> kItemFields{
    {.Name = "Code", .DataType = vdb::core::dtString, .Length = 24},
    {.Name = "Qty", .DataType = vdb::core::dtInteger},
    {.Name = "Name", .DataType = vdb::core::dtString, .Length = 40},
    {.Name = "Price", .DataType = vdb::core::dtFloat},
};
inline const std::vector<vdbtest::TestIndex> kItemIndexes{{"ByCode", {1}, true}, {"ByQty", {2}}, {"ByName", {3}}};

}  // namespace vdbbench
