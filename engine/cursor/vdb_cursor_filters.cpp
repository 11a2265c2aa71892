// The cursor's filters: the filter list, the view they make with the range
// (the filter bitmap of physical record numbers, its record count and the
// sorted key list used when few records pass), the record loops that build
// a filter's record set by reading records, and the bookkeeping record
// writing calls for inserted, changed and deleted records.
//
// The list does not own its filters; the filter handle table does. Filters
// that start from the bitmaps of the filters before them (UseExisting) stand
// after those that do not, so every filter's input is built before it. All
// building runs under the caller's read check; the record loops give the
// table read lock back now and then (unless strict change detection holds
// it), so that writers are not kept out for a whole scan.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_filter_prepare.h"
#include "engine/expressions/vdb_expr_parser.h"
#include "engine/expressions/vdb_expr_verifier.h"

namespace vdb::cursor {

using namespace vdb::core;
using expressions::eoAND;
using expressions::eoNOT;
using expressions::eoNOTDEFINED;
using expressions::etBINARY;
using expressions::etUNARY;
using expressions::olNone;
using expressions::TVDBEvaluateFieldEvent;
using expressions::TVDBExprOperator;
using expressions::TVDBExprParser;
using expressions::TVDBExprToken;
using expressions::TVDBExprTree;
using expressions::TVDBExprVerifier;
using expressions::TVDBFilter;
using expressions::TVDBFilterEvent;
using expressions::TVDBOptimizeLevel;

namespace {

constexpr Word TooManyFilters = 9482;
constexpr Word InvalidFilterHandle = 10050;
constexpr Word FilterError = 10051;
constexpr Word RecordChangedByOther = 8708;
constexpr Word RecordBuffersCorrupt = 8962;
constexpr Word TableDoesNotExist = 11010;

bool IsComparison(TVDBExprOperator Op) { return Op >= expressions::eoEQ && Op <= expressions::eoLE; }

}  // namespace

// --- Adding, finding, dropping --------------------------------------------------------

TVDBExprTree TVDBCursor::ParseFilterExpression(const AnsiString& FilterExpr) {
  if (FFilterExpressionParser == nullptr) FFilterExpressionParser = std::make_unique<TVDBExprParser>(this);
  auto& parser = static_cast<TVDBExprParser&>(*FFilterExpressionParser);
  parser.SetErrorCode(FilterError);
  parser.SetErrorContext("filter expression");
  parser.SetErrorDBName(GetProperDatabaseName());
  parser.SetErrorTableName(GetProperTableName());
  parser.SetExpression(FilterExpr, 1, 1);
  parser.NextToken();
  TVDBExprTree tree = parser.ParseExpression1(expressions::FilterParseOptions);
  if (parser.Token() != expressions::tkEnd) parser.InvalidExpressionError(false);
  return tree;
}

void TVDBCursor::VerifyFilterExpression(TVDBExprToken& Root) {
  if (FFilterExpressionVerifier == nullptr) FFilterExpressionVerifier = std::make_unique<TVDBExprVerifier>(this);
  auto& verifier = static_cast<TVDBExprVerifier&>(*FFilterExpressionVerifier);
  verifier.SetErrorCode(FilterError);
  verifier.SetErrorContext("filter expression");
  verifier.SetErrorDBName(GetProperDatabaseName());
  verifier.SetErrorTableName(GetProperTableName());
  verifier.SetOnVerifyField([this](TVDBExprToken& FieldToken) { return ResolveFilterField(FieldToken); });
  verifier.VerifyExpression(Root, true, true, false);
  if (Root.FDataType != dtBoolean)
    verifier.GeneralError(Root.FLine, Root.FColumn, "filter expression must be a boolean expression");
}

void TVDBCursor::NormalizeFilterComparison(TVDBExprToken& Root) {
  TVDBExprToken* comparison = &Root;
  if (Root.FTokenType == etUNARY && Root.FTokenOperator == eoNOT && Root.FLeftExpToken != nullptr)
    comparison = Root.FLeftExpToken;
  if (comparison->FTokenType != etBINARY || !IsComparison(comparison->FTokenOperator)) return;
  if (!expressions::ExpressionContainsField(comparison->FLeftExpToken) &&
      expressions::ExpressionContainsField(comparison->FRightExpToken))
    expressions::SwapCompareOperands(*comparison);
}

bool TVDBCursor::ResolveFilterField(TVDBExprToken& FieldToken) {
  const TVDBFieldDefinition* definition = Table().GetFieldDefinitionByName(FieldToken.FFieldName);
  if (definition == nullptr || definition->FieldNum == 0) return false;
  FieldToken.FFieldNumber = definition->FieldNum;
  FieldToken.FDataType = definition->DataType;
  FieldToken.FSubType = definition->SubType;
  FieldToken.SetDataSize(definition->DataSize);
  FieldToken.FDataDecimals = definition->DataDecimals;
  FieldToken.FSourceAlias.clear();
  return true;
}

void TVDBCursor::AddFilter(const AnsiString& FilterExpr, TVDBExprToken* NextToken, bool FreeTokens,
                           TVDBFilterEvent FilterHandler, bool UseExisting, bool CalculateCosts, bool CaseInsensitive,
                           bool NoPartialMatch, Integer& FilterHandle) {
  FilterHandle = 0;
  // A tree handed over goes with a failure too, whatever step fails.
  TVDBExprTree owned(FreeTokens && FilterExpr.empty() ? NextToken : nullptr);
  // A filter reads the open table's fields and records.
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(TableDoesNotExist);
  if (FFilters->Count() >= MaxFilterHandles) RaiseTableError(TooManyFilters);
  if (AddFilterHook) AddFilterHook(FTableName);
  std::unique_ptr<TVDBFilter> filter;
  if (!FilterExpr.empty()) {
    TVDBExprTree parsed = ParseFilterExpression(FilterExpr);
    VerifyFilterExpression(*parsed);
    NormalizeFilterComparison(*parsed);
    TVDBExprTree prepared = expressions::PrepareFilterExpression(parsed.get(), FLocaleID, CaseInsensitive,
                                                                 NoPartialMatch, FFilterFieldLoader);
    if (!prepared) RaiseTableError(FilterError, {.Message = "filter expression must be a boolean expression"});
    filter = std::make_unique<TVDBFilter>(this, FilterExpr, prepared.get(), true, UseExisting, CalculateCosts,
                                          nullptr);
    prepared.release();
  } else if (NextToken != nullptr) {
    filter = std::make_unique<TVDBFilter>(this, "", NextToken, FreeTokens, UseExisting, CalculateCosts, nullptr);
    owned.release();
  } else {
    if (!FilterHandler) RaiseTableError(FilterError, {.Message = "invalid filter specified"});
    filter = std::make_unique<TVDBFilter>(this, "", nullptr, false, UseExisting, false, std::move(FilterHandler));
  }
  {
    ReadCheckScope check(*this);
    filter->SetOptimizeLevel();
  }
  FFilterHandles->AddObject(filter.get(), false);
  try {
    InsertFilter(filter.get());
  } catch (...) {
    FFilterHandles->RemoveObject(filter.get(), false);
    throw;
  }
  FilterHandle = filter.release()->Handle();
}

void TVDBCursor::InsertFilter(TVDBFilter* Filter) {
  if (!Filter->UseExistingBitmaps()) {
    for (Integer i = 0; i < FFilters->Count(); ++i) {
      if (FFilters->Get<TVDBFilter>(i)->UseExistingBitmaps()) {
        FFilters->Insert(i, Filter);
        return;
      }
    }
  }
  FFilters->Add(Filter);
}

TVDBFilter* TVDBCursor::FindFilter(Integer FilterHandle) {
  auto* filter = dynamic_cast<TVDBFilter*>(FFilterHandles->FindObject(FilterHandle));
  if (filter == nullptr) RaiseTableError(InvalidFilterHandle);
  return filter;
}

void TVDBCursor::RemoveFilterHandle(TVDBHandleObject* Filter) {
  if (FFilterHandles != nullptr) FFilterHandles->RemoveObject(Filter, false);
}

void TVDBCursor::FreeAllFilters() {
  FFilters->Clear();
  FFilterHandles->FreeObjects();
}

void TVDBCursor::DropFilter(Integer FilterHandle) {
  Integer position = -1;
  if (FilterHandle == 0) {
    FreeAllFilters();
  } else {
    std::unique_ptr<TVDBFilter> filter(FindFilter(FilterHandle));
    position = FFilters->Find(filter.get());
    if (position >= 0) FFilters->Extract(position);
    FFilterHandles->RemoveObject(filter.get(), false);
  }
  UpdateFiltersInEffect();
  RefreshFilterView(position);
}

// --- Activating, deactivating, re-binding ------------------------------------------------

void TVDBCursor::ActivateAllFilters() {
  for (Integer i = 0; i < FFilters->Count(); ++i) FFilters->Get<TVDBFilter>(i)->Activate();
}

void TVDBCursor::DeactivateAllFilters() {
  for (Integer i = 0; i < FFilters->Count(); ++i) FFilters->Get<TVDBFilter>(i)->Deactivate();
}

void TVDBCursor::ActivateFilter(Integer FilterHandle) {
  TVDBFilter* filter = FilterHandle == 0 ? nullptr : FindFilter(FilterHandle);
  std::vector<bool> wasActive;
  for (Integer i = 0; i < FFilters->Count(); ++i) wasActive.push_back(FFilters->Get<TVDBFilter>(i)->IsActive());
  if (filter != nullptr) {
    filter->Activate();
  } else {
    ActivateAllFilters();
  }
  UpdateFiltersInEffect();
  try {
    ReadCheckScope check(*this);
    CalcRangeSequenceNumbers();
    const auto start = std::chrono::steady_clock::now();
    {
      TFlagScope updating(FRangeFilterUpdating);
      if (filter != nullptr) {
        UpdateFilterBitmap(*filter);
      } else {
        UpdateFilterBitmaps();
      }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    FFilterExecutionTime = elapsed.count() > 0 ? static_cast<double>(elapsed.count()) / 1000.0 : 0.0;
    CalcFilterBitmap();
    BuildFilterKeys();
    RepositionCurrentRecord();
  } catch (...) {
    // The view goes back to the filters that were active before.
    for (Integer i = 0; i < FFilters->Count() && i < static_cast<Integer>(wasActive.size()); ++i) {
      if (!wasActive[static_cast<std::size_t>(i)]) FFilters->Get<TVDBFilter>(i)->Deactivate();
    }
    UpdateFiltersInEffect();
    CalcFilterBitmap();
    ClearFilterKeys();
    throw;
  }
}

void TVDBCursor::DeactivateFilter(Integer FilterHandle) {
  Integer position = -1;
  if (FilterHandle == 0) {
    DeactivateAllFilters();
  } else {
    TVDBFilter* filter = FindFilter(FilterHandle);
    filter->Deactivate();
    position = FFilters->Find(filter);
  }
  UpdateFiltersInEffect();
  RefreshFilterView(position);
}

void TVDBCursor::RefreshFilterView(Integer ChangedPosition) {
  ReadCheckScope check(*this);
  CalcRangeSequenceNumbers();
  if (ChangedPosition >= 0) RebuildDependentFilters(ChangedPosition);
  CalcFilterBitmap();
  BuildFilterKeys();
  RepositionCurrentRecord();
}

void TVDBCursor::RebuildDependentFilters(Integer Position) {
  if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0) return;
  TFlagScope updating(FRangeFilterUpdating);
  bool rangeBuilt = false;
  for (Integer i = std::max<Integer>(Position, 0); i < FFilters->Count(); ++i) {
    TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (!filter.IsActive() || !filter.UseExistingBitmaps() || filter.OptimizeLevel() == expressions::olFull)
      continue;
    if (!rangeBuilt) RebuildRangeBitmap();
    rangeBuilt = true;
    BuildFilterBitmap(filter);
  }
}

void TVDBCursor::ResetFilter(Integer FilterHandle, const Byte* RecordBuffer,
                             const TVDBEvaluateFieldEvent& FieldEvaluationHandler, Integer LocaleID,
                             bool ForceReset) {
  ReadCheckScope check(*this);
  TVDBFilter* filter = FindFilter(FilterHandle);
  filter->Activate();
  UpdateFiltersInEffect();
  if (!filter->ResetFilterExpression(RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset)) return;
  {
    TFlagScope updating(FRangeFilterUpdating);
    UpdateFilterBitmap(*filter);
  }
  // The filters built on this one's result follow its new values.
  RebuildDependentFilters(FFilters->Find(filter) + 1);
  CalcFilterBitmap();
  BuildFilterKeys();
  RepositionCurrentRecord();
}

TVDBOptimizeLevel TVDBCursor::GetFilterOptimizeLevel() {
  if (FFilters->Count() == 0) return olNone;
  TVDBOptimizeLevel level = FFilters->Get<TVDBFilter>(0)->OptimizeLevel();
  for (Integer i = 1; i < FFilters->Count(); ++i)
    level = EvaluateAndOptimizeLevels(level, FFilters->Get<TVDBFilter>(i)->OptimizeLevel());
  return level;
}

bool TVDBCursor::HasActiveCallbackFilter() const {
  if (FFilters == nullptr) return false;
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    const TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (filter.IsActive() && filter.IsCallbackFilter()) return true;
  }
  return false;
}

