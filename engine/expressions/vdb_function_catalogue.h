// The built-in functions of the expression language: every name the
// parser's primary level recognises as an aggregate, a function or a special
// form, with the operator it becomes, the shape of its argument list and the
// data type and size the parser gives the node before verification.
//
// Names are matched without regard to case, in ASCII only, so that no locale
// changes which words are functions.
#pragma once

#include <cstddef>

#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_token.h"

namespace vdb::expressions {

// How a function's arguments are written.
enum TVDBFunctionSyntax : Byte {
  fsAggregate,     // NAME ( x ); LIST ( x [ , sep ] ); COUNT also takes *
  fsOneArgument,   // NAME ( x ), x additive
  fsTwoArguments,  // NAME ( a word | , b ); b additive or primary
  fsCommaPair,     // NAME ( a , b ), additive; a missing comma is a missing token
  fsNullIf,        // NULLIF ( a , b ), full
  fsSubstring,     // SUBSTRING ( s FROM | , start [ FOR | , length ] )
  fsReplace,       // REPLACE ( find WITH | , replacement IN | , s )
  fsCast,          // CAST ( x AS | , type )
  fsTrim,          // TRIM ( LEADING | TRAILING | BOTH c FROM | , s )
  fsTrimBlanks,    // ALLTRIM, LTRIM, RTRIM ( s ): TRIM with a blank
  fsExtract,       // EXTRACT ( part FROM | , x )
  fsPlaces,        // ROUND, TRUNCATE ( x [ TO | , places ] ), places primary
  fsNoArguments,   // NAME [ ( ) ]
  fsRand,          // RAND [ ( [ [ RANGE ] n ] ) ]
  fsIf,            // IF, IFNULL ( c THEN | , a ELSE | , b ), full
  fsCase,          // CASE [ x ] WHEN ... THEN ... [ ELSE ... ] END
  fsCoalesce,      // COALESCE ( a { , b } ), full
  fsTable,         // LASTAUTOINC, IDENT_CURRENT ( table ), primary
};

struct TVDBFunctionEntry {
  const char* Name;
  TVDBExprOperator Operator;
  TVDBFunctionSyntax Syntax;
  // Initial data type and size; 0 when the verifier settles them.
  Byte DataType;
  Integer DataSize;
  // fsTwoArguments: the separator word and the text of its error.
  const char* SeparatorWord = nullptr;
  const char* SeparatorText = nullptr;
  // fsTwoArguments: the second argument is a primary.
  bool SecondIsPrimary = false;
};

// The entry of Name (an aggregate or a built-in function); nullptr when
// Name is neither.
const TVDBFunctionEntry* FindBuiltInFunction(const AnsiString& Name);

// Whether Entry is one of the aggregates SUM, RUNSUM, AVG, STDDEV, MIN, MAX,
// COUNT and LIST.
inline bool IsAggregateEntry(const TVDBFunctionEntry& Entry) {
  return Entry.Syntax == fsAggregate;
}

// Every entry, in catalogue order (aggregates first).
const TVDBFunctionEntry* BuiltInFunctions(Integer& Count);

// EXTRACT part words and their operators.
struct TVDBExtractPart {
  const char* Name;
  TVDBExprOperator Operator;
};
const TVDBExtractPart* FindExtractPart(const AnsiString& Name);

// Layout of the engine's custom-function definition record: the name as a
// length byte and up to 128 characters, then the result type, result
// sub-type and parameter count, then a type and sub-type pair per parameter.
inline constexpr std::size_t FunctionResultTypeOffset = 129;
inline constexpr std::size_t FunctionResultSubTypeOffset = 130;
inline constexpr std::size_t FunctionParamCountOffset = 131;

// ASCII upper-case copy of S (bytes outside a-z unchanged).
AnsiString AsciiUpperCase(const AnsiString& S);
// The Length characters at S equal the zero-terminated Value without regard
// to ASCII case.
bool SameAsciiText(const char* S, std::size_t Length, const char* Value);

}  // namespace vdb::expressions
