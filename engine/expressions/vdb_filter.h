// Filters: the set of records that pass one condition of a cursor's view.
//
// A filter is either an expression filter (a prepared expression tree) or a
// callback filter (a method that judges a record buffer). It keeps the
// physical numbers of the records that pass it in a sparse bitmap, built from
// index key ranges where the cursor's optimiser allows and by reading and
// testing records elsewhere; every token of the tree may cache the record set
// of its own sub-condition until a reset frees it.
//
// The filter meets its cursor only through TVDBFilterCursor (the expression
// engine sits below the cursor). A filter belongs to one cursor and is used by
// the thread using that cursor.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::core {
class TVDBLocaleStringList;
}

namespace vdb::expressions {

using core::Byte;
using core::Integer;

// A callback filter's judgement of one record: true keeps it. Cursor is the
// cursor the filter belongs to; RecordBuffer holds RecordSize bytes of the
// record numbered RecordNum.
using TVDBFilterEvent =
    std::function<bool(core::TVDBBaseObject* Cursor, Integer RecordSize, const Byte* RecordBuffer, Integer RecordNum)>;

// What a filter asks of the cursor it belongs to. Key buffers are the
// cursor's key buffer size (the longest key of an index) and follow the
// layout of the cursor's current index.
class TVDBFilterCursor {
 public:
  virtual ~TVDBFilterCursor() = default;

  // The cursor as the callbacks receive it, its record size, the table's
  // physical records (free ones included), its locale and the field loader
  // filter expressions read columns with.
  virtual core::TVDBBaseObject* FilterCursorObject() = 0;
  virtual Integer FilterRecordSize() const = 0;
  virtual Integer FilterRecordsUsed() const = 0;
  virtual Integer FilterLocaleID() const = 0;
  virtual const TVDBEvaluateFieldEvent& FilterFieldLoader() const = 0;
  // Takes the filter out of the cursor's filter handle table (nothing freed).
  virtual void RemoveFilterHandle(core::TVDBHandleObject* Filter) = 0;

  // Optimisation levels and the reordering of AND chains.
  virtual TVDBOptimizeLevel GetExpressionOptimizeLevel(TVDBExprToken* NextToken, bool CalculateCosts) = 0;
  virtual bool RewriteExpression(TVDBExprToken* NextToken, bool UseCosts) = 0;

  // The record loops: tests records by Condition or Callback, with eoAND only
  // those whose bits are set, else every physical record; free records lose
  // their bits. TestBitmapRecord tests one record and clears its bit when it
  // fails.
  virtual void EvaluateBitmapRecords(core::TVDBSparseBitmap& Bitmap, TVDBExprToken* Condition,
                                     const TVDBFilterEvent* Callback, TVDBExprOperator UpperOperator) = 0;
  virtual void ClearDeletedRecordBits(core::TVDBSparseBitmap& Bitmap) = 0;
  virtual bool TestBitmapRecord(const Byte* RecordBuffer, Integer RecordNumber, const TVDBFilterEvent* Callback,
                                TVDBExprToken* Condition, core::TVDBSparseBitmap& Bitmap) = 0;

  // The current index slot (selected without refresh), the index chosen for
  // a column, and the key ranges of the current index.
  virtual Byte FilterIndexPos() const = 0;
  virtual void SetFilterIndexPos(Byte IndexPos) = 0;
  virtual bool ChangeToIndexForFields(Word FieldNum, bool IsCaseInsensitive, bool AnyIndex) = 0;
  // Key size of the column FieldNum in a key.
  virtual Word FilterFieldKeySize(Word FieldNum) = 0;
  virtual bool EncodeConstantKey(const TVDBExprToken& FieldToken, const TVDBExprToken* ConstantToken,
                                 Byte* Key) = 0;
  virtual void BuildOperatorRangeKeys(TVDBExprOperator Operator, Byte FieldDataType, bool KeepNulls,
                                      bool NullConstant, Byte* UpperKey, Byte* LowerKey, Word PartialLength,
                                      Word FieldKeySize) = 0;
  virtual void SetIndexRangeBits(const Byte* LowerKey, const Byte* UpperKey, core::TVDBSparseBitmap& Bitmap) = 0;

  // The full-text index: the words of a search text by the text-index rules
  // (sorted by the cursor's locale), stop words, and the key range of a word
  // (Prefix: every word starting with it).
  virtual void FilterSearchWords(const AnsiString& FieldName, const char* Text, Integer Size,
                                 core::TVDBLocaleStringList& Words) = 0;
  virtual bool FilterIsStopWord(const AnsiString& Word) = 0;
  virtual void BuildTextWordRangeKeys(Word FieldNum, const AnsiString& Word, bool Prefix, Byte* LowerKey,
                                      Byte* UpperKey) = 0;
};

class TVDBFilter : public core::TVDBHandleObject {
 public:
  // With FilterHandler a callback filter (no text, no tree, costs off);
  // otherwise an expression filter over NextToken, which the filter frees
  // when FreeTokens. Both start inactive at level olNone with an empty
  // bitmap.
  TVDBFilter(TVDBFilterCursor* Owner, const AnsiString& Expression, TVDBExprToken* NextToken, bool FreeTokens,
             bool UseExisting, bool CalculateCosts, TVDBFilterEvent FilterHandler);
  // Leaves the cursor's handle table and frees the tree when it owns it.
  ~TVDBFilter() override;
  TVDBFilter(const TVDBFilter&) = delete;
  TVDBFilter& operator=(const TVDBFilter&) = delete;