// --- The view -------------------------------------------------------------------------------

void TVDBCursor::UpdateFiltersInEffect() {
  bool active = false;
  for (Integer i = 0; FFilters != nullptr && i < FFilters->Count() && !active; ++i)
    active = FFilters->Get<TVDBFilter>(i)->IsActive();
  // Physical order always counts as filtered.
  FFiltersInEffect = active || IsPhysicalNavigation();
}

void TVDBCursor::ResetActiveFilters() {
  if (!FFiltersInEffect) return;
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (filter.IsActive()) filter.Reset();
  }
}

void TVDBCursor::ResetFilterCaches() {
  for (Integer i = 0; FFilters != nullptr && i < FFilters->Count(); ++i) FFilters->Get<TVDBFilter>(i)->Reset();
}

void TVDBCursor::BuildFilterBitmap(TVDBFilter& Filter) {
  const Integer used = PhysicalRecordsUsed();
  TVDBSparseBitmap& bitmap = Filter.FilterBitmap();
  TVDBExprOperator op = eoNOTDEFINED;
  if (FRangeInEffect) {
    bitmap.Assign(*FRangeBitmap);
    op = eoAND;
  }
  bitmap.SetBitCount(used);
  if (Filter.OptimizeLevel() != expressions::olFull && Filter.UseExistingBitmaps()) {
    for (Integer i = 0; i < FFilters->Count(); ++i) {
      TVDBFilter* earlier = FFilters->Get<TVDBFilter>(i);
      if (earlier == &Filter) break;
      if (!earlier->IsActive()) continue;
      if (op == eoAND) {
        bitmap.AndBits(earlier->FilterBitmap());
      } else {
        bitmap.Assign(earlier->FilterBitmap());
        bitmap.SetBitCount(used);
        op = eoAND;
      }
    }
  }
  Filter.Update(op);
}

