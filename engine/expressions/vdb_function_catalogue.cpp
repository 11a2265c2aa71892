// The built-in function catalogue: one table, looked up through a hash map
// of the upper-case names built on first use (the table never changes).
#include "engine/expressions/vdb_function_catalogue.h"

#include <array>
#include <string_view>
#include <unordered_map>

#include "engine/core/vdb_field_types.h"

namespace vdb::expressions {

using namespace core;

namespace {

constexpr TVDBFunctionEntry kFunctions[] = {
    {"SUM", eoSUM, fsAggregate, 0, 0},
    {"RUNSUM", eoRUNSUM, fsAggregate, 0, 0},
    {"AVG", eoAVG, fsAggregate, 0, 0},
    {"STDDEV", eoSTDDEV, fsAggregate, 0, 0},
    {"MIN", eoMIN, fsAggregate, 0, 0},
    {"MAX", eoMAX, fsAggregate, 0, 0},
    {"COUNT", eoCOUNT, fsAggregate, 0, 0},
    {"LIST", eoLIST, fsAggregate, 0, 0},
    {"LOWER", eoLOWER, fsOneArgument, dtString, 0},
    {"LCASE", eoLOWER, fsOneArgument, dtString, 0},
    {"UPPER", eoUPPER, fsOneArgument, dtString, 0},
    {"UCASE", eoUPPER, fsOneArgument, dtString, 0},
    {"LEFT", eoLEFT, fsTwoArguments, dtString, 0, "FOR", "FOR or ,"},
    {"RIGHT", eoRIGHT, fsTwoArguments, dtString, 0, "FOR", "FOR or ,"},
    {"REPEAT", eoREPEAT, fsTwoArguments, dtString, 0, "FOR", "FOR or ,"},
    {"CONCAT", eoCONCAT, fsTwoArguments, dtString, 0, "WITH", "WITH or ,"},
    {"LENGTH", eoLENGTH, fsOneArgument, dtInteger, 4},
    {"SUBSTRING", eoSUBSTRING, fsSubstring, dtString, 0},
    {"REPLACE", eoREPLACE, fsReplace, dtString, 0},
    {"POS", eoPOS, fsTwoArguments, dtInteger, 4, "IN", "IN or ,"},
    {"POSITION", eoPOS, fsTwoArguments, dtInteger, 4, "IN", "IN or ,"},
    {"OCCURS", eoOCCURS, fsTwoArguments, dtInteger, 4, "IN", "IN or ,"},
    {"CAST", eoCAST, fsCast, 0, 0},
    {"TRIM", eoTRIMBOTH, fsTrim, dtString, 0},
    {"ALLTRIM", eoTRIMBOTH, fsTrimBlanks, dtString, 0},
    {"LTRIM", eoTRIMLEADING, fsTrimBlanks, dtString, 0},
    {"RTRIM", eoTRIMTRAILING, fsTrimBlanks, dtString, 0},
    {"EXTRACT", eoEXTRACTYEAR, fsExtract, dtInteger, 4},
    {"YEARSFROMMSECS", eoMSECSYEARS, fsOneArgument, dtInteger, 4},
    {"DAYSFROMMSECS", eoMSECSDAYS, fsOneArgument, dtInteger, 4},
    {"HOURSFROMMSECS", eoMSECSHOURS, fsOneArgument, dtInteger, 4},
    {"MINSFROMMSECS", eoMSECSMINS, fsOneArgument, dtInteger, 4},
    {"SECSFROMMSECS", eoMSECSSECS, fsOneArgument, dtInteger, 4},
    {"MSECSFROMMSECS", eoMSECSMSECS, fsOneArgument, dtInteger, 4},
    {"ABS", eoABS, fsOneArgument, 0, 0},
    {"ROUND", eoROUND, fsPlaces, 0, 0},
    {"MOD", eoMOD, fsCommaPair, 0, 0},
    {"ACOS", eoACOS, fsOneArgument, dtFloat, 8},
    {"ASIN", eoASIN, fsOneArgument, dtFloat, 8},
    {"ATAN", eoATAN, fsOneArgument, dtFloat, 8},
    {"ATAN2", eoATAN2, fsCommaPair, dtFloat, 8},
    {"CEILING", eoCEILING, fsOneArgument, dtLargeInt, 8},
    {"CEIL", eoCEILING, fsOneArgument, dtLargeInt, 8},
    {"COS", eoCOS, fsOneArgument, dtFloat, 8},
    {"COT", eoCOT, fsOneArgument, dtFloat, 8},
    {"DEGREES", eoDEGREES, fsOneArgument, dtFloat, 8},
    {"EXP", eoEXP, fsOneArgument, dtFloat, 8},
    {"FLOOR", eoFLOOR, fsOneArgument, dtLargeInt, 8},
    {"LOG", eoLOG, fsOneArgument, dtFloat, 8},
    {"LOG10", eoLOG10, fsOneArgument, dtFloat, 8},
    {"PI", eoPI, fsNoArguments, dtFloat, 8},
    {"POWER", eoPOWER, fsTwoArguments, dtFloat, 8, "TO", "TO or ,"},
    {"RADIANS", eoRADIANS, fsOneArgument, dtFloat, 8},
    {"RAND", eoRAND, fsRand, dtFloat, 8},
    {"SIGN", eoSIGN, fsOneArgument, dtInteger, 4},
    {"SIN", eoSIN, fsOneArgument, dtFloat, 8},
    {"SQRT", eoSQRT, fsOneArgument, dtFloat, 8},
    {"TAN", eoTAN, fsOneArgument, dtFloat, 8},
    {"TRUNCATE", eoTRUNCATE, fsPlaces, 0, 0},
    {"TRUNC", eoTRUNCATE, fsPlaces, 0, 0},
    {"IF", eoIF, fsIf, 0, 0},
    {"IFNULL", eoIFNULL, fsIf, 0, 0},
    {"NULLIF", eoNULLIF, fsNullIf, 0, 0},
    {"CASE", eoCASE, fsCase, 0, 0},
    {"COALESCE", eoCOALESCE, fsCoalesce, 0, 0},
    {"TEXTSEARCH", eoTEXTSEARCH, fsTwoArguments, dtBoolean, 0, "IN", "IN or ,", true},
    {"TEXTOCCURS", eoTEXTOCCURS, fsTwoArguments, dtWord, 0, "IN", "IN or ,", true},
    {"LASTAUTOINC", eoLASTAUTOINC, fsTable, dtInteger, 4},
    {"IDENT_CURRENT", eoIDENTCURRENT, fsTable, dtInteger, 4},
    {"CURRENT_DATE", eoCURDATE, fsNoArguments, dtDate, 4},
    {"CURRENT_TIME", eoCURTIME, fsNoArguments, dtTime, 4},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, fsNoArguments, dtTimeStamp, 8},
    {"CURRENT_GUID", eoCURGUID, fsNoArguments, dtString, 39},
};

constexpr TVDBExtractPart kExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},         {"MONTH", eoEXTRACTMONTH},   {"WEEK", eoEXTRACTWEEK},
    {"DAY", eoEXTRACTDAY},           {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},         {"MINUTE", eoEXTRACTMINUTE}, {"SECOND", eoEXTRACTSECOND},
    {"MSECOND", eoEXTRACTMSECOND},
};

