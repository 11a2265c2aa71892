// The connection base: a component that connects to something (a database)
// and keeps the list of datasets registered with it.
//
// Setting Connected to True runs BeforeConnect, DoConnect and AfterConnect;
// setting it to False runs BeforeDisconnect, DoDisconnect and
// AfterDisconnect; setting it to the state it is in does nothing. A step that
// raises ends the change there, so a connection whose BeforeConnect or
// DoConnect raises stays disconnected. While the component is loading, the
// value is only remembered (StreamedConnected) and applied in Loaded.
//
// The derived class says whether it is connected (GetConnected), and
// disconnects in its own destructor: the base destructor can no longer run
// DoDisconnect. The base destructor drops every registration and tells each
// dataset (TAbstractDataSet::ConnectionFreed), so that none keeps a
// reference to a freed connection.
#pragma once

#include <vector>

#include "platform/abstract_dataset.h"
#include "platform/component.h"
#include "platform/events.h"

namespace vdb::platform {

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool Value);

  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;
  TNotifyEvent BeforeDisconnect;
  TNotifyEvent AfterDisconnect;

  // The datasets registered with the connection, in the order of their
  // registration.
  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  // Index from 0 to DataSetCount - 1, else EListError.
  TAbstractDataSet* DataSets(int Index) const;
  // A dataset registers once; a second registration, or the removal of one
  // that is not registered, changes nothing.
  void RegisterClient(TAbstractDataSet* DataSet);
  void UnRegisterClient(TAbstractDataSet* DataSet);

 protected:
  virtual bool GetConnected() const = 0;
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // Applies the value remembered while loading.
  void Loaded() override;
  // The value of Connected set while loading.
  bool StreamedConnected() const { return FStreamedConnected; }

 private:
  bool FStreamedConnected = false;
  std::vector<TAbstractDataSet*> FDataSets;
};

}  // namespace vdb::platform
