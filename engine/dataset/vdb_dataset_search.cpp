// The filters and searches of TVDBDataSet: the two cursor filters behind
// Filter and OnFilterRecord, the searches of FindFirst to FindLast, Locate
// and Lookup (see vdb_dataset.h).
#include <array>
#include <exception>

#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/dataset/vdb_dataset.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/db_error.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::HostText;
using platform::TField;
using platform::TFilterOptions;
using platform::TLocateOptions;
using platform::TVariant;

namespace {

// Sets the cursor's field trimming for the life of the object and puts the
// former setting back on every exit.
class TFieldTrimmingScope {
 public:
  TFieldTrimmingScope(cursor::TVDBCursor& Cursor, bool Suppress)
      : FCursor(Cursor), FSaved(Cursor.SuppressFieldTrimming()) {
    Cursor.SetSuppressFieldTrimming(Suppress);
  }
  ~TFieldTrimmingScope() { FCursor.SetSuppressFieldTrimming(FSaved); }
  TFieldTrimmingScope(const TFieldTrimmingScope&) = delete;
  TFieldTrimmingScope& operator=(const TFieldTrimmingScope&) = delete;

 private:
  cursor::TVDBCursor& FCursor;
  bool FSaved;
};

// The text a string field holds in the search buffer, in bytes.
Word StoredTextLength(TField& Field) {
  return static_cast<Word>(platform::HostToAnsi(Field.AsString()).size());
}

}  // namespace

// --- Building and switching the filters --------------------------------------------

Integer TVDBDataSet::CreateExprFilter(const String& Text, TFilterOptions Options) {
  if (FHandle == nullptr) return 0;
  Integer handle = 0;
  FHandle->AddFilter(platform::HostToAnsi(Text), nullptr, true, nullptr, false, true,
                     Options.Contains(platform::foCaseInsensitive), Options.Contains(platform::foNoPartialCompare),
                     handle);
  return handle;
}

Integer TVDBDataSet::CreateFuncFilter() {
  if (FHandle == nullptr) return 0;
  Integer handle = 0;
  FHandle->AddFilter(
      core::AnsiString(), nullptr, false,
      [this](core::TVDBBaseObject*, Integer, const Byte* RecordBuffer, Integer) { return RecordFilter(RecordBuffer); },
      true, true, false, false, handle);
  return handle;
}

void TVDBDataSet::SetFilterHandle(Integer& Handle, Integer NewHandle) {
  if (Filtered() || FInternalFiltered) {
    CursorPosChanged();
    if (Handle != 0) FHandle->DropFilter(Handle);
    Handle = NewHandle;
    if (NewHandle != 0) FHandle->ActivateFilter(NewHandle);
  } else {
    if (Handle != 0) FHandle->DropFilter(Handle);
    Handle = NewHandle;
  }
}

void TVDBDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  if (FHandle == nullptr) return;
  // The cursor reports the time of the filter it activated last: a filter
  // not made adds nothing.
  SetFilterHandle(FExprFilter, Filter().empty() ? 0 : CreateExprFilter(Filter(), FilterOptions()));
  if (FExprFilter != 0) FFilterExecutionTime += FHandle->FilterExecutionTime();
  SetFilterHandle(FFuncFilter, OnFilterRecord() ? CreateFuncFilter() : 0);
  if (FFuncFilter != 0) FFilterExecutionTime += FHandle->FilterExecutionTime();
}

void TVDBDataSet::DeactivateFilters() {
  if (FHandle == nullptr) return;
  // The callback filter first: it is built on the expression filter's
  // result, which would otherwise rebuild it.
  if (FFuncFilter != 0) FHandle->DeactivateFilter(FFuncFilter);
  if (FExprFilter != 0) FHandle->DeactivateFilter(FExprFilter);
}

void TVDBDataSet::SetInternalFiltered(bool Value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Value == FInternalFiltered) return;
  FInternalFiltered = Value;
  if (Value) ActivateFilters();
  else DeactivateFilters();
}

void TVDBDataSet::EndInternalFiltering() {
  if (!FInternalFiltered) return;
  FInternalFiltered = false;
  DeactivateFilters();
}

// --- The filter properties ---------------------------------------------------------------

void TVDBDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TVDBBaseDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    TVDBBaseDataSet::SetFiltered(Value);
    try {
      if (Value) ActivateFilters();
      else DeactivateFilters();
    } catch (...) {
      // A filter text that does not build (it is only checked here when it
      // was set unfiltered) leaves the dataset as it was.
      const std::exception_ptr error = std::current_exception();
      TVDBBaseDataSet::SetFiltered(!Value);
      try {
        if (Value) DeactivateFilters();
      } catch (...) {
        // The build's own error is the one the caller hears of.
      }
      std::rethrow_exception(error);
    }
  }
  First();
}

void TVDBDataSet::SetFilter(const String& Value) { SetFilterData(Value, FilterOptions()); }

