// Golden bytes: the stored form of an on-disk structure pinned field by field
// at literal offsets, so that a moved or resized field shows as the field it
// is rather than as a changed file.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

struct GoldenField {
  const char* Field;
  std::size_t Offset;
  std::vector<vdb::core::Byte> Bytes;
};

// Adds a test failure naming the field for every field whose bytes differ
// (or lie beyond Stored).
void ExpectGoldenBytes(const std::vector<vdb::core::Byte>& Stored, std::initializer_list<GoldenField> Fields);

}  // namespace vdbtest