void TVDBCursor::UpdateFilterBitmap(TVDBFilter& Filter) {
  const Integer used = PhysicalRecordsUsed();
  if (!Filter.IsActive() || used <= 0) return;
  FFilterBitmap->SetBitCount(used);
  FAllRecordsInView = false;
  RebuildRangeBitmap();
  BuildFilterBitmap(Filter);
}

void TVDBCursor::UpdateFilterBitmaps() {
  const Integer used = PhysicalRecordsUsed();
  if (!FFiltersInEffect || used <= 0) return;
  FFilterBitmap->SetBitCount(used);
  FAllRecordsInView = false;
  RebuildRangeBitmap();
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (filter.IsActive()) BuildFilterBitmap(filter);
  }
}

void TVDBCursor::RebuildRangeBitmap() {
  if (!FRangeInEffect) return;
  FRangeBitmap->SetBitCount(FFilterBitmap->BitCount());
  FRangeBitmap->ClearBits();
  SetIndexRangeBits(FBeginBuffer.data(), FEndBuffer.data(), *FRangeBitmap);
}

void TVDBCursor::CalcFilterBitmap() {
  if (!FFiltersInEffect) return;
  const bool liveKept = FLiveRecordsInView;
  FAllRecordsInView = false;
  FLiveRecordsInView = false;
  const Integer used = PhysicalRecordsUsed();
  if (used <= 0) {
    FFilterBitmap->SetBitCount(0);
    FFilterBitmap->ClearBits();
    FFilterRecordCount = 0;
    return;
  }
  bool any = false;
  if (FRangeInEffect) {
    FFilterBitmap->Assign(*FRangeBitmap);
    any = true;
  }
  FFilterBitmap->SetBitCount(used);
  bool filtered = false;
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    const TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (!filter.IsActive()) continue;
    filtered = true;
    if (any) {
      FFilterBitmap->AndBits(filter.FilterBitmap());
    } else {
      FFilterBitmap->Assign(filter.FilterBitmap());
      FFilterBitmap->SetBitCount(used);
      any = true;
    }
  }
  if (!any) {
    // No active filter: every live record is in the view. Without free
    // records that is every physical record; otherwise the free ones are
    // left out, as the chain names them.
    FFilterRecordCount = GetTotalRecordCount();
    if (used <= FFilterRecordCount) {
      FFilterBitmap->SetBits();
      FAllRecordsInView = true;
    } else if (!liveKept) {
      FFilterBitmap->SetBits();
      ClearFreeChainBits(*FFilterBitmap);
    }
    FLiveRecordsInView = true;
    return;
  }
  FFilterRecordCount = FFilterBitmap->TotalBitsSet();
  if (FRangeInEffect || !filtered) FFilterRecordCount = std::min(FFilterRecordCount, GetTotalRecordCount());
}

