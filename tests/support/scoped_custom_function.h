// A custom function definition registered with the engine for the life of
// the object: the name, result type and parameter count the parser and the
// evaluator read. The previous definition count comes back on destruction.
#pragma once

#include <string>

#include "engine/core/vdb_types.h"

namespace vdbtest {

class ScopedCustomFunction {
 public:
  ScopedCustomFunction(const std::string& Name, vdb::core::Byte ResultType, vdb::core::Byte ResultSubType,
                       vdb::core::Byte ParamCount);
  ~ScopedCustomFunction();
  ScopedCustomFunction(const ScopedCustomFunction&) = delete;
  ScopedCustomFunction& operator=(const ScopedCustomFunction&) = delete;

  vdb::core::Byte* Definition() const { return FDefinition; }

 private:
  vdb::core::Byte* FDefinition;
  vdb::core::Word FSavedCount;
};

}  // namespace vdbtest