  // The level (and the reordering) the cursor's optimiser gives the tree.
  void SetOptimizeLevel();
  void Activate() { FIsActive = true; }
  void Deactivate() { FIsActive = false; }
  // Rebuilds the bitmap. UpperOperator eoAND: the bitmap holds the candidate
  // records the result is intersected with; eoNOTDEFINED: it only carries its
  // bit count.
  void Update(TVDBExprOperator UpperOperator);
  // Discards every cached token bitmap.
  void Reset();
  // The record's bit set when RecordBuffer passes, else cleared; the bit
  // count first becomes the cursor's physical records used.
  bool VerifyRecord(Integer RecordToVerify, const Byte* RecordBuffer);
  void UpdateRecord(Integer RecordToUpdate, const Byte* RecordBuffer) { VerifyRecord(RecordToUpdate, RecordBuffer); }
  void DeleteRecord(Integer RecordDeleted) { FFilterBitmap->ClearBit(RecordDeleted); }
  // Re-binds the parameter constants of the tree; true when one changed (or
  // ForceReset), and then the bitmaps built on them are gone.
  bool ResetFilterExpression(const Byte* RecordBuffer, const TVDBEvaluateFieldEvent& FieldEvaluationHandler,
                             Integer LocaleID, bool ForceReset);

  // Builds Token's bitmap (Input: the candidate records, or nil); true when
  // it was built now.
  bool BuildTokenBitmap(TVDBExprToken& Token, const core::TVDBSparseBitmap* Input);
  // The records of the current index's keys that satisfy "Column Operator
  // Constant" (over PartialLength leading characters when above 0).
  void BuildOperatorBitmap(core::TVDBSparseBitmap& Bitmap, TVDBExprOperator Operator, Integer PartialLength,
                           const TVDBExprToken* Constant, const TVDBExprToken& Column);
  void BuildBetweenBitmap(core::TVDBSparseBitmap& Bitmap, TVDBExprOperator Operator,
                          const TVDBExprToken* UpperConstant, const TVDBExprToken* LowerConstant,
                          const TVDBExprToken& Column);
  // The records holding every word of SearchText in field FieldNum of the
  // full-text index (the current index).
  void BuildTextSearchBitmap(core::TVDBSparseBitmap& Bitmap, Word FieldNum, const AnsiString& FieldName,
                             const AnsiString& SearchText);

  bool IsCallbackFilter() const { return FIsCallbackFilter; }
  bool IsActive() const { return FIsActive; }
  TVDBOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  const AnsiString& FilterExpr() const { return FFilterExpr; }
  TVDBExprToken* FilterTokens() const { return FFilterTokens; }
  core::TVDBSparseBitmap& FilterBitmap() const { return *FFilterBitmap; }
  bool Rewritten() const { return FRewritten; }
  bool Costs() const { return FCosts; }
  const TVDBFilterEvent& OnFilter() const { return FOnFilter; }

 private:
  // A new bitmap of Token (or the one it has), with the filter's bit count.
  core::TVDBSparseBitmap& TokenBitmap(TVDBExprToken& Token, bool& IsNew);
  bool BuildConstantBitmap(TVDBExprToken& Token, const core::TVDBSparseBitmap* Input);
  bool BuildScannedBitmap(TVDBExprToken& Token, const core::TVDBSparseBitmap* Input, bool UseInput);
  // A token tested only on the candidates of its last input keeps a bitmap
  // that is no answer on its own: the next build without input reads the
  // records again.
  bool WasPartial(const TVDBExprToken& Token) const { return FPartialBitmaps.count(&Token) > 0; }
  void MarkPartial(const TVDBExprToken& Token, bool Partial);
  bool BuildOptimizedBitmap(TVDBExprToken& Token, const core::TVDBSparseBitmap* Input);
  // The column condition's bitmap from an index; false when no index fits
  // it (the caller then reads the records).
  bool BuildColumnBitmap(TVDBExprToken& Token, core::TVDBSparseBitmap& Bitmap);
  bool SelectIndexFor(TVDBExprToken& Token, const TVDBExprToken& Column);
  // The bitmap gets every record in use.
  void SetAllActiveBits(core::TVDBSparseBitmap& Bitmap);
  void SetRangeBits(Byte* LowerKey, Byte* UpperKey, TVDBExprOperator Operator, const TVDBExprToken& Column,
                    bool NullConstant, bool KeepNulls, Word PartialLength, core::TVDBSparseBitmap& Bitmap);
  // Re-binding: Reference is the token the constant is compared with.
  bool ResetToken(TVDBExprToken* Token, const TVDBExprToken* Reference, bool Force,
                  const TVDBEvaluateFieldEvent& Handler, Integer LocaleID);
  bool RebindConstant(TVDBExprToken& Constant, const TVDBExprToken* Reference, bool Force,
                      const TVDBEvaluateFieldEvent& Handler, Integer LocaleID);

  TVDBFilterCursor* FCursor;
  bool FFreeFilterTokens = false;
  AnsiString FFilterExpr;
  TVDBExprToken* FFilterTokens = nullptr;
  TVDBFilterEvent FOnFilter;
  std::unique_ptr<core::TVDBSparseBitmap> FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter = false;
  TVDBOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  bool FRewritten = false;
  bool FCosts = false;
  std::set<const TVDBExprToken*> FPartialBitmaps;
};

}  // namespace vdb::expressions
