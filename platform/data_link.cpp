#include "platform/data_link.h"

#include "platform/data_source.h"

namespace vdb::platform {

TDataLink::~TDataLink() {
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (FDataSet) FDataSet->RemoveDataLink(this);
}

void TDataLink::SetDataSet(TDataSet* ADataSet) {
  if (FDataSource) {
    FDataSource->RemoveDataLink(this);
    FDataSource = nullptr;
  }
  Attach(ADataSet);
}

void TDataLink::SetDataSource(TDataSource* ADataSource) {
  if (ADataSource == FDataSource && (ADataSource != nullptr || FDataSet == nullptr)) return;
  if (FDataSource) FDataSource->RemoveDataLink(this);
  FDataSource = ADataSource;
  if (FDataSource) FDataSource->AddDataLink(this);
  else Attach(nullptr);
}

void TDataLink::Attach(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  if (FDataSet) {
    FDataSet->RemoveDataLink(this);
    FDataSet = nullptr;
    UpdateActive();
  }
  FDataSet = ADataSet;
  if (FDataSet) FDataSet->AddDataLink(this);
  UpdateActive();
}

void TDataLink::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (Value == FBufferCount) return;
  FBufferCount = Value;
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataLink::UpdateActive() {
  const bool Value = FDataSet != nullptr && FDataSet->Active();
  if (Value == FActive) return;
  FActive = Value;
  ActiveChanged();
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
  switch (Event) {
    case deFieldChange:
    case deRecordChange: RecordChanged(reinterpret_cast<TField*>(Info)); break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(static_cast<int>(Info)); break;
    case deUpdateState: UpdateActive(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case dePropertyChange: break;
  }
}

}  // namespace vdb::platform
