#include "app/units/undo_stack.h"

#include "app/units/busy_progress.h"
#include "app/units/options.h"
#include "engine/dataset/vdb_table.h"
#include "platform/collection.h"
#include "platform/data_source.h"
#include "platform/db_error.h"
#include "platform/exception.h"
#include "platform/field.h"

namespace vdb::app {

using platform::Exception;

namespace {

// Every size of the estimate fits the 32-bit count it is added to.
Cardinal Bytes(std::size_t Size) { return static_cast<Cardinal>(Size); }

// What an entry adds to its owner's estimate beyond its own.
constexpr Cardinal EntryOverhead = 4;

const char16_t* const UndoFailureWarning =
    u"\r\n\r\nWarning: following a failure to undo a change it may not be safe to use the Undo function again. "
    u"You are advised that it may be best to close and re-open Vantyx.";

// An action's undoing flag and its busy section, for the scope.
class TUndoingScope {
 public:
  TUndoingScope(bool& Undoing, int Steps) : FUndoing(Undoing) {
    FUndoing = true;
    BeginProgress(u"Undoing changes...", Steps);
  }
  ~TUndoingScope() {
    FUndoing = false;
    EndProgress();
  }
  TUndoingScope(const TUndoingScope&) = delete;
  TUndoingScope& operator=(const TUndoingScope&) = delete;

