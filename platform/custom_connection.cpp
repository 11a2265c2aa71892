#include "platform/custom_connection.h"

#include <algorithm>
#include <string>

#include "platform/collection.h"

namespace vdb::platform {

TCustomConnection::~TCustomConnection() {
  while (!FDataSets.empty()) {
    TAbstractDataSet* Last = FDataSets.back();
    FDataSets.pop_back();
    Last->ConnectionFreed(this);
  }
}

void TCustomConnection::SetConnected(bool Value) {
  if (IsLoading()) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) SetConnected(true);
}

TAbstractDataSet* TCustomConnection::DataSets(int Index) const {
  if (Index < 0 || Index >= DataSetCount())
    throw EListError(u"List index out of bounds (" + AnsiToHost(std::to_string(Index)) + u")");
  return FDataSets[static_cast<std::size_t>(Index)];
}

void TCustomConnection::RegisterClient(TAbstractDataSet* DataSet) {
  if (DataSet && std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
    FDataSets.push_back(DataSet);
}

void TCustomConnection::UnRegisterClient(TAbstractDataSet* DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

}  // namespace vdb::platform
