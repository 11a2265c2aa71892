// The type verifier: walks a parsed expression tree once, bottom-up, and
// gives every token its data type, sub-type, size and decimals.
//
// It rejects operand types an operator or function does not accept, gives
// parameters a type taken from their surroundings, turns date and time
// literals written as strings into date and time constants, and can rewrite
// bare boolean operands into comparisons with TRUE (a filter "Active" means
// "Active = TRUE"). Rewrites happen in place, so the links of a parent stay
// right and the tree keeps one owner. After a successful verification the
// evaluator (vdb_expr_evaluator.h) relies on every token's type. Every error
// is the owner's engine error code with its database, table, a position and
// a message ending in " in " + the context words. A verifier verifies one
// tree at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_error_settings.h"
#include "engine/expressions/vdb_expr_token.h"

namespace vdb::expressions {

// A set of data type or sub-type codes (0 to 255).
class TVDBTypeCodeSet {
 public:
  constexpr TVDBTypeCodeSet() = default;
  constexpr TVDBTypeCodeSet(std::initializer_list<int> Codes) {
    for (int c : Codes) Include(static_cast<Byte>(c));
  }
  // The codes First to Last added.
  constexpr TVDBTypeCodeSet& Range(int First, int Last) {
    for (int c = First; c <= Last; ++c) Include(static_cast<Byte>(c));
    return *this;
  }
  constexpr void Include(Byte Code) { FBits[Code >> 6] |= std::uint64_t{1} << (Code & 63); }
  constexpr bool Contains(Byte Code) const { return (FBits[Code >> 6] >> (Code & 63)) & 1u; }

 private:
  std::array<std::uint64_t, 4> FBits{};
};
using TVDBDataTypeSet = TVDBTypeCodeSet;
using TVDBSubTypeSet = TVDBTypeCodeSet;

// Looks a column token up: fills its data type, sub-type, size, decimals
// and field number; false for an unknown column.
using TVDBVerifyFieldEvent = std::function<bool(TVDBExprToken& FieldToken)>;

class TVDBExprVerifier : public core::TVDBBaseObject, public TVDBExprErrorSettings {
 public:
  explicit TVDBExprVerifier(core::TVDBBaseObject* Owner) : FOwner(Owner) {}

  void VerifyExpression(TVDBExprToken& Expression, bool TransformBooleans, bool AllowUnknownTypes,
                        bool SetupParameters);

  // --- Checks (each raises its error when the token does not pass) --------

  void CheckTypes(const TVDBExprToken& ExpToken, const TVDBDataTypeSet& ValidDataTypes,
                  const TVDBSubTypeSet& ValidSubTypes, bool AllowUnknownTypes);
  void CheckStringTypes(const TVDBExprToken& ExpToken);
  void CheckBlobTypes(const TVDBExprToken& ExpToken);
  void CheckStringNumericDateTimeTypes(const TVDBExprToken& ExpToken);
  void CheckBooleanTypes(const TVDBExprToken& ExpToken);
  void CheckNumericTypes(const TVDBExprToken& ExpToken);
  void CheckNumericDateTimeTypes(const TVDBExprToken& ExpToken);
  void CheckIntegerTypes(const TVDBExprToken& ExpToken);
  void CheckDateTimeTypes(const TVDBExprToken& ExpToken);
  void CheckUnaryTypes(const TVDBExprToken& ExpToken);
  void CheckBinaryTypes(TVDBExprOperator Operator, TVDBExprToken& LeftExpToken, TVDBExprToken& RightExpToken,
                        bool AllowUnknownTypes, bool SetupParameters);
  void CheckBinaryParamTypes(TVDBExprToken& LeftExpToken, TVDBExprToken& RightExpToken);
  void CheckArgumentTypes(TVDBExprToken& LeftExpToken, TVDBExprToken& RightExpToken, bool AllowUnknownTypes,
                          bool SetupParameters);
  void CheckArgumentParamTypes(TVDBExprToken& LeftExpToken, TVDBExprToken& RightExpToken);
  void CheckCastTypes(const TVDBExprToken& SourceToken, const TVDBExprToken& DestToken, bool AllowUnknownTypes);
  void CheckFieldTokenType(const TVDBExprToken& ExpToken);
  void CheckConstantTokenType(const TVDBExprToken& ExpToken);
  void CheckFieldConstantTokenType(const TVDBExprToken& ExpToken);

  // Sets the size (and decimals) of a type given in a statement, whose
  // length or precision is argument 1 and scale argument 2.
  void VerifyDataTypeToken(TVDBExprToken& ExpToken);
  // A string constant on the right of a date, time or timestamp becomes a
  // constant of that type.
  void VerifyDateTimeLiteral(const TVDBExprToken& LeftToken, TVDBExprToken& RightToken);

  // --- Errors ---------------------------------------------------------------

  [[noreturn]] void ExpectedTypesError(const TVDBExprToken& ExpToken, const TVDBDataTypeSet& ExpectedDataTypes,
                                       const TVDBSubTypeSet& ExpectedSubTypes);
  [[noreturn]] void ExpectedExpressionError(const TVDBExprToken& ExpToken, const AnsiString& ExpectedExpression);
  [[noreturn]] void ExpectedTokenTypesError(const TVDBExprToken& ExpToken, TVDBExprTokenTypeSet ExpectedTokenTypes);
  [[noreturn]] void GeneralError(Integer Line, Integer Column, const AnsiString& ErrorMessage);
  [[noreturn]] void GeneralError(const TVDBExprToken& ExpToken, const AnsiString& ErrorMessage);

  // --- Recognisers ------------------------------------------------------------

  static bool IsUpperLowerFunction(const TVDBExprToken& ExpToken);
  static bool IsUpperLowerOfField(const TVDBExprToken& ExpToken);
  static bool IsTextSearchToken(const TVDBExprToken& ExpToken);

  // --- Owner's settings ---------------------------------------------------------

  core::TVDBBaseObject* Owner() const { return FOwner; }
  const TVDBVerifyFieldEvent& OnVerifyField() const { return FOnVerifyField; }
  void SetOnVerifyField(TVDBVerifyFieldEvent Value) { FOnVerifyField = std::move(Value); }

 private:
  void VerifyToken(TVDBExprToken& Token, TVDBExprToken* Parent);
  void VerifyBinary(TVDBExprToken& Token);
  void VerifyExtendedBinary(TVDBExprToken& Token);
  void VerifyFunction(TVDBExprToken& Token);
  void VerifyResultArguments(TVDBExprToken& Target, TVDBExprToken& Holder, Integer FirstIndex,
                             const AnsiString& Name);
  void TransformBoolean(TVDBExprToken& Token);
  // An untyped parameter gets the type, size 0 decimals.
  void SetParameterType(TVDBExprToken* Token, Byte DataType, Integer DataSize);

  core::TVDBBaseObject* FOwner;
  TVDBVerifyFieldEvent FOnVerifyField;
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
  bool FSetupParameters = false;
};

// The result data type of a binary operator on two operand types (0 when
// the pair has none), trying the operands in the given order, then swapped.
Byte BinaryResultType(TVDBExprOperator Operator, Byte LeftType, Byte RightType);
// The text an expected-types error lists: "NULL, Date, Time, or Timestamp
// expression".
AnsiString ExpectedTypesText(const TVDBDataTypeSet& DataTypes, const TVDBSubTypeSet& SubTypes);
// The names of the token kinds, the last blank replaced by " or ".
AnsiString ExpectedTokenTypesText(TVDBExprTokenTypeSet TokenTypes);

}  // namespace vdb::expressions