TVDBFilterKey TVDBCursor::FilterKeyOf(const Byte* RecordBuffer) {
  std::array<Byte, MaxKeyBufferSize> key{};
  GetKeyValues(RecordBuffer, key.data());
  return TVDBFilterKey(key.begin(), key.begin() + FKeySize);
}

void TVDBCursor::BuildFilterKeys() {
  ClearFilterKeys();
  if (!FFiltersInEffect) return;
  const Integer used = PhysicalRecordsUsed();
  if (used <= 0 || IsPhysicalNavigation() || FIndexPos == NoIndexSelectedPos || FRangeInEffect ||
      FFilterRecordCount <= 0)
    return;
  const double percent = static_cast<double>(FFilterRecordCount) / static_cast<double>(used) * 100.0;
  if (percent > static_cast<double>(GetEngineManager().FFilterIndexThreshhold)) return;
  FFilterKeys.reserve(static_cast<std::size_t>(FFilterRecordCount));
  FFilterKeyIndexPos = FIndexPos;
  std::unique_ptr<TVDBRecord> record = CreateRecordBuffer();
  Integer number = 0;
  while (FFilterBitmap->NextBitSet(number)) {
    if (!ReadRecordToBuffer(number, true, DirectionForward, record->Buffer(), false))
      RaiseTableError(RecordBuffersCorrupt);
    FFilterKeys.push_back(FilterKeyOf(record->Buffer()));
  }
  std::sort(FFilterKeys.begin(), FFilterKeys.end(), [this](const TVDBFilterKey& A, const TVDBFilterKey& B) {
    return CompareKeys(A.data(), B.data(), FKeySize) < 0;
  });
}

