// The BLOB and memo slot of parameter records. Assumes nothing of the
// alignment of the record it is handed.
#include "engine/expressions/vdb_param_record.h"

#include <cstring>

namespace vdb::expressions {

void WriteParamBlobValue(void* Dest, core::Integer Length, void* Data) {
  auto* out = static_cast<unsigned char*>(Dest);
  std::memcpy(out, &Length, sizeof Length);
  std::memcpy(out + sizeof Length, &Data, sizeof Data);
}

void ReadParamBlobValue(const void* Source, core::Integer& Length, void*& Data) {
  const auto* in = static_cast<const unsigned char*>(Source);
  std::memcpy(&Length, in, sizeof Length);
  std::memcpy(&Data, in + sizeof Length, sizeof Data);
}

}  // namespace vdb::expressions
