#include "support/expr_tree_dump.h"

#include <array>

namespace vdbtest {

using namespace vdb::expressions;

namespace {

constexpr std::array<const char*, 110> kNames{
    "NOTDEFINED", "ISBLANK", "NOTBLANK", "EQ", "NE", "GT", "LT", "GE", "LE",
    "NOT", "AND", "OR", "TUPLE", "FIELD", "CONST", "MINUS", "PLUS", "ADD", "SUB", "MUL", "DIV",
    "SUM", "RUNSUM", "COUNT", "MIN", "MAX", "AVG", "STDDEV",
    "LIKE", "IN", "SUBIN", "UPPER", "LOWER", "BETWEEN", "NOTBETWEEN", "NOTLIKE", "NOTIN", "NOTSUBIN",
    "SUBSTRING", "REPLACE", "POS", "OCCURS", "TRIMLEADING", "TRIMTRAILING", "TRIMBOTH", "LENGTH",
    "LEFT", "RIGHT", "REPEAT", "CONCAT",
    "CAST", "EXTRACTYEAR", "EXTRACTMONTH", "EXTRACTWEEK", "EXTRACTDAY", "EXTRACTDAYOFWEEK",
    "EXTRACTDAYOFYEAR", "EXTRACTHOUR", "EXTRACTMINUTE", "EXTRACTSECOND", "EXTRACTMSECOND",
    "MSECSYEARS", "MSECSDAYS", "MSECSHOURS", "MSECSMINS", "MSECSSECS", "MSECSMSECS",
    "IF", "COALESCE", "IFNULL", "ABS", "ROUND", "MOD",
    "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT", "DEGREES", "EXP", "FLOOR", "LOG",
    "LOG10", "PI", "POWER", "RADIANS", "RAND", "SIGN", "SIN", "SQRT", "TAN", "TRUNCATE",
    "TEXTSEARCH", "TEXTOCCURS", "LASTAUTOINC", "IDENTCURRENT", "CUSTOMFUNC", "CURDATE", "CURTIME",
    "CURTIMESTAMP", "CURGUID",
    "SUBEXISTS", "NOTSUBEXISTS", "NULLIF", "CASE", "CASEOPTION", "CASERESULT", "LIST",
};

}  // namespace

std::string OperatorName(TVDBExprOperator Op) {
  return Op < kNames.size() ? kNames[Op] : "?";
}

std::string DumpExpression(const TVDBExprToken* T) {
  if (T == nullptr) return "-";
  switch (T->FTokenType) {
    case etFIELD:
      if (T->FSourceObject != nullptr && T->FFieldName.empty()) return "SELECT";
      return T->FSourceAlias.empty() ? T->FFieldName : T->FSourceAlias + "." + T->FFieldName;
    case etCONST:
      return T->FTokenLiteral.empty() ? "NULL" : T->FTokenLiteral;
    default:
      break;
  }
  std::string s = OperatorName(T->FTokenOperator) + "(";
  bool first = true;
  auto add = [&](const TVDBExprToken* Child) {
    if (!first) s += ",";
    first = false;
    s += DumpExpression(Child);
  };
  if (T->FLeftExpToken != nullptr) add(T->FLeftExpToken);
  if (T->FRightExpToken != nullptr) add(T->FRightExpToken);
  for (vdb::core::Integer i = 0; i < T->ArgumentCount(); ++i) add(T->GetArgumentExpToken(i));
  return s + ")";
}

void SetUpFilterParser(TVDBExprParser& Parser) {
  Parser.SetErrorCode(10051);
  Parser.SetErrorTableName("T");
  Parser.SetErrorContext("filter expression");
}

TVDBExprTree ParseWhole(TVDBExprParser& Parser, const std::string& Text, TVDBParseOptions Options) {
  Parser.SetExpression(Text, 1, 1);
  Parser.NextToken();
  TVDBExprTree tree = Parser.ParseExpression1(Options);
  if (Parser.Token() != vdb::expressions::tkEnd) Parser.InvalidExpressionError(false);
  return tree;
}

}  // namespace vdbtest
