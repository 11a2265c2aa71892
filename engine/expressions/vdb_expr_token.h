// The expression token: the node of every expression tree of the engine
// (filters and the query language) and the engine's typed value holder.
//
// The parser builds trees of tokens, the verifier gives each token its data
// type, the evaluator fills the value buffers and the filter code annotates
// tokens with optimisation data and record sets. A token never owns its
// operand and argument tokens: a tree has one owner, who frees it with
// FreeExpression (vdb_expr_tree.h). A token is used by one thread at a time.
//
// The value buffer follows one sizing rule: any size from 1 to 1024 bytes
// uses a buffer of exactly 1024 bytes, a larger size grows the buffer (never
// shrinking it), a size of 0 or less releases it. The memory behind the
// reported buffer size is only taken when the buffer is first used, so that
// the many tokens of a parse that never hold a value cost no buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {
class TVDBSparseBitmap;
}

namespace vdb::expressions {

using core::AnsiString;
using core::Byte;
using core::Int64;
using core::Integer;
using core::SmallInt;
using core::Word;

// Kind of node.
enum TVDBExprTokenType : Byte {
  etNULL,
  etUNARY,
  etBINARY,
  etCOMPARE,
  etEXTBINARY,
  etFIELD,
  etCONST,
  etTUPLE,
  etFUNC,
};

// A set of token types.
class TVDBExprTokenTypeSet {
 public:
  constexpr TVDBExprTokenTypeSet() = default;
  constexpr TVDBExprTokenTypeSet(std::initializer_list<TVDBExprTokenType> Types) {
    for (TVDBExprTokenType t : Types) FBits = static_cast<std::uint16_t>(FBits | (1u << t));
  }
  constexpr bool Contains(TVDBExprTokenType Type) const { return (FBits >> Type) & 1u; }

 private:
  std::uint16_t FBits = 0;
};

// Operator or function of a node. The numbers are stable: packed trees and
// query plans refer to them.
enum TVDBExprOperator : Byte {
  eoNOTDEFINED, eoISBLANK, eoNOTBLANK, eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE,
  eoNOT, eoAND, eoOR, eoTUPLE, eoFIELD, eoCONST, eoMINUS, eoPLUS, eoADD, eoSUB, eoMUL, eoDIV,
  eoSUM, eoRUNSUM, eoCOUNT, eoMIN, eoMAX, eoAVG, eoSTDDEV,
  eoLIKE, eoIN, eoSUBIN, eoUPPER, eoLOWER, eoBETWEEN, eoNOTBETWEEN, eoNOTLIKE, eoNOTIN, eoNOTSUBIN,
  eoSUBSTRING, eoREPLACE, eoPOS, eoOCCURS, eoTRIMLEADING, eoTRIMTRAILING, eoTRIMBOTH, eoLENGTH,
  eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT,
  eoCAST, eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK,
  eoEXTRACTDAYOFYEAR, eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND, eoEXTRACTMSECOND,
  eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS,
  eoIF, eoCOALESCE, eoIFNULL, eoABS, eoROUND, eoMOD,
  eoACOS, eoASIN, eoATAN, eoATAN2, eoCEILING, eoCOS, eoCOT, eoDEGREES, eoEXP, eoFLOOR, eoLOG,
  eoLOG10, eoPI, eoPOWER, eoRADIANS, eoRAND, eoSIGN, eoSIN, eoSQRT, eoTAN, eoTRUNCATE,
  eoTEXTSEARCH, eoTEXTOCCURS, eoLASTAUTOINC, eoIDENTCURRENT, eoCUSTOMFUNC, eoCURDATE, eoCURTIME,
  eoCURTIMESTAMP, eoCURGUID,
  eoSUBEXISTS, eoNOTSUBEXISTS, eoNULLIF, eoCASE, eoCASEOPTION, eoCASERESULT, eoLIST,
};

// How far filter optimisation could answer a condition from indexes.
enum TVDBOptimizeLevel : Byte { olNone, olPartial, olFull };

// Size every value buffer of 1 to 1024 bytes gets.
inline constexpr Integer TokenValueBufferSize = 1024;

class TVDBExprToken : public core::TVDBBaseObject {
 public:
  // A token with a 1024-byte zeroed value buffer, DataSize 0, an empty
  // argument list that does not own its entries, and OptimizeNumber -1.
  TVDBExprToken();
  // Releases the bitmap and the value buffer; operand and argument tokens
  // stay (trees are freed by FreeExpression).
  ~TVDBExprToken() override;

  // --- Value buffer -------------------------------------------------------

  Integer ValueBufferSize() const { return FValueBufferSize; }
  // The value buffer (ValueBufferSize bytes), nullptr when released.
  void* Value();
  const void* Value() const;
  char* ValueAsChars() { return static_cast<char*>(Value()); }
  // Whether the buffer's memory has been taken yet (for tests and
  // benchmarks; the contents read as zeros until then).
  bool ValueBufferAllocated() const { return FValue != nullptr; }

  Integer DataSize() const { return FDataSize; }
  // When Value differs from the current size, applies the buffer rule for
  // it and stores it. The contents are not cleared.
  void SetDataSize(Integer Value);

  // Typed reads and writes of the value's first bytes.
  template <class T>
  T ValueAs() const;
  template <class T>
  void SetValueAs(T Value);
  // Stores Text and its terminating zero as a string value (data type 1,
  // size = length + 1).
  void SetStringValue(const AnsiString& Text);

