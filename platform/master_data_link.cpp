#include "platform/master_data_link.h"

#include <algorithm>
#include <utility>

namespace vdb::platform {

void TMasterDataLink::SetFieldNames(const String& Value) {
  if (Value == FFieldNames) return;
  // A name the master does not have changes nothing.
  std::vector<TField*> Fields;
  if (Active()) Fields = DataSet()->Fields().GetFieldList(Value);
  FFieldNames = Value;
  FFields = std::move(Fields);
  TellDetail();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) FFields = DataSet()->Fields().GetFieldList(FFieldNames);
  TellDetail();
}

void TMasterDataLink::TellDetail() {
  if (!DetailListens()) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::DataSetScrolled(int Distance) {
  (void)Distance;
  MasterChanged();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (Field != nullptr && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  MasterChanged();
}

void TMasterDataLink::MasterChanged() {
  // While the master edits a key its fields show the key, not a record.
  if (FFields.empty() || !DetailListens() || DataSet()->State() == dsSetKey) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace vdb::platform