// --- One record ------------------------------------------------------------------------------

bool TVDBCursor::VerifyRangeAndFilters(Integer RecordNumber, const Byte* RecordBuffer) {
  const auto inRange = [&] {
    std::array<Byte, MaxKeyBufferSize> key{};
    GetKeyValues(RecordBuffer, key.data());
    return CompareKeys(key.data(), FBeginBuffer.data(), FKeySize) >= 0 &&
           CompareKeys(key.data(), FEndBuffer.data(), FKeySize) <= 0;
  };
  if (!FFiltersInEffect) return !FRangeInEffect || IsPhysicalNavigation() || inRange();
  const Integer used = PhysicalRecordsUsed();
  if (used <= 0) return false;
  FRangeBitmap->SetBitCount(used);
  if (GetRecordStatus(RecordBuffer) == RecordFree) {
    if (FRangeInEffect) FRangeBitmap->ClearBit(RecordNumber);
    for (Integer i = 0; i < FFilters->Count(); ++i) {
      TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
      if (filter.IsActive()) filter.DeleteRecord(RecordNumber);
    }
    // A free record the chain did not name (or one freed since the view was
    // built) leaves the view of live records here.
    if (FLiveRecordsInView) FFilterBitmap->ClearBit(RecordNumber);
    FAllRecordsInView = false;
    return false;
  }
  if (IsPhysicalNavigation()) return true;
  bool result = true;
  if (FRangeInEffect) {
    result = inRange();
    if (result) {
      FRangeBitmap->SetBit(RecordNumber);
    } else {
      FRangeBitmap->ClearBit(RecordNumber);
    }
  }
  // Every filter sees the record, also after one failed, so that each
  // bitmap stays current.
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (filter.IsActive() && !filter.VerifyRecord(RecordNumber, RecordBuffer)) result = false;
  }
  return result;
}

void TVDBCursor::UpdateRangeAndFiltersForRecord(Integer RecordNumber, const Byte* RecordBuffer) {
  if (!FFiltersInEffect) return;
  const Integer used = PhysicalRecordsUsed();
  FFilterBitmap->SetBitCount(used);
  if (FRangeInEffect) {
    FRangeBitmap->SetBitCount(used);
    std::array<Byte, MaxKeyBufferSize> key{};
    GetKeyValues(RecordBuffer, key.data());
    if (CompareKeys(key.data(), FBeginBuffer.data(), FKeySize) >= 0 &&
        CompareKeys(key.data(), FEndBuffer.data(), FKeySize) <= 0) {
      FRangeBitmap->SetBit(RecordNumber);
    } else {
      FRangeBitmap->ClearBit(RecordNumber);
    }
  }
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (filter.IsActive()) filter.UpdateRecord(RecordNumber, RecordBuffer);
  }
  if (FLiveRecordsInView) FFilterBitmap->SetBit(RecordNumber);
}

