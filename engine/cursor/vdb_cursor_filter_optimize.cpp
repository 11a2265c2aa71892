// Filter optimisation: which conditions of a filter tree the cursor's
// indexes can answer, what each costs, the reordering of AND chains, key
// ranges of the current index and the record sets built from them.
//
// Until the index answers are in place every condition is answered by
// reading records: the levels are olNone and the record loops do the work.
#include <stdexcept>

#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using expressions::olFull;
using expressions::olNone;
using expressions::olPartial;
using expressions::TVDBExprOperator;
using expressions::TVDBExprToken;
using expressions::TVDBOptimizeLevel;

namespace {
[[noreturn]] void NotYet() { throw std::logic_error("filter optimisation routine not available"); }
}  // namespace

TVDBOptimizeLevel TVDBCursor::EvaluateAndOptimizeLevels(TVDBOptimizeLevel LeftLevel, TVDBOptimizeLevel RightLevel) {
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel == olNone && RightLevel == olNone) return olNone;
  return olPartial;
}

TVDBOptimizeLevel TVDBCursor::EvaluateOrOptimizeLevels(TVDBOptimizeLevel LeftLevel, TVDBOptimizeLevel RightLevel) {
  if (LeftLevel == olNone || RightLevel == olNone) return olNone;
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  return olPartial;
}

TVDBOptimizeLevel TVDBCursor::GetExpressionOptimizeLevel(TVDBExprToken* NextToken, bool) {
  if (NextToken != nullptr) NextToken->FOptimizeLevel = olNone;
  return olNone;
}

bool TVDBCursor::RewriteExpression(TVDBExprToken*, bool) { return false; }
TVDBExprToken* TVDBCursor::GetSmallestCost(TVDBExprToken*, TVDBExprToken* NextToken, bool) { return NextToken; }
TVDBExprToken* TVDBCursor::CompareCosts(TVDBExprToken* LeftToken, TVDBExprToken*, bool) { return LeftToken; }
bool TVDBCursor::ChangeToIndexForFields(Word, bool, bool) { return false; }
bool TVDBCursor::EncodeConstantKey(const TVDBExprToken&, const TVDBExprToken*, Byte*) { NotYet(); }
Integer TVDBCursor::GetOptimizationCount(TVDBExprOperator, const TVDBExprToken&, const TVDBExprToken*, Word) {
  return 0;
}
Integer TVDBCursor::GetTextSearchOptimizationCount(Word, const AnsiString&, const char*, Integer) { return 0; }
void TVDBCursor::BuildTextWordRangeKeys(Word, const AnsiString&, bool, Byte*, Byte*) { NotYet(); }
Integer TVDBCursor::CountKeysInRange(const Byte*, const Byte*) { return 0; }
void TVDBCursor::BuildOperatorRangeKeys(TVDBExprOperator, Byte, bool, bool, Byte*, Byte*, Word, Word) { NotYet(); }
void TVDBCursor::KeyLowest(Byte*) { NotYet(); }
void TVDBCursor::KeyHighest(Byte*) { NotYet(); }
void TVDBCursor::IncrementKey(Byte*, Integer, Integer) { NotYet(); }
void TVDBCursor::DecrementKey(Byte*, Integer, Integer) { NotYet(); }
void TVDBCursor::NextKeyAbove(Byte*, const Byte*, Integer, bool) { NotYet(); }
void TVDBCursor::NextKeyBelow(Byte*, const Byte*, Integer, bool) { NotYet(); }
void TVDBCursor::SetIndexRangeBits(const Byte*, const Byte*, core::TVDBSparseBitmap&) { NotYet(); }
}  // namespace vdb::cursor
