#include "support/scoped_custom_function.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/vdb_engine_manager.h"
#include "engine/expressions/vdb_function_catalogue.h"

namespace vdbtest {

using namespace vdb::core;

namespace {
// The name, the three bytes after it and 64 parameter type pairs.
constexpr std::size_t DefinitionSize = 261;
}  // namespace

ScopedCustomFunction::ScopedCustomFunction(const std::string& Name, Byte ResultType, Byte ResultSubType,
                                           Byte ParamCount)
    : FDefinition(static_cast<Byte*>(std::calloc(1, DefinitionSize))) {
  if (FDefinition == nullptr) throw std::bad_alloc();
  const std::size_t length = std::min<std::size_t>(Name.size(), 128);
  FDefinition[0] = static_cast<Byte>(length);
  std::memcpy(FDefinition + 1, Name.data(), length);
  FDefinition[vdb::expressions::FunctionResultTypeOffset] = ResultType;
  FDefinition[vdb::expressions::FunctionResultSubTypeOffset] = ResultSubType;
  FDefinition[vdb::expressions::FunctionParamCountOffset] = ParamCount;
  TVDBEngineManager& engine = GetEngineManager();
  FSavedCount = engine.FFunctionDefinitionCount;
  engine.FFunctionDefinitions[FSavedCount] = FDefinition;
  engine.FFunctionDefinitionCount = FSavedCount + 1;
}

ScopedCustomFunction::~ScopedCustomFunction() {
  TVDBEngineManager& engine = GetEngineManager();
  engine.FFunctionDefinitionCount = FSavedCount;
  engine.FFunctionDefinitions[FSavedCount] = nullptr;
  std::free(FDefinition);
}

}  // namespace vdbtest
