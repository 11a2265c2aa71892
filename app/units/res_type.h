// The resource types of an estimate (material, labour, plant, sub-contract)
// and their texts: the one-letter code stored in the databases (the ResType
// column of the Library's Supplier table, for one), the title, the short
// title and the name. The tables are indexed by the type, 1 to 4.
#pragma once

#include <array>
#include <cstdint>

#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

using TResType = std::uint8_t;
inline constexpr TResType rtMaterial = 1;
inline constexpr TResType rtLabour = 2;
inline constexpr TResType rtPlant = 3;
inline constexpr TResType rtSubContract = 4;
inline constexpr TResType rtFirst = rtMaterial;
inline constexpr TResType rtLast = rtSubContract;

// A type outside 1 to 4 used as an index.
class EResTypeRangeError : public platform::Exception {
 public:
  explicit EResTypeRangeError(TResType Value);
};

// Four texts indexed by the resource type.
class TResTypeTexts {
 public:
  explicit TResTypeTexts(std::array<String, 4> Texts) : FTexts(std::move(Texts)) {}
  // Raises EResTypeRangeError for a type outside 1 to 4.
  const String& operator[](TResType Type) const;

 private:
  std::array<String, 4> FTexts;
};

extern const TResTypeTexts ResTypeCodes;
extern const TResTypeTexts ResTypeTitles;
extern const TResTypeTexts ResTypeShortTitles;
extern const TResTypeTexts ResTypeNames;

}  // namespace vdb::app