void TVDBCursor::UpdateFilterKey(Integer RecordNumber, const Byte* RecordBuffer, const Byte* OldRecordBuffer) {
  if (!FFiltersInEffect || FFilterKeys.empty() || FFilterKeyIndexPos != FIndexPos) return;
  if (OldRecordBuffer != nullptr) {
    Integer index = 0;
    if (FindFilterKey(FilterKeyOf(OldRecordBuffer).data(), index))
      FFilterKeys.erase(FFilterKeys.begin() + index);
  }
  if (PhysicalRecordsUsed() > 0 && FFilterRecordCount > 0 && FFilterBitmap->BitSet(RecordNumber)) {
    TVDBFilterKey key = FilterKeyOf(RecordBuffer);
    Integer index = 0;
    if (!FindFilterKey(key.data(), index)) FFilterKeys.insert(FFilterKeys.begin() + index, std::move(key));
  }
}

void TVDBCursor::DeleteRangeAndFiltersForRecord(Integer RecordNumber) {
  if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0) return;
  if (FRangeInEffect) FRangeBitmap->ClearBit(RecordNumber);
  for (Integer i = 0; i < FFilters->Count(); ++i) {
    TVDBFilter& filter = *FFilters->Get<TVDBFilter>(i);
    if (filter.IsActive()) filter.DeleteRecord(RecordNumber);
  }
  if (FLiveRecordsInView) FFilterBitmap->ClearBit(RecordNumber);
  FAllRecordsInView = false;
  --FFilterRecordCount;
}

void TVDBCursor::DeleteFilterKey(const Byte* RecordBuffer) {
  if (!FFiltersInEffect || FFilterKeys.empty() || FFilterKeyIndexPos != FIndexPos) return;
  Integer index = 0;
  if (FindFilterKey(FilterKeyOf(RecordBuffer).data(), index)) FFilterKeys.erase(FFilterKeys.begin() + index);
}

// --- Reading columns ----------------------------------------------------------------------------

void TVDBCursor::LoadFilterField(const Byte* RecordBuffer, TVDBExprToken& FieldToken) {
  if (FieldToken.FDataSource == nullptr) FieldToken.FDataSource = this;
  const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinition(FieldToken.FFieldNumber);
  if (definition.DataType != dtBlob && definition.DataType != dtString) {
    // As the expression fields read them, without their guard against
    // reading while they are being computed.
    ReadFixedSizeFieldValue(definition, RecordBuffer, FieldToken);
    return;
  }
  if (definition.DataType != dtBlob) {
    // Strings as the expression fields read them.
    const bool calculating = FCalculatingFields;
    FCalculatingFields = false;
    struct TRestore {
      bool& Flag;
      bool Value;
      ~TRestore() { Flag = Value; }
    } restore{FCalculatingFields, calculating};
    EvaluateFieldValue(RecordBuffer, FieldToken);
    return;
  }
  const bool memo = definition.SubType == sdtMemo;
  bool blank = true;
  ReadFieldValue(definition, RecordBuffer, nullptr, blank);
  FieldToken.FIsNull = blank;
  if (blank) {
    FieldToken.SetDataSize(memo ? 1 : 0);
    if (memo) FieldToken.ValueAsChars()[0] = '\0';
    return;
  }
  // The record's own value from the BLOB file, released on every path.
  auto* buffer = const_cast<Byte*>(RecordBuffer);
  const Word field = FieldToken.FFieldNumber;
  Integer size = 0;
  OpenBlob(field, buffer, BlobOpenRead, true, true, size);
  struct TFree {
    TVDBCursor& Cursor;
    Word Field;
    Byte* Buffer;
    ~TFree() {
      try {
        Cursor.FreeBlob(Field, Buffer, true, true);
      } catch (...) {
      }
    }
  } release{*this, field, buffer};
  size = std::max<Integer>(size, 0);
  FieldToken.SetDataSize(size + (memo ? 1 : 0));
  Integer read = 0;
  if (size > 0) GetBlob(field, buffer, 0, FieldToken.Value(), size, read, true);
  if (memo) FieldToken.ValueAsChars()[std::clamp<Integer>(read, 0, size)] = '\0';
}

// --- The record loops ------------------------------------------------------------------------------

