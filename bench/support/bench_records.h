// The record layout the scan and append benchmarks share: six fields of the
// common types, 25 + 42 + 5 + 9 + 9 + 5 + 3 = 98 bytes, a 104-byte record.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_types.h"

namespace vdbbench {

inline vdb::core::TVDBFieldDefinition BenchField(const char* Name, vdb::core::Byte DataType,
                                                 vdb::core::Word Length = 0) {
  vdb::core::TVDBFieldDefinition d;
  d.FieldName = Name;
  d.DataType = DataType;
  d.Length = Length;
  vdb::core::SetFieldDataSize(d);
  return d;
}

// The six fields, numbered and placed one after the other after the record
// header.
inline std::vector<vdb::core::TVDBFieldDefinition> BenchRecordFields() {
  using namespace vdb::core;
  std::vector<TVDBFieldDefinition> f{BenchField("Name", dtString, 40), BenchField("Number", dtInteger),
                                     BenchField("Price", dtFloat),     BenchField("Total", dtLargeInt),
                                     BenchField("Day", dtDate),        BenchField("Active", dtBoolean)};
  Word offset = 25;
  for (std::size_t i = 0; i < f.size(); ++i) {
    f[i].FieldNum = static_cast<Word>(i + 1);
    f[i].Offset = offset;
    offset = static_cast<Word>(offset + f[i].DataSize + 1);
  }
  return f;
}

}  // namespace vdbbench
