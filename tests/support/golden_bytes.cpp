// Comparison of stored bytes with the golden fields of a structure.
#include "support/golden_bytes.h"

#include <gtest/gtest.h>

namespace vdbtest {

void ExpectGoldenBytes(const std::vector<vdb::core::Byte>& Stored, std::initializer_list<GoldenField> Fields) {
  for (const GoldenField& field : Fields) {
    if (field.Offset + field.Bytes.size() > Stored.size()) {
      ADD_FAILURE() << field.Field << " at " << field.Offset << " lies beyond the " << Stored.size() << " bytes";
      continue;
    }
    const std::vector<vdb::core::Byte> actual(Stored.begin() + static_cast<std::ptrdiff_t>(field.Offset),
                                              Stored.begin() +
                                                  static_cast<std::ptrdiff_t>(field.Offset + field.Bytes.size()));
    EXPECT_EQ(actual, field.Bytes) << field.Field << " at " << field.Offset;
  }
}

}  // namespace vdbtest
