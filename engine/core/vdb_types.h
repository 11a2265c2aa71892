// Basic types shared by every unit of the table engine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/value_types.h"

namespace vdb::core {

using platform::Byte;
using platform::Cardinal;
using platform::Int64;
using platform::Integer;
using platform::SmallInt;
using platform::Word;

// The engine's text is 8-bit (Windows-1252). Conversion to the host's
// UTF-16 strings happens only at the dataset-layer boundary.
using platform::AnsiString;

// Root of the engine's classes: every engine object derives from it and is
// freed through a virtual destructor.
class TVDBBaseObject {
public:
  TVDBBaseObject() = default;
  TVDBBaseObject(const TVDBBaseObject&) = delete;
  TVDBBaseObject& operator=(const TVDBBaseObject&) = delete;
  virtual ~TVDBBaseObject() = default;
};

}  // namespace vdb::core
