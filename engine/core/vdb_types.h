// Basic types shared by every unit of the table engine.
#pragma once

#include <cstdint>
#include <string>

namespace vdb::core {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;

// The engine's text is 8-bit (Windows-1252). Conversion to the host's
// UTF-16 strings happens only at the dataset-layer boundary.
using AnsiString = std::string;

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
