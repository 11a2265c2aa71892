// The master link of a detail dataset: a data link on the master's data
// source that tells the detail when the master's current record changes.
//
// FieldNames lists master fields, separated by ";". While the link is
// active (the master open) they are resolved to the master's field objects
// (Fields); otherwise Fields is empty. The detail hears, through two
// callbacks, only while it is open itself and not being destroyed:
//   - OnMasterChange when the link becomes active with fields, when the
//     master's rows change or scroll, when its record changes as a whole or
//     in one of the linked fields (not while the master edits a key), and
//     when the field names change and resolve to fields;
//   - OnMasterDisable when the link becomes inactive, or is active without
//     fields.
// A name that no master field has raises the master's "Field '%s' not
// found": set as FieldNames it changes nothing; met as the master opens it
// leaves Fields empty.
#pragma once

#include <functional>
#include <vector>

#include "platform/data_link.h"
#include "platform/field.h"

namespace vdb::platform {

class TMasterDataLink : public TDataLink {
 public:
  // Detail: the dataset the link serves.
  explicit TMasterDataLink(TDataSet* Detail) : FDetail(Detail) {}

  const String& FieldNames() const { return FFieldNames; }
  // A changed list is resolved again at once.
  void SetFieldNames(const String& Value);
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override { MasterChanged(); }
  void DataSetScrolled(int Distance) override;
  void RecordChanged(TField* Field) override;

 private:
  // The detail told of the link as it is now: a change when it is active
  // with fields, else a disable.
  void TellDetail();
  bool DetailListens() const { return FDetail->Active() && !FDetail->IsDestroying(); }
  void MasterChanged();

  TDataSet* FDetail;
  String FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace vdb::platform