 private:
  bool& FUndoing;
};

}  // namespace

Cardinal UndoValueSize(const TVariant& Value) {
  Cardinal Size = 16;
  if (Value.VarType() == platform::varString) Size += Bytes(Value.AsString().size());
  return Size;
}

// --- TUndoRecord ---------------------------------------------------------------

TUndoRecord::TUndoRecord(dataset::TVDBDataSet& ADataSet, TUndoSaveKind AReason, const String& AIndexField)
    : FDataSet(&ADataSet),
      FReason(AReason),
      FIndexField(AIndexField),
      FMemoryUsage(Bytes(sizeof(TUndoRecord) + sizeof(TUndoFields))) {
  platform::TFields& Fields = ADataSet.Fields();
  FFields.reserve(static_cast<std::size_t>(Fields.Count()));
  for (int I = 0; I < Fields.Count(); ++I) {
    platform::TField* Field = Fields.Fields(I);
    if (Field->FieldKind() != platform::fkData) continue;
    if (platform::SameText(Field->FieldName(), AIndexField)) FIndexFieldIndex = static_cast<Integer>(FFields.size());
    FFields.push_back({Field->FieldName(), Field->AsVariant()});
    const TUndoField& Saved = FFields.back();
    FMemoryUsage += Bytes(Saved.Name.size()) + UndoValueSize(Saved.Value) + EntryOverhead;
  }
}

void TUndoRecord::RestoreRecord() {
  if (auto* Table = dynamic_cast<dataset::TVDBTable*>(FDataSet)) {
    if (platform::TDataSource* Master = Table->MasterSource()) {
      Table->SetMasterSource(nullptr);
      Table->SetMasterSource(Master);
    }
  }
  if (FReason == uskEdit) {
    if (FIndexFieldIndex < 0)
      throw Exception(platform::Format(u"Internal Error: in TUndoRecord; Dataset <%s>, Unknown index <%s>.",
                                       {FDataSet->Name(), FIndexField}));
    const TVariant& Key = FFields[static_cast<std::size_t>(FIndexFieldIndex)].Value;
    if (!FDataSet->Locate(FIndexField, Key, platform::TLocateOptions()))
      throw Exception(platform::Format(u"Unable to un-modify record because it could not be located (Table %s).",
                                       {FDataSet->Name()}));
  }
  try {
    if (FReason == uskEdit)
      FDataSet->Edit();
    else
      FDataSet->Append();
    AssignSavedFields();
    FDataSet->Post();
  } catch (...) {
    // The failure passes on, not one of the cancel.
    try {
      FDataSet->Cancel();
    } catch (...) {
    }
    throw;
  }
}

void TUndoRecord::AssignSavedFields() {
  for (const TUndoField& Saved : FFields) FDataSet->FieldByName(Saved.Name)->SetAsVariant(Saved.Value);
}

std::size_t TUndoRecord::SavedFieldIndex(const String& AFieldName) const {
  for (std::size_t I = 0; I < FFields.size(); ++I)
    if (platform::SameText(FFields[I].Name, AFieldName)) return I;
  throw platform::EListError(platform::Format(u"Internal Error: in TUndoRecord; Unknown field <%s>.", {AFieldName}));
}

TVariant TUndoRecord::GetFieldValue(const String& AFieldName) const {
  return FFields[SavedFieldIndex(AFieldName)].Value;
}

void TUndoRecord::SetFieldValue(const String& AFieldName, const TVariant& Value) {
  FFields[SavedFieldIndex(AFieldName)].Value = Value;
}

// --- TUndoAction ---------------------------------------------------------------

TUndoAction::TUndoAction(const String& AName, Integer ATag)
    : FName(AName),
      FTag(ATag),
      FMemoryUsage(Bytes(AName.size() + sizeof(TUndoAction) + sizeof(TFixedSizeObjectStack<TUndoRecord>))) {}

TUndoAction::~TUndoAction() {
  if (FOnDestroy) FOnDestroy(this);
}

void TUndoAction::SaveRecord(dataset::TVDBDataSet& ADataSet, TUndoSaveKind AReason, const String& AIndexField) {
  if (!FSaving) throw Exception(u"Internal Error: in TUndoAction; SaveRecord when not saving.");
  auto Record = std::make_unique<TUndoRecord>(ADataSet, AReason, AIndexField);
  const Cardinal Size = Record->MemoryUsage() + EntryOverhead;
  FRecords.PushItem(std::move(Record));
  FMemoryUsage += Size;
}

void TUndoAction::CancelSavedRecord() {
  if (!FSaving) throw Exception(u"Internal Error: in TUndoAction; CancelSavedRecord when not saving.");
  const TUndoRecord* Newest = FRecords.Peek();
  if (!Newest) throw Exception(u"Internal Error: in TUndoAction; CancelSavedRecord when empty.");
  FMemoryUsage -= Newest->MemoryUsage() + EntryOverhead;
  FRecords.Pop();
}

void TUndoAction::FinaliseSave() {
  if (!FSaving) throw Exception(u"Internal Error: in TUndoAction; FinaliseSave when not saving.");
  FSaving = false;
}

void TUndoAction::Undo() {
  if (FSaving) throw Exception(u"Internal Error: in TUndoAction; Undo when saving.");
  const TUndoingScope Scope(FUndoing, RecordCount());
  while (TUndoRecord* Newest = FRecords.Peek()) {
    Newest->RestoreRecord();
    FRecords.Pop();
    StepProgress();
  }
}

// --- TUndoStack ----------------------------------------------------------------

TUndoStack::TUndoStack(const String& AName)
    : FName(AName),
      FMaxActions(ReadInteger(optUndoLevels)),
      FActions(FMaxActions),
      FMemoryUsage(Bytes(sizeof(TUndoStack) + sizeof(TFixedSizeObjectStack<TUndoAction>))) {}

TUndoStack::~TUndoStack() { Clear(); }

void TUndoStack::SetMaxActions(Integer Value) {
  FMaxActions = Value;
  FActions.SetMaxItems(Value);
}

bool TUndoStack::Saving() const {
  const TUndoAction* Top = FActions.Peek();
  return Top && Top->Saving();
}

bool TUndoStack::Undoing() const {
  const TUndoAction* Top = FActions.Peek();
  return Top && Top->Undoing();
}

String TUndoStack::UndoName() const {
  const TUndoAction* Top = FActions.Peek();
  return Top ? Top->Name() : String();
}

void TUndoStack::SetUndoName(const String& Value) {
  if (TUndoAction* Top = FActions.Peek()) Top->SetName(Value);
}

Integer TUndoStack::UndoTag() const {
  const TUndoAction* Top = FActions.Peek();
  return Top ? Top->Tag() : -1;
}

void TUndoStack::BeginAction(const String& AName, Integer ATag) {
  if (Saving()) throw Exception(u"Internal Error: in TUndoStack; Begin when already begun.");
  FActions.PushItem(std::make_unique<TUndoAction>(AName, ATag));
}

void TUndoStack::SaveRecord(dataset::TVDBDataSet& ADataSet, TUndoSaveKind AReason, const String& AIndexField) {
  if (!Saving()) throw Exception(u"Internal Error: in TUndoStack; Save when not begun.");
  FActions.Peek()->SaveRecord(ADataSet, AReason, AIndexField);
}

void TUndoStack::CancelSavedRecord() {
  if (!Saving()) throw Exception(u"Internal Error: in TUndoStack; CancelSavedRecord when not begun.");
  FActions.Peek()->CancelSavedRecord();
}

void TUndoStack::EndAction() {
  if (!Saving()) return;
  TUndoAction* Top = FActions.Peek();
  if (Top->RecordCount() == 0) {
    CancelAction();
    return;
  }
  Top->FinaliseSave();
  Top->SetOnDestroy([this](platform::TObject* Sender) { ActionDestroyed(Sender); });
  FMemoryUsage += Top->MemoryUsage() + EntryOverhead;
  TrimToMemoryLimit();
}

void TUndoStack::CancelAction() {
  if (Saving()) FActions.Pop();
}

void TUndoStack::Undo() {
  if (Saving()) throw Exception(u"Internal Error: in TUndoStack; Undo when saving.");
  if (Undoing()) throw Exception(u"Internal Error: in TUndoStack; Undo when undoing.");
  if (!NotEmpty()) throw Exception(u"Internal Error: in TUndoStack; Undo when empty.");
  try {
    FActions.Peek()->Undo();
  } catch (Exception& E) {
    FActions.Pop();
    E.SetMessage(E.Message() + UndoFailureWarning);
    throw;
  } catch (...) {
    FActions.Pop();
    throw;
  }
  FActions.Pop();
}

void TUndoStack::Clear() { FActions.Clear(); }

TUndoRecord& TUndoStack::CurrentRecord() const {
  const TUndoAction* Top = FActions.Peek();
  if (!Top) throw Exception(u"Internal Error: in TUndoStack; Get/Set Record Field when empty.");
  TUndoRecord* Newest = Top->CurrentRecord();
  if (!Newest) throw Exception(u"Internal Error: in TUndoStack; Get/Set Record Field when no records.");
  return *Newest;
}

TVariant TUndoStack::GetCurrRecFieldValue(const String& AFieldName) const {
  return CurrentRecord().GetFieldValue(AFieldName);
}

void TUndoStack::SetCurrRecFieldValue(const String& AFieldName, const TVariant& Value) {
  CurrentRecord().SetFieldValue(AFieldName, Value);
}

void TUndoStack::ActionDestroyed(platform::TObject* Sender) {
  FMemoryUsage -= static_cast<const TUndoAction*>(Sender)->MemoryUsage() + EntryOverhead;
}

void TUndoStack::TrimToMemoryLimit() {
  while (FMaxMemory < FMemoryUsage && FActions.Count() > 1) {
    FActions.SetMaxItems(FActions.Count() - 1);
    FActions.SetMaxItems(FMaxActions);
  }
}

}  // namespace vdb::app
