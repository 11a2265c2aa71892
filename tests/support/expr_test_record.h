// A small typed record for expression tests and benchmarks: named columns
// laid out in a byte buffer as the cursor lays out fields (a flag byte, 1
// for a value, then the value), a column lookup for the verifier and a field
// loader for the evaluator, and a text form of a token's value.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"

namespace vdbtest {

class ExprTestRecord {
 public:
  struct Column {
    std::string Name;
    vdb::core::Byte DataType;
    vdb::core::Byte SubType;
    vdb::core::Integer Size;
    vdb::core::Byte Decimals;
    vdb::core::Integer Offset;
  };

  // Columns: Amount float, Name string(20), Code string(30), Qty integer,
  // Small smallint, W word, Big largeint, Price BCD(2), Day date, At time,
  // Stamp timestamp, Flag boolean, Notes memo (text held in the record),
  // Raw bytes(4).
  ExprTestRecord();

  std::vector<vdb::core::Byte>& Buffer() { return FBuffer; }
  const Column* Find(const std::string& Name) const;
  // Sets a column's value from its stored form; Null clears its flag.
  void SetBytes(const std::string& Name, const void* Value, vdb::core::Integer Size);
  template <class T>
  void Set(const std::string& Name, T Value) {
    SetBytes(Name, &Value, sizeof(T));
  }
  void SetText(const std::string& Name, const std::string& Text);
  void SetCurrency(const std::string& Name, vdb::core::Int64 Amount);
  void SetNull(const std::string& Name);

  vdb::expressions::TVDBVerifyFieldEvent VerifyField() const;
  vdb::expressions::TVDBEvaluateFieldEvent Loader() const;

 private:
  std::vector<Column> FColumns;
  std::vector<vdb::core::Byte> FBuffer;
};

// The value of a verified token as text: "NULL", "TRUE"/"FALSE", integers in
// decimal, floats by %.17g, a decimal as its amount ("12.5"), a date as
// "D" + day number, a time "T" + milliseconds, a timestamp "S" + its
// milliseconds by %.17g, texts in single quotes, bytes in hex.
std::string ValueText(const vdb::expressions::TVDBExprToken& Token);

// Parses Text as a filter expression over the record's columns, verifies it
// (booleans transformed, unknown types allowed) and returns the tree.
vdb::expressions::TVDBExprTree ParseVerified(const ExprTestRecord& Record, const std::string& Text,
                                             bool TransformBooleans = false, bool SetupParameters = false);

// Parses and verifies Text as ParseVerified does, evaluates it over the
// record and returns the value as ValueText gives it.
std::string EvaluateToText(ExprTestRecord& Record, const std::string& Text);

// A text and the value it should evaluate to.
struct ExprCase {
  const char* Text;
  const char* Expected;
};
// Expects each case's value (EvaluateToText) to be its Expected.
void ExpectValues(ExprTestRecord& Record, std::initializer_list<ExprCase> Cases);

}  // namespace vdbtest
