// The undo stack of the data modules: record-level undo of user actions.
//
// Before an action changes or deletes records, the caller opens an action
// on a TUndoStack (BeginAction), saves a copy of every record it is about to
// edit or delete (SaveRecord, with the dataset on that record), and closes
// the action (EndAction). Undo takes the newest finished action and restores
// its records newest first: an edited record is found again by its index
// field and gets its saved values back; a deleted record is appended again
// with every saved field. The undone action is dropped, whether the undo
// succeeded or not. There is no redo.
//
// Callers test Saving before SaveRecord and Undoing before they react to
// their own dataset events, so that the records an undo writes are not
// saved again. Only the top action can be saving; Saving and Undoing are
// the top action's flags.
//
// The stack bounds itself by a number of actions (the optUndoLevels option
// at creation, -1 for no limit) and by an estimate of the memory the saved
// copies take (MaxMemory): after each finished action the oldest actions
// are dropped while the estimate is above the limit, always keeping the
// newest. The estimate is fixed for a build: an object counts as the sizeof
// of its class, a saved value as UndoValueSize.
//
// A saved record refers to its dataset by address: the datasets must
// outlive the stack's actions (the data modules' tables live as long as the
// program). Misuse raises platform::Exception with an "Internal Error"
// text; a field name a saved record lacks raises platform::EListError.
// User-interface thread only.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "engine/dataset/vdb_dataset.h"
#include "platform/events.h"
#include "platform/host_string.h"
#include "platform/value_types.h"
#include "platform/variant.h"

namespace vdb::app {

using platform::Cardinal;
using platform::Integer;
using platform::String;
using platform::TVariant;

// Why a record was saved: it is about to be deleted, or edited.
enum TUndoSaveKind { uskDelete = 0, uskEdit = 1 };

// The memory limit of every stack, in bytes.
inline constexpr Cardinal UndoMaxMemory = 500000;

// The bytes a saved value counts for: 16, plus the length of the text of a
// string value.
Cardinal UndoValueSize(const TVariant& Value);

// An owning stack, newest on top, that holds at most MaxItems items (-1: no
// limit). A push onto a full stack frees the bottom (oldest) item, which is
// the item just pushed when MaxItems is 0; lowering MaxItems frees the
// oldest items until the count fits. An item is taken out of the stack
// before it is freed, so that its destructor sees the stack without it.
template <class T>
class TFixedSizeObjectStack {
 public:
  explicit TFixedSizeObjectStack(Integer MaxItems = -1) : FMaxItems(MaxItems) {}
  TFixedSizeObjectStack(const TFixedSizeObjectStack&) = delete;
  TFixedSizeObjectStack& operator=(const TFixedSizeObjectStack&) = delete;
  ~TFixedSizeObjectStack() { Clear(); }

  int Count() const { return static_cast<int>(FItems.size()); }
  // The top item, null when the stack is empty.
  T* Peek() const { return FItems.empty() ? nullptr : FItems.back().get(); }
  // A failed push frees Item and passes the failure on.
  void PushItem(std::unique_ptr<T> Item) {
    FItems.push_back(std::move(Item));
    Trim();
  }
  // Takes the top item out (null when empty); the caller owns it.
  std::unique_ptr<T> Pop() {
    if (FItems.empty()) return nullptr;
    std::unique_ptr<T> Item = std::move(FItems.back());
    FItems.pop_back();
    return Item;
  }
  // Frees every item, the top one first.
  void Clear() {
    while (!FItems.empty()) Pop();
  }

  Integer MaxItems() const { return FMaxItems; }
  void SetMaxItems(Integer Value) {
    FMaxItems = Value;
    Trim();
  }

 private:
  void Trim() {
    while (FMaxItems >= 0 && Count() > FMaxItems) {
      std::unique_ptr<T> Oldest = std::move(FItems.front());
      FItems.pop_front();
    }
  }

  std::deque<std::unique_ptr<T>> FItems;  // bottom first
  Integer FMaxItems;
};

// One saved field: its name and its value.
struct TUndoField {
  String Name;
  TVariant Value;
};
using TUndoFields = std::vector<TUndoField>;

// The copy of one record: its data fields (calculated and lookup fields
// are left out), in the dataset's field order, each value a variant that
// keeps the field's type.
class TUndoRecord : public platform::TObject {
 public:
  // Saves the current record of ADataSet. AIndexField names the field that
  // finds an edited record again (compared without regard to case).
  TUndoRecord(dataset::TVDBDataSet& ADataSet, TUndoSaveKind AReason, const String& AIndexField);

  dataset::TVDBDataSet& DataSet() const { return *FDataSet; }
  TUndoSaveKind Reason() const { return FReason; }
  Cardinal MemoryUsage() const { return FMemoryUsage; }

  // Writes the saved copy back: an edited record is located by its index
  // field (exactly) and edited, a deleted one appended; every saved field
  // is assigned by name, then the record is posted. A table with a master
  // source is first detached from it and attached again, so that its range
  // follows the master's current record. A failure cancels the pending edit
  // or insert and passes on.
  void RestoreRecord();

