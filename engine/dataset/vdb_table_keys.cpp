// The table component's key searches, ranges, GotoCurrent and master link
// (see vdb_table.h); the key buffers they fill are the dataset's.
#include <array>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/dataset/vdb_table.h"
#include "platform/collection.h"
#include "platform/db_error.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using platform::DatabaseError;
using platform::HostText;
using platform::TField;
using platform::TVariant;

// --- Entering keys ------------------------------------------------------------------------

void TVDBTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TVDBTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TVDBTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TVDBTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TVDBTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TVDBTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

// --- Searching ----------------------------------------------------------------------------

bool TVDBTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const TKeyBuffer& buffer = GetKeyBuffer(kiLookup);
  std::array<Byte, cursor::MaxKeyBufferSize> key{};
  FHandle->GetKeyValues(buffer.Data.data(), key.data());
  if (!FHandle->Find(true, key.data(), buffer.FieldCount, false, 0, nullptr)) return false;
  if (!ResyncOnFound()) return false;
  DoAfterScroll();
  return true;
}

void TVDBTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  const TKeyBuffer& buffer = GetKeyBuffer(kiLookup);
  std::array<Byte, cursor::MaxKeyBufferSize> key{};
  FHandle->GetKeyValues(buffer.Data.data(), key.data());
  FHandle->Find(true, key.data(), buffer.FieldCount, true, 0, nullptr);
  Resync({platform::rmCenter});
  DoAfterScroll();
}

bool TVDBTable::FindKey(const std::vector<TVariant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TVDBTable::FindNearest(const std::vector<TVariant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

// --- Ranges -------------------------------------------------------------------------------

void TVDBTable::SetRange(const std::vector<TVariant>& StartValues, const std::vector<TVariant>& EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

void TVDBTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

void TVDBTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

// --- Positioning on another table ---------------------------------------------------------

namespace {

// The table name as the engine names its data file: with the data file
// extension unless it has it already.
core::AnsiString DataFileName(const String& TableName) {
  const core::AnsiString& extension = core::GetEngineManager().FDataExtension;
  return core::ForceFileExtension(platform::HostToAnsi(TableName), extension, extension);
}

}  // namespace

void TVDBTable::GotoCurrent(TVDBTable& Table) {
  CheckBrowseMode();
  Table.CheckBrowseMode();
  if (!platform::SameText(DatabaseName(), Table.DatabaseName()) ||
      core::CompareTextAnsi(DataFileName(TableName()), DataFileName(Table.TableName())) != 0)
    DatabaseError(HostText("Source and destination tables are incompatible"), this);
  Table.UpdateCursorPos();
  FHandle->SetToCursor(*Table.Handle());
  DoBeforeScroll();
  Resync({platform::rmExact, platform::rmCenter});
  DoAfterScroll();
}

// --- The master link ----------------------------------------------------------------------

void TVDBTable::SetMasterSource(platform::TDataSource* Value) {
  if (Value != nullptr && Value->LeadsTo(this)) DatabaseError(HostText("Circular data links are not allowed"), this);
  FMasterLink->SetDataSource(Value);
}

void TVDBTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  ApplyRange();
}

void TVDBTable::MasterDisabled() { CancelRange(); }

void TVDBTable::ApplyMasterRange() {
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  SetLinkRanges(FMasterLink->Fields());
  SetCursorRange();
}

void TVDBTable::DoOnNewRecord() {
  if (FMasterLink->Active()) {
    const std::vector<TField*>& master = FMasterLink->Fields();
    for (std::size_t i = 0; i < master.size(); ++i) IndexFields(static_cast<int>(i))->Assign(master[i]);
  }
  TVDBDBDataSet::DoOnNewRecord();
}

void TVDBTable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  platform::TDataSet* master = MasterSource() ? MasterSource()->DataSet() : nullptr;
  if (master == nullptr || this->MasterFields().empty()) return;
  MasterFields = master->Fields().GetFieldList(this->MasterFields());
  FIndexDefs->Update();
  const TVDBIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = FIndexDefs->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  } else {
    for (int i = 0; i < FIndexDefs->Count() && index == nullptr; ++i)
      if (FIndexDefs->Items(i)->Options().Contains(platform::ixPrimary)) index = FIndexDefs->Items(i);
  }
  if (index != nullptr) DetailFields = Fields().GetFieldList(index->Fields());
}

// --- The filter state ---------------------------------------------------------------------

void TVDBTable::SaveFilterState() {
  TVDBDBDataSet::SaveFilterState();
  FSaveMasterFields = MasterFields();
  FSaveMasterSource = MasterSource();
  SetMasterFields(String());
  SetMasterSource(nullptr);
}

void TVDBTable::RestoreFilterState() {
  TVDBDBDataSet::RestoreFilterState();
  SetMasterFields(FSaveMasterFields);
  SetMasterSource(FSaveMasterSource);
}

}  // namespace vdb::dataset
