// Cached updates of TVDBDataSet (see vdb_dataset.h): the dataset works on
// the private copy its table cursor makes and keeps (the cursor's
// GetCachedUpdatesCursor), and the copy's changes go back to the table
// through the table cursor in one step, or are dropped with the copy's
// contents.
//
// While they run, Handle is the copy's cursor and FCachedHandle the table's.
// The dataset's filter state and range on the table are set aside
// (SaveFilterState) and stay on the table cursor; the copy starts without
// any and may get its own, which go when caching ends.
#include <exception>
#include <memory>

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_dataset.h"
#include "engine/dataset/vdb_trigger_record.h"

namespace vdb::dataset {

using platform::TDataSetState;

namespace {

// The cursor's answer to a failed row for the handler's action.
constexpr Byte ResponseFail = 0;
constexpr Byte ResponseAbort = 1;
constexpr Byte ResponseRetry = 2;
constexpr Byte ResponseSkip = 3;

Byte ResponseOf(platform::TUpdateAction Action) {
  switch (Action) {
    case platform::uaFail: return ResponseFail;
    case platform::uaAbort: return ResponseAbort;
    case platform::uaRetry: return ResponseRetry;
    case platform::uaSkip:
    case platform::uaApplied: return ResponseSkip;
  }
  return ResponseFail;
}

}  // namespace

void TVDBDataSet::BeginCachedUpdates() {
  // An edit begun on the table would be posted to the copy.
  CheckBrowseMode();
  if (FCachingUpdates) return;
  cursor::TVDBCursor* table = FHandle;
  bool saved = false;
  try {
    FCachedHandle = table;
    FHandle = table->GetCachedUpdatesCursor();
    FCachingUpdates = true;
    FCachedUpdatesModified = false;
    SaveFilterState();
    saved = true;
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  } catch (...) {
    // Back on the table cursor with the filter state and range it had, and
    // the rows read from it again.
    FHandle = table;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    FCachedUpdatesModified = false;
    CursorPosChanged();
    if (saved) {
      try {
        RestoreFilterState();
        Resync({});
      } catch (...) {
        // The copy's error is the one the caller hears of.
      }
    }
    throw;
  }
}

void TVDBDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  cursor::TVDBCursor& table = *FCachedHandle;
  if (FOnCachedUpdateError)
    table.SetOnCacheError([this](Integer RecordNumber, Word RecordSize, Byte* RecordBuffer, Byte* OldRecordBuffer,
                                 const std::exception& E, Byte OperationType, bool Retrying, Byte& Response) {
      CachedUpdateError(RecordNumber, RecordSize, RecordBuffer, OldRecordBuffer, E, OperationType, Retrying,
                        Response);
    });
  std::exception_ptr failure;
  try {
    FHandle->ApplyCachedUpdatesToCursor(table, true);
  } catch (...) {
    failure = std::current_exception();
  }
  table.SetOnCacheError(nullptr);
  // The view showed the write-back's own buffers, which are gone.
  UnbindCachedUpdatesRecordView();
  try {
    CancelCachedUpdates();
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TVDBDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  const TDataSetState state = State();
  if (state == platform::dsEdit || state == platform::dsInsert || state == platform::dsSetKey) Cancel();
  ClearFilterState();
  EndCachedUpdates();
  RestoreFilterState();
  FHandle->Refresh();
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TVDBDataSet::EndCachedUpdates() {
  if (!FCachingUpdates) return;
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  FCachedUpdatesModified = false;
}

void TVDBDataSet::RefreshCachedUpdates() {
  // The copy takes the table's rows again: the pending changes go.
  FCachedUpdatesModified = false;
  FCachedHandle->Refresh();
  FCachedHandle->PopulateCachedUpdates();
  CursorPosChanged();
  UpdateCursorPos();
}

void TVDBDataSet::LeaveCachedUpdatesOnClose() {
  // The copy's filters call this dataset and its range would outlast it;
  // the changes go with the copy's next filling, or with the table cursor.
  try {
    if (FFuncFilter != 0) FHandle->DropFilter(FFuncFilter);
    if (FExprFilter != 0) FHandle->DropFilter(FExprFilter);
    if (FHandle->RangeInEffect()) FHandle->ResetRange();
  } catch (...) {
    // The copy is freed with the table cursor in any case.
  }
  FFuncFilter = 0;
  FExprFilter = 0;
  EndCachedUpdates();
  if (IsDestroying()) return;
  // The filter, its options and the rest of the state set aside on the
  // table are the dataset's properties: they outlast the close.
  try {
    RestoreFilterState();
  } catch (...) {
    // Only the range's application to the table cursor, about to close,
    // can fail.
  }
}

// --- The write-back's errors --------------------------------------------------------------

TVDBTriggerRecord& TVDBDataSet::CachedUpdatesRecordView() {
  auto* view = dynamic_cast<TVDBTriggerRecord*>(FHandle->CacheCallbackRecordObject());
  if (view == nullptr) {
    auto made = std::make_unique<TVDBTriggerRecord>();
    view = made.get();
    FHandle->SetCacheCallbackRecordObject(std::move(made));
  }
  return *view;
}

void TVDBDataSet::UnbindCachedUpdatesRecordView() {
  if (FHandle == nullptr) return;
  auto* view = dynamic_cast<TVDBTriggerRecord*>(FHandle->CacheCallbackRecordObject());
  if (view == nullptr) return;
  try {
    view->Unbind();
  } catch (...) {
    // Closing the view touches nothing of the engine's.
  }
}

void TVDBDataSet::CachedUpdateError(Integer RecordNumber, Word /*RecordSize*/, Byte* RecordBuffer,
                                    Byte* OldRecordBuffer, const std::exception& E, Byte OperationType,
                                    bool Retrying, Byte& Response) {
  Response = ResponseFail;
  if (!FOnCachedUpdateError) return;
  TVDBTriggerRecord& view = CachedUpdatesRecordView();
  if (!Retrying) {
    view.EndEdit();
    // The buffers are the table cursor's, BLOB handles and all: the view
    // reads and writes them through that cursor.
    if (FCachedHandle->BlobFieldCount() > 0) FCachedHandle->CreateBlobCopies(OldRecordBuffer, false);
    view.Bind(FCachedHandle, RecordNumber, RecordBuffer, OldRecordBuffer, false);
    view.BeginEdit();
  }
  platform::TUpdateAction action = platform::uaFail;
  FOnCachedUpdateError(this, &view, E, static_cast<TUpdateType>(OperationType), action);
  Response = ResponseOf(action);
}

}  // namespace vdb::dataset