void TVDBDataSet::SetFilterOptions(TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TVDBDataSet::SetFilterData(const String& Text, TFilterOptions Options) {
  // Unfiltered, nothing is built: the filters are made anew from the
  // properties when they are activated.
  const bool filtering = Active() && Filtered();
  if (filtering) {
    CheckBrowseMode();
    if (Text != Filter() || Options != FilterOptions()) {
      const Integer handle = Text.empty() ? 0 : CreateExprFilter(Text, Options);
      FFilterExecutionTime = 0;
      SetFilterHandle(FExprFilter, handle);
      if (handle != 0) FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  TVDBBaseDataSet::SetFilter(Text);
  TVDBBaseDataSet::SetFilterOptions(Options);
  if (filtering) First();
}

void TVDBDataSet::SetOnFilterRecord(const platform::TFilterRecordEvent& Value) {
  if (!Active() || !Filtered()) {
    TVDBBaseDataSet::SetOnFilterRecord(Value);
    // No callback filter stays behind without its handler.
    if (!Value && FHandle != nullptr && FFuncFilter != 0) {
      CursorPosChanged();
      const Integer handle = FFuncFilter;
      FFuncFilter = 0;
      FHandle->DropFilter(handle);
    }
    return;
  }
  CheckBrowseMode();
  TVDBBaseDataSet::SetOnFilterRecord(Value);
  const Integer handle = Value ? CreateFuncFilter() : 0;
  FFilterExecutionTime = 0;
  SetFilterHandle(FFuncFilter, handle);
  if (handle != 0) FFilterExecutionTime = FHandle->FilterExecutionTime();
  First();
}

bool TVDBDataSet::RecordFilter(const Byte* RecordBuffer) {
  const platform::TFilterRecordEvent& handler = OnFilterRecord();
  if (!handler) return true;
  TTempStateScope state(*this, platform::dsFilter);
  // The cursor hands the callback its own copy of the record under test.
  core::TValueScope<TRecordBuffer> buffer(FFilterBuffer, const_cast<TRecordBuffer>(RecordBuffer));
  bool accept = true;
  try {
    handler(this, accept);
  } catch (...) {
    // A filter that fails shows no row it may have been meant to hide.
    accept = false;
    InternalHandleException(std::current_exception());
  }
  return accept;
}

// --- The saved filter state ----------------------------------------------------------------

void TVDBDataSet::SaveFilterState() {
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilterText = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveOnFilterRecord = OnFilterRecord();
  FSaveExprFilter = FExprFilter;
  FSaveFuncFilter = FFuncFilter;
  FSaveFilterExecutionTime = FFilterExecutionTime;
  FExprFilter = 0;
  FFuncFilter = 0;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  TVDBBaseDataSet::SetFiltered(false);
  TVDBBaseDataSet::SetFilter(String());
  TVDBBaseDataSet::SetFilterOptions({});
  SaveKeyBuffers();
}

void TVDBDataSet::ClearFilterState() {
  SetFiltered(false);
  SetInternalFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilter(String());
  SetFilterOptions({});
  ResetCursorRange();
}

void TVDBDataSet::RestoreFilterState() {
  FExprFilter = FSaveExprFilter;
  FFuncFilter = FSaveFuncFilter;
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  TVDBBaseDataSet::SetFilter(FSaveFilterText);
  TVDBBaseDataSet::SetFilterOptions(FSaveFilterOptions);
  TVDBBaseDataSet::SetFiltered(FSaveFiltered);
  // The callback filter restored calls this handler again.
  TVDBBaseDataSet::SetOnFilterRecord(FSaveOnFilterRecord);
  RestoreKeyBuffers();
  SetCursorRange();
}

// --- Searches -----------------------------------------------------------------------------

bool TVDBDataSet::ResyncOnFound() {
  try {
    Resync({platform::rmExact, platform::rmCenter});
  } catch (const EVDBEngineError& E) {
    if (E.ErrorCode() != cursor::ReadNoCurrentRecord) throw;
    return false;
  }
  return true;
}

bool TVDBDataSet::CursorBeyondActiveRow() const {
  if (FilledBuffers() == 0 || FHandle->IsBOF() || FHandle->IsEOF()) return false;
  std::array<Byte, cursor::MaxKeyBufferSize> bookmark{};
  FHandle->GetBookmark(bookmark.data());
  return FHandle->CompareBookmarks(bookmark.data(), ActiveBuffer() + FBookmarkOfs) > 0;
}

bool TVDBDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  const bool internal = !Filtered();
  Word result = 0;
  try {
    if (internal) SetInternalFiltered(true);
    if (GoForward) {
      if (Restart) FHandle->SetToBegin();
      // Filters switched on under a row they leave out move the cursor on
      // to the next row they accept, the one the search is for.
      if (Restart || !internal || !CursorBeyondActiveRow()) result = FHandle->GetNextRecord(nullptr);
    } else {
      if (Restart) FHandle->SetToEnd();
      result = FHandle->GetPriorRecord(nullptr);
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (internal) {
      try {
        EndInternalFiltering();
      } catch (...) {
        // The search's own error is the one the caller hears of.
      }
    }
    std::rethrow_exception(error);
  }
  if (internal) EndInternalFiltering();
  if (result == cursor::ReadOK) SetFound(ResyncOnFound());
  if (Found()) DoAfterScroll();
  return Found();
}

bool TVDBDataSet::LocateRecord(const String& KeyFields, const std::vector<TVariant>& KeyValues, bool SingleValue,
                               TLocateOptions Options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = Fields().GetFieldList(KeyFields);
  if (fields.empty()) DatabaseError(HostText("No fields specified for locate"), this);
  if (fields.size() > core::MaxIndexKeyFields) DatabaseError(HostText("Too many fields for locate"), this);
  const TRecordBuffer search = SearchBuffer();
  TTempStateScope state(*this, platform::dsFilter);
  core::TValueScope<TRecordBuffer> buffer(FFilterBuffer, search);
  const bool partialKey = Options.Contains(platform::loPartialKey);
  // A partial string keeps the trailing blanks it was given.
  TFieldTrimmingScope trimming(*FHandle, partialKey);
  FHandle->ClearRecord(search);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TField& field = *fields[i];
    if (field.IsBlob())
      DatabaseErrorFmt(HostText("Blob field '%s' not allowed in locate or lookup"), {field.FieldName()}, this);
    if (SingleValue && i > 0) continue;
    if (!SingleValue && i >= KeyValues.size())
      throw platform::EVariantError(u"Variant or safe array index out of bounds");
    const TVariant& value = KeyValues[i];
    if (value.IsNull() || value.IsEmpty()) {
      field.Clear();
    } else if (dynamic_cast<platform::TLargeintField*>(&field) != nullptr) {
      field.SetAsLargeInt(value.AsInt64());
    } else if (dynamic_cast<platform::TStringField*>(&field) != nullptr) {
      field.SetAsString(value.AsString());
    } else {
      field.SetAsVariant(value);
    }
  }
  TField& last = *fields.back();
  const Word partialLength = partialKey && last.DataType() == platform::ftString ? StoredTextLength(last) : 0;
  core::TVDBKeyFields numbers{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    numbers[i] = FHandle->GetPhysicalFieldNumber(platform::HostToAnsi(fields[i]->FieldName()));
    if (numbers[i] == 0) DatabaseErrorFmt(HostText("Field '%s' not found"), {fields[i]->FieldName()}, this);
  }
  return FHandle->Locate(static_cast<Word>(fields.size()), numbers, search,
                         Options.Contains(platform::loCaseInsensitive), partialLength, search);
}

bool TVDBDataSet::LocateAndShow(const String& KeyFields, const std::vector<TVariant>& KeyValues, bool SingleValue,
                                TLocateOptions Options) {
  DoBeforeScroll();
  const bool found = LocateRecord(KeyFields, KeyValues, SingleValue, Options) && ResyncOnFound();
  if (found) DoAfterScroll();
  return found;
}

bool TVDBDataSet::Locate(const String& KeyFields, const TVariant& KeyValue, TLocateOptions Options) {
  return LocateAndShow(KeyFields, {KeyValue}, true, Options);
}

bool TVDBDataSet::Locate(const String& KeyFields, const std::vector<TVariant>& KeyValues, TLocateOptions Options) {
  return LocateAndShow(KeyFields, KeyValues, false, Options);
}

std::vector<TVariant> TVDBDataSet::LookupRow(const String& KeyFields, const std::vector<TVariant>& KeyValues,
                                             bool SingleValue, const String& ResultFields) {
  const std::vector<TField*> results = Fields().GetFieldList(ResultFields);
  std::vector<TVariant> values;
  if (!LocateRecord(KeyFields, KeyValues, SingleValue, {})) return values;
  const TRecordBuffer search = SearchBuffer();
  TTempStateScope state(*this, platform::dsCalcFields);
  SetCalcBuffer(search);
  if (CalcFieldsSize() > 0) CalculateFields(search);
  values.reserve(results.size());
  for (TField* field : results) values.push_back(field->AsVariant());
  return values;
}

std::vector<TVariant> TVDBDataSet::LookupValues(const String& KeyFields, const TVariant& KeyValue,
                                                const String& ResultFields) {
  return LookupRow(KeyFields, {KeyValue}, true, ResultFields);
}

std::vector<TVariant> TVDBDataSet::LookupValues(const String& KeyFields, const std::vector<TVariant>& KeyValues,
                                                const String& ResultFields) {
  return LookupRow(KeyFields, KeyValues, false, ResultFields);
}

}  // namespace vdb::dataset
