// The resource types of an estimate (material, labour, plant, sub-contract)
// and their texts: the one-letter code stored in the databases (the ResType
// column of the Library's Supplier table, for one), the title, the short
// title and the name. The tables are indexed by the type, 1 to 4, as are
// the per-type values of the job cost records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// One value per resource type, indexed by the type, 1 to 4; a new table
// holds zeros (empty texts).
template <typename T>
class TResTypeArray {
 public:
  TResTypeArray() = default;
  explicit TResTypeArray(std::array<T, 4> Values) : FValues(std::move(Values)) {}
  // Raise EResTypeRangeError for a type outside 1 to 4.
  T& operator[](TResType Type) { return FValues[Index(Type)]; }
  const T& operator[](TResType Type) const { return FValues[Index(Type)]; }

  bool operator==(const TResTypeArray&) const = default;

 private:
  static std::size_t Index(TResType Type) {
    if (Type < rtFirst || Type > rtLast) throw EResTypeRangeError(Type);
    return static_cast<std::size_t>(Type - rtFirst);
  }

  std::array<T, 4> FValues{};
};

// Four texts indexed by the resource type.
using TResTypeTexts = TResTypeArray<String>;

extern const TResTypeTexts ResTypeCodes;
extern const TResTypeTexts ResTypeTitles;
extern const TResTypeTexts ResTypeShortTitles;
extern const TResTypeTexts ResTypeNames;

}  // namespace vdb::app
