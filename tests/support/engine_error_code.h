// The engine error a call raises, for tests that expect one.
#pragma once

#include <exception>
#include <functional>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_types.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/db_error.h"

namespace vdbtest {

// The code of the engine error that Call raises; 0 when it raises none. Any
// other exception passes through (and fails the test).
template <class F>
vdb::core::Word ErrorCodeOf(F&& Call) {
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// The code the engine gives whatever exception Call raises (an engine error
// keeps its own code); 0 when it raises none.
template <class F>
vdb::core::Word EngineErrorCode(F&& Call) {
  try {
    Call();
  } catch (const std::exception& E) {
    return vdb::core::TVDBEngineManager::ConvertExceptionToCode(E);
  }
  return 0;
}

// The message of the database error that Call raises; empty when it raises
// none. Any other exception passes through (and fails the test).
inline vdb::platform::String DatabaseErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const vdb::platform::EDatabaseError& E) {
    return E.Message();
  }
  return {};
}

}  // namespace vdbtest