  // The saved value of a field, found without regard to case.
  TVariant GetFieldValue(const String& AFieldName) const;
  void SetFieldValue(const String& AFieldName, const TVariant& Value);

 private:
  // The position of a saved field, EListError when there is none.
  std::size_t SavedFieldIndex(const String& AFieldName) const;
  void AssignSavedFields();

  dataset::TVDBDataSet* FDataSet;
  TUndoSaveKind FReason;
  String FIndexField;
  // Position of the index field in FFields, -1 when the dataset has none.
  Integer FIndexFieldIndex = -1;
  TUndoFields FFields;
  Cardinal FMemoryUsage = 0;
};

// Called with the action (the sender) as it is destroyed.
using TUndoActionDestroyEvent = platform::TNotifyEvent;

// One undoable user action: the records saved for it, newest on top. It is
// saving from its creation until FinaliseSave.
class TUndoAction : public platform::TObject {
 public:
  TUndoAction(const String& AName, Integer ATag);
  // Calls OnDestroy (which must not raise) first, then frees the records.
  ~TUndoAction() override;

  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  Integer Tag() const { return FTag; }
  bool Saving() const { return FSaving; }
  bool Undoing() const { return FUndoing; }
  int RecordCount() const { return FRecords.Count(); }
  // The newest saved record, null when there is none.
  TUndoRecord* CurrentRecord() const { return FRecords.Peek(); }
  Cardinal MemoryUsage() const { return FMemoryUsage; }
  const TUndoActionDestroyEvent& OnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TUndoActionDestroyEvent Value) { FOnDestroy = std::move(Value); }

  // Saves the current record of ADataSet on top.
  void SaveRecord(dataset::TVDBDataSet& ADataSet, TUndoSaveKind AReason, const String& AIndexField);
  // Drops the newest saved record.
  void CancelSavedRecord();
  // Ends the saving.
  void FinaliseSave();
  // Restores the records newest first, each freed once it is restored,
  // inside the busy section "Undoing changes..." with one step per record.
  // A failure leaves the records not yet restored; Undoing is false and the
  // busy section closed on every exit. The estimate stays what it was, so
  // that the stack takes off what it added.
  void Undo();

 private:
  String FName;
  Integer FTag;
  bool FSaving = true;
  bool FUndoing = false;
  TFixedSizeObjectStack<TUndoRecord> FRecords;
  Cardinal FMemoryUsage;
  TUndoActionDestroyEvent FOnDestroy;
};

class TUndoStack : public platform::TObject {
 public:
  // An empty stack; MaxActions from the optUndoLevels option.
  explicit TUndoStack(const String& AName);
  ~TUndoStack() override;

  const String& Name() const { return FName; }
  Integer MaxActions() const { return FMaxActions; }
  // Also the limit of the actions stack: lowering it frees the oldest.
  void SetMaxActions(Integer Value);
  Cardinal MaxMemory() const { return FMaxMemory; }
  Cardinal MemoryUsage() const { return FMemoryUsage; }
  bool NotEmpty() const { return FActions.Count() > 0; }
  bool Saving() const;
  bool Undoing() const;
  // The top action's name (empty, and not written, on an empty stack).
  String UndoName() const;
  void SetUndoName(const String& Value);
  // The top action's tag, -1 on an empty stack.
  Integer UndoTag() const;

  // Opens a new action on top. With MaxActions 0 the action is freed at
  // once: Saving stays false.
  void BeginAction(const String& AName, Integer ATag);
  // Saves the current record of ADataSet into the open action.
  void SaveRecord(dataset::TVDBDataSet& ADataSet, TUndoSaveKind AReason, const String& AIndexField);
  // Drops the open action's newest saved record.
  void CancelSavedRecord();
  // Finishes the open action, or drops it when it saved nothing; nothing
  // when no action is open.
  void EndAction();
  // Drops the open action; nothing when none is open.
  void CancelAction();
  // Undoes the newest action and drops it. A failure adds a warning to the
  // exception's message and passes the same exception on.
  void Undo();
  // Drops every action.
  void Clear();

  // The saved value of a field of the top action's newest record, and its
  // replacement.
  TVariant GetCurrRecFieldValue(const String& AFieldName) const;
  void SetCurrRecFieldValue(const String& AFieldName, const TVariant& Value);

 private:
  // The top action's newest record, for the two above.
  TUndoRecord& CurrentRecord() const;
  // Installed as a finished action's OnDestroy.
  void ActionDestroyed(platform::TObject* Sender);
  void TrimToMemoryLimit();

  String FName;
  Integer FMaxActions;
  TFixedSizeObjectStack<TUndoAction> FActions;
  Cardinal FMaxMemory = UndoMaxMemory;
  Cardinal FMemoryUsage;
};

}  // namespace vdb::app