  // --- Copies and comparisons ----------------------------------------------

  // Copies everything but OptimizeNumber, line, column, ParamExpToken, the
  // function definition and the bitmap; operand links and argument entries
  // are copied as references to the same tokens.
  void Copy(const TVDBExprToken& ExpTokenToCopy);
  // Copies the value buffer, the null and invalid flags, data type,
  // sub-type, size and decimals.
  void CopyValue(const TVDBExprToken& ExpTokenToCopy);
  // Makes the token a NULL value of the other token's type: size 1 for a
  // string or memo, else 0; the buffer zero-filled.
  void CopyAttributes(const TVDBExprToken& ExpTokenToCopy);
  // Same node kind, names, options and type; for constants also the null
  // flag and the value bytes over DataSize. Operands are not compared.
  bool Compare(const TVDBExprToken& ExpTokenToCompare) const;
  // Whether the token's value equals the value of this token's type in
  // Buffer (strings and BLOBs also need BufferDataSize = DataSize). Time,
  // bytes and variable bytes always report not equal.
  bool CompareValue(const void* Buffer, Integer BufferDataSize) const;

  // --- Parameters ----------------------------------------------------------
  // How a parameter token describes itself to the statement layer. A string
  // of more than 512 characters is reported as a memo; a memo-reported or
  // BLOB value travels as a length and a pointer (vdb_param_record.h).

  Byte GetParamDataType() const;
  Byte GetParamSubType() const;
  Integer GetParamDataSize() const;
  // Writes GetParamDataSize() bytes into Buffer; for a memo-reported or BLOB
  // value a new heap copy (std::malloc) that the receiver frees.
  void GetParamData(void* Buffer) const;

  // --- Bitmap and arguments ------------------------------------------------

  // Creates the empty record set when there is none (true), else false.
  bool CheckBitmap();
  void FreeBitmap();
  core::TVDBSparseBitmap* Bitmap() const { return FBitmap.get(); }

  Integer ArgumentCount() const { return FArgumentExpTokens.Count(); }
  // The argument at Index; nullptr when Index is not below the count.
  TVDBExprToken* GetArgumentExpToken(Integer Index) const;
  // Grows the list to Index + 1 entries (new entries nil) when needed.
  void SetArgumentExpToken(Integer Index, TVDBExprToken* Value);
  void AddArgumentExpToken(TVDBExprToken* Value) { FArgumentExpTokens.Add(Value); }
  core::TVDBObjectList& ArgumentExpTokens() { return FArgumentExpTokens; }
  const core::TVDBObjectList& ArgumentExpTokens() const { return FArgumentExpTokens; }

  // --- Fields ----------------------------------------------------------------

  AnsiString FTokenLiteral;
  TVDBExprTokenType FTokenType = etNULL;
  TVDBExprOperator FTokenOperator = eoNOTDEFINED;
  TVDBOptimizeLevel FOptimizeLevel = olNone;
  Integer FOptimizeNumber = -1;
  Integer FOptimizeCount = 0;
  Int64 FOptimizeCost = 0;
  Integer FLevel = 0;
  AnsiString FFieldName;
  Word FFieldNumber = 0;
  AnsiString FSourceAlias;
  core::TVDBBaseObject* FDataSource = nullptr;
  core::TVDBBaseObject* FSourceObject = nullptr;
  bool FIsParameter = false;
  bool FIsNull = false;
  bool FInvalidValue = false;
  Integer FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  Byte FDataType = 0;
  Byte FSubType = 0;
  Byte FDataDecimals = 0;
  Integer FLine = 0;
  Integer FColumn = 0;
  TVDBExprToken* FUpperExpToken = nullptr;
  TVDBExprToken* FLeftExpToken = nullptr;
  TVDBExprToken* FRightExpToken = nullptr;
  TVDBExprToken* FParamExpToken = nullptr;
  // The engine's custom-function definition of an eoCUSTOMFUNC token.
  void* FFunctionDefinition = nullptr;

 private:
  // Sizes the buffer for Size by the buffer rule.
  void ApplyBufferRule(Integer Size);
  // The buffer sized for the source's buffer size, then its bytes copied.
  void CopyBuffer(const TVDBExprToken& Source);
  // The first Count bytes of the value (zeros while not yet taken).
  bool ValueBytesEqual(const TVDBExprToken& Other, Integer Count) const;

  struct TFreeDeleter {
    void operator()(void* P) const;
  };

  Integer FValueBufferSize = TokenValueBufferSize;
  mutable std::unique_ptr<void, TFreeDeleter> FValue;
  Integer FDataSize = 0;
  core::TVDBObjectList FArgumentExpTokens{false};
  std::unique_ptr<core::TVDBSparseBitmap> FBitmap;
};

template <class T>
T TVDBExprToken::ValueAs() const {
  T result{};
  const void* p = Value();
  if (p != nullptr && static_cast<Integer>(sizeof(T)) <= FValueBufferSize) std::memcpy(&result, p, sizeof(T));
  return result;
}

template <class T>
void TVDBExprToken::SetValueAs(T NewValue) {
  void* p = Value();
  if (p != nullptr && static_cast<Integer>(sizeof(T)) <= FValueBufferSize) std::memcpy(p, &NewValue, sizeof(T));
}

}  // namespace vdb::expressions
