// Seeded random expression texts: texts drawn from the expression grammar
// (columns, constants of every kind, operators, predicates, sub-selects,
// the built-in functions in both argument forms, comments and line breaks)
// and mutations of them (cuts, insertions of characters that matter to the
// lexer, duplicated and swapped pieces). Header-only, so that benchmarks
// can draw their texts from it too.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/expressions/vdb_function_catalogue.h"

namespace vdbtest {

class TExprTextGenerator {
 public:
  explicit TExprTextGenerator(std::uint32_t Seed) : FRandom(Seed) {}

  // A text from the grammar, nested at most MaxDepth levels.
  std::string Expression(int MaxDepth = 4) { return Expr(MaxDepth); }

  // A grammar text or, about half of the time, a mutated one.
  std::string Next() {
    std::string text = Expression(1 + Below(5));
    if (Below(2) == 0) return text;
    const int mutations = 1 + Below(4);
    for (int i = 0; i < mutations; ++i) Mutate(text);
    return text;
  }

  int Below(int N) { return N <= 1 ? 0 : static_cast<int>(FRandom() % static_cast<std::uint32_t>(N)); }

 private:
  template <std::size_t N>
  const char* Pick(const char* const (&Items)[N]) {
    return Items[Below(static_cast<int>(N))];
  }

  std::string Atom() {
    static const char* const columns[] = {"a", "b", "Name", "Amount", "[my col]", "\"Quoted\"", "t.a", "x1$",
                                          "[Left]", "\xE9t\xE9"};
    static const char* const numbers[] = {"0", "1", "42", "2147483647", "2147483648", "4000000000",
                                          "9223372036854775807", "99999999999999999999", "1.5", ".5", "5.",
                                          "1e-3", "2.5E+2", "1e400", "1.2.3", "12E"};
    static const char* const others[] = {"'abc'", "''", "'it''s'", "'%a_'", "#65", "#0", "#300", "#",
                                         "TRUE",  "false", "NULL", "?", "*", "t.*"};
    switch (Below(4)) {
      case 0:
      case 1: return Pick(columns);
      case 2: return Pick(numbers);
      default: return Pick(others);
    }
  }

  std::string Function(int Depth) {
    vdb::core::Integer count = 0;
    const vdb::expressions::TVDBFunctionEntry* entries = vdb::expressions::BuiltInFunctions(count);
    const auto& e = entries[Below(count)];
    std::string name = e.Name;
    switch (e.Syntax) {
      case vdb::expressions::fsCast:
        return name + "(" + Expr(Depth) + (Below(2) ? " AS " : ", ") +
               Pick({"INTEGER", "CHAR(10)", "DECIMAL(8, 2)", "VARCHAR(?)", "MEMO", "TEXT", "INT IDENTITY"}) + ")";
      case vdb::expressions::fsTrim:
        return name + "(" + Pick({"LEADING", "TRAILING", "BOTH", "EITHER"}) + " ' '" + (Below(2) ? " FROM " : ", ") +
               Expr(Depth) + ")";
      case vdb::expressions::fsExtract:
        return name + "(" + Pick({"YEAR", "MSECOND", "DAYOFWEEK", "CENTURY"}) + (Below(2) ? " FROM " : ", ") +
               Expr(Depth) + ")";
      case vdb::expressions::fsCase: {
        std::string s = "CASE ";
        if (Below(2)) s += Expr(Depth) + " ";
        const int whens = Below(4);
        for (int i = 0; i < whens; ++i) s += "WHEN " + Expr(Depth) + " THEN " + Expr(Depth) + " ";
        if (Below(2)) s += "ELSE " + Expr(Depth) + " ";
        return s + "END";
      }
      case vdb::expressions::fsNoArguments:
      case vdb::expressions::fsRand:
        if (Below(3) == 0) return name;
        break;
      default:
        break;
    }
    const int args = Below(4);
    std::string s = name + "(";
    for (int i = 0; i < args; ++i) {
      if (i > 0) {
        static const char* const separators[] = {", ", " FOR ", " FROM ", " IN ", " WITH ", " TO ",
                                                 " THEN ", " ELSE ", " RANGE ", ", "};
        s += e.SeparatorWord != nullptr && Below(2) ? std::string(" ") + e.SeparatorWord + " " : Pick(separators);
      }
      s += Expr(Depth);
    }
    return s + ")";
  }

  std::string Expr(int Depth) {
    if (Depth <= 0) return Atom();
    const int d = Depth - 1;
    static const char* const binary[] = {" + ", " - ", " * ", " / ", " || ", " MOD ", " AND ", " OR ", " = ",
                                         " <> ", " < ", " > ", " <= ", " >= ", " >< ", "-", "|"};
    switch (Below(12)) {
      case 0: return Atom();
      case 1: return "(" + Expr(d) + ")";
      case 2: return std::string(Pick({"-", "+", "NOT ", "- -"})) + Expr(d);
      case 3:
      case 4: return Expr(d) + Pick(binary) + Expr(d);
      case 5: return Expr(d) + Pick({" BETWEEN ", " NOT BETWEEN "}) + Expr(d) + " AND " + Expr(d);
      case 6:
        return Expr(d) + Pick({" LIKE ", " NOT LIKE "}) + Expr(d) + (Below(3) == 0 ? " ESCAPE '\\'" : "");
      case 7: {
        std::string s = Expr(d) + Pick({" IN (", " NOT IN ("});
        const int n = 1 + Below(4);
        for (int i = 0; i < n; ++i) s += (i ? ", " : "") + Expr(d);
        return s + ")";
      }
      case 8: return Expr(d) + Pick({" IS NULL", " IS NOT NULL", " IS 5"});
      case 9:
        return Expr(d) + " IN (SELECT " + Expr(d) + ", b FROM t" + (Below(2) ? " WHERE " + Expr(d) : "") + ")";
      case 10: return Function(d);
      default: return Expr(d) + Pick({" /* note */ ", "\r\n", " -- rest\n", "\n\t"}) + Expr(d);
    }
  }

  void Mutate(std::string& S) {
    static const char* const pieces[] = {"'", "\"", "[", "]", "(", ")", "#", "/*", "*/", "--", "\n", "\r",
                                         ",", ".", "?", "|", "e", "E", "+", "-", "*", "\xFF", "\x80", "$",
                                         " ", "NOT ", "CASE ", "SELECT ", "9", "''"};
    const std::size_t n = S.size();
    const std::size_t at = n == 0 ? 0 : static_cast<std::size_t>(Below(static_cast<int>(n)));
    switch (Below(5)) {
      case 0:  // cut a piece out
        if (n > 0) S.erase(at, static_cast<std::size_t>(1 + Below(8)));
        break;
      case 1:
        S.insert(at, Pick(pieces));
        break;
      case 2:  // any byte but the terminator
        S.insert(at, 1, static_cast<char>(1 + Below(255)));
        break;
      case 3:  // a piece of the text again
        if (n > 0) S.insert(at, S.substr(static_cast<std::size_t>(Below(static_cast<int>(n))),
                                         static_cast<std::size_t>(1 + Below(12))));
        break;
      default:
        if (n > 1) S.resize(static_cast<std::size_t>(Below(static_cast<int>(n))));
        break;
    }
  }

  std::mt19937 FRandom;
};

}  // namespace vdbtest