void TVDBCursor::ReleaseLoopReadLock() {
  const TVDBSessionManager* session = FDatabaseManager != nullptr ? FDatabaseManager->SessionManager() : nullptr;
  if (session == nullptr || !session->StrictChangeDetection()) ReadUnlockTable();
}

void TVDBCursor::EvaluateBitmapRecords(TVDBSparseBitmap& Bitmap, TVDBExprToken* Condition,
                                       const TVDBFilterEvent* Callback, TVDBExprOperator UpperOperator) {
  struct TRestore {
    TVDBCursor& Cursor;
    Byte Slot;
    Integer Position;
    ~TRestore() {
      try {
        Cursor.FCurRecordNumber = Position;
        Cursor.InternalSetIndexPos(Slot);
        Cursor.UpdateFiltersInEffect();
        Cursor.ReleaseLoopReadLock();
      } catch (...) {
      }
    }
  } restore{*this, FIndexPos, FCurRecordNumber};
  InternalSetIndexPos(NoIndexPos);
  std::unique_ptr<TVDBRecord> record = CreateRecordBuffer();
  Byte* buffer = record->Buffer();
  const TVDBFieldDefinition* column =
      Callback != nullptr && *Callback ? nullptr : ComparedFixedSizeColumn(Condition);
  // Every record read and a comparison of one column: the bitmap starts
  // clear and takes the records that pass, which spares a search and a
  // clearing for each of the many that a selective condition leaves out.
  // The records are read in the same order, and the bitmap ends the same.
  const bool collect = UpperOperator != eoAND && column != nullptr;
  Integer toRead = 0;
  if (UpperOperator == eoAND) {
    toRead = Bitmap.TotalBitsSet();
  } else {
    if (collect) {
      Bitmap.ClearBits();
    } else {
      Bitmap.SetBits();
    }
    toRead = Bitmap.BitCount();
  }
  const Integer every =
      std::max<Integer>(1, toRead / std::max<Integer>(1, GetEngineManager().FMaxReadLockCount));
  // Reads record Number and tests it: false for a free record, for one that
  // fails and for one another user changed under the test. A column is
  // compared where the record lies in the cache, which holds it meanwhile.
  const auto passes = [&](Integer Number) {
    FCurRecordNumber = Number;
    struct TRelease {
      TVDBCursor& Cursor;
      TVDBRecord* Record = nullptr;
      ~TRelease() { Cursor.ReleaseRecord(Record); }
    } held{*this};
    const Byte* bytes = buffer;
    if (column != nullptr) {
      // A record of the group of a walk's read is taken from it directly.
      held.Record = static_cast<TVDBRecord*>(Table().DataFile()->GetWalkedBuffer(Number));
      if (held.Record == nullptr && !FetchRecord(Number, true, DirectionForward, held.Record, false) &&
          !FetchRecord(Number, true, DirectionForward, held.Record, false))
        RaiseTableError(RecordBuffersCorrupt);
      bytes = held.Record->Buffer();
    } else if (!ReadRecordToBuffer(Number, true, DirectionForward, buffer, false)) {
      RaiseTableError(RecordBuffersCorrupt);
    }
    if (GetRecordStatus(bytes) == RecordFree) return false;
    try {
      return column != nullptr ? TestColumnComparison(*Condition, *column, bytes)
                               : TestBitmapRecord(buffer, Number, Callback, Condition, Bitmap);
    } catch (const std::exception& E) {
      if (TVDBEngineManager::ConvertExceptionToCode(E) != RecordChangedByOther) throw;
      return false;
    }
  };
  Integer done = 0;
  if (collect) {
    for (Integer number = 1; number <= toRead; ++number) {
      if (passes(number)) Bitmap.SetBit(number);
      if (++done % every == 0) ReleaseLoopReadLock();
    }
    return;
  }
  Integer number = 0;
  while (Bitmap.NextBitSet(number)) {
    if (!passes(number)) Bitmap.ClearBit(number);
    if (++done % every == 0) ReleaseLoopReadLock();
  }
}

void TVDBCursor::ClearDeletedRecordBits(TVDBSparseBitmap& Bitmap) {
  const Integer toRead = Bitmap.TotalBitsSet();
  const Integer every = std::max<Integer>(1, toRead / std::max<Integer>(1, GetEngineManager().FMaxReadLockCount));
  struct TRelease {
    TVDBCursor& Cursor;
    ~TRelease() {
      try {
        Cursor.ReleaseLoopReadLock();
      } catch (...) {
      }
    }
  } release{*this};
  Integer done = 0;
  Integer number = 0;
  while (Bitmap.NextBitSet(number)) {
    TVDBRecord* record = nullptr;
    if (!FetchRecord(number, true, DirectionForward, record, false) &&
        !FetchRecord(number, true, DirectionForward, record, false))
      RaiseTableError(RecordBuffersCorrupt);
    const bool free = record->Status() == RecordFree;
    ReleaseRecord(record);
    if (free) Bitmap.ClearBit(number);
    if (++done % every == 0) ReleaseLoopReadLock();
  }
}

