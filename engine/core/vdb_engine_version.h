// The engine's version as the engine reports it: in the dataset layer's
// version properties and in the head of every execution plan.
#pragma once

namespace vdb::core {

inline constexpr const char* EngineVersionText = "1.00 Build 1";

}  // namespace vdb::core