const std::unordered_map<std::string_view, const TVDBFunctionEntry*>& FunctionMap() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const TVDBFunctionEntry*>();
    for (const TVDBFunctionEntry& e : kFunctions) m->emplace(e.Name, &e);
    return m;
  }();
  return *map;
}

// Longest name in the catalogue; longer words are never functions.
constexpr std::size_t MaxFunctionNameLength = 20;

}  // namespace

AnsiString AsciiUpperCase(const AnsiString& S) {
  AnsiString r(S);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool SameAsciiText(const char* S, std::size_t Length, const char* Value) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t i = 0; i < Length; ++i)
    if (Value[i] == '\0' || fold(S[i]) != fold(Value[i])) return false;
  return Value[Length] == '\0';
}

const TVDBFunctionEntry* FindBuiltInFunction(const AnsiString& Name) {
  if (Name.empty() || Name.size() > MaxFunctionNameLength) return nullptr;
  char upper[MaxFunctionNameLength];
  for (std::size_t i = 0; i < Name.size(); ++i) {
    char c = Name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto& map = FunctionMap();
  auto it = map.find(std::string_view(upper, Name.size()));
  return it == map.end() ? nullptr : it->second;
}

const TVDBFunctionEntry* BuiltInFunctions(Integer& Count) {
  Count = static_cast<Integer>(std::size(kFunctions));
  return kFunctions;
}

const TVDBExtractPart* FindExtractPart(const AnsiString& Name) {
  for (const TVDBExtractPart& p : kExtractParts)
    if (SameAsciiText(Name.data(), Name.size(), p.Name)) return &p;
  return nullptr;
}

}  // namespace vdb::expressions