void TVDBCursor::ClearFreeChainBits(TVDBSparseBitmap& Bitmap) {
  // Each step clears a bit, and the walk ends at a bit already clear: a
  // chain that runs in a circle is read once.
  const Integer used = PhysicalRecordsUsed();
  Integer number = NextFreeRecordNumber();
  while (number >= 1 && number <= used && Bitmap.BitSet(number)) {
    TVDBRecord* record = nullptr;
    if (!FetchRecord(number, false, DirectionNone, record, false) &&
        !FetchRecord(number, false, DirectionNone, record, false))
      RaiseTableError(RecordBuffersCorrupt);
    const bool free = record->Status() == RecordFree;
    const Integer next = record->NextFreeNumber();
    ReleaseRecord(record);
    if (!free) return;
    Bitmap.ClearBit(number);
    number = next;
  }
}

bool TVDBCursor::TestBitmapRecord(const Byte* RecordBuffer, Integer RecordNumber, const TVDBFilterEvent* Callback,
                                  TVDBExprToken* Condition, TVDBSparseBitmap& Bitmap) {
  bool passed = true;
  if (Callback != nullptr && *Callback) {
    passed = (*Callback)(this, FRecordSize, RecordBuffer, RecordNumber);
  } else if (Condition != nullptr) {
    expressions::EvaluateExpression(*Condition, RecordBuffer, FLocaleID, FFilterFieldLoader);
    passed = !Condition->FIsNull && Condition->ValueAs<Word>() != 0;
  }
  if (!passed) Bitmap.ClearBit(RecordNumber);
  return passed;
}

// The commonest condition no index answers compares a column with a
// constant. For a column of fixed size the loop reads it into its token and
// compares as the evaluator does, without the walk through the tree and the
// field loader.
const TVDBFieldDefinition* TVDBCursor::ComparedFixedSizeColumn(const TVDBExprToken* Condition) {
  if (Condition == nullptr || Condition->FTokenType != etBINARY || !IsComparison(Condition->FTokenOperator)) return nullptr;
  const TVDBExprToken* left = Condition->FLeftExpToken;
  const TVDBExprToken* right = Condition->FRightExpToken;
  if (left == nullptr || right == nullptr || left->FTokenType != expressions::etFIELD ||
      right->FTokenType != expressions::etCONST)
    return nullptr;
  const TVDBFieldDefinition* definition = GetPhysicalFieldDefinition(left->FFieldNumber);
  if (definition == nullptr || definition->DataType == dtBlob || definition->DataType == dtString) return nullptr;
  return definition;
}

bool TVDBCursor::TestColumnComparison(TVDBExprToken& Condition, const TVDBFieldDefinition& Column,
                                      const Byte* RecordBuffer) {
  TVDBExprToken& field = *Condition.FLeftExpToken;
  Condition.FInvalidValue = false;
  Condition.FIsNull = false;
  field.FInvalidValue = false;
  if (field.FDataSource == nullptr) field.FDataSource = this;
  ReadFixedSizeFieldValue(Column, RecordBuffer, field);
  expressions::ApplyBinaryOperator(Condition.FTokenOperator, field, *Condition.FRightExpToken, FLocaleID, Condition);
  return !Condition.FIsNull && Condition.ValueAs<Word>() != 0;
}

// --- Text and keys for the filters ----------------------------------------------------------------

Word TVDBCursor::FilterFieldKeySize(Word FieldNum) {
  return static_cast<Word>(GetFieldKeySize(*GetPhysicalFieldDefinition(FieldNum)));
}

void TVDBCursor::FilterSearchWords(const AnsiString& FieldName, const char* Text, Integer Size,
                                   TVDBLocaleStringList& Words) {
  GetTextIndexParams();
  BuildWordList(FTableName, FieldName, Text, Size, Words, false, true);
}

bool TVDBCursor::FilterIsStopWord(const AnsiString& Word) {
  int index = 0;
  return TextStopWords().Find(Word, index);
}

}  // namespace vdb::cursor
