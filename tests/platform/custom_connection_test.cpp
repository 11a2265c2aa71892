// The connection base: the order of its events, Connected inside a loading
// bracket, failures of the connect step, and the datasets registered with a
// connection that is freed.
#include "platform/custom_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/field_record_holder.h"

namespace vdb::platform {
namespace {

using vdbtest::FieldRecordHolder;

class TracedConnection : public TCustomConnection {
public:
  TracedConnection(TComponent* Owner, std::vector<std::string>& Trace) : TCustomConnection(Owner), trace_(Trace) {
    BeforeConnect = [this](TObject*) { Step("BeforeConnect"); };
    AfterConnect = [this](TObject*) { Step("AfterConnect"); };
    BeforeDisconnect = [this](TObject*) { Step("BeforeDisconnect"); };
    AfterDisconnect = [this](TObject*) { Step("AfterDisconnect"); };
  }
  ~TracedConnection() override { SetConnected(false); }

  bool FailConnect = false;

protected:
  bool GetConnected() const override { return connected_; }
  void DoConnect() override {
    Step("DoConnect");
    if (FailConnect) throw std::runtime_error("no database");
    connected_ = true;
  }
  void DoDisconnect() override {
    Step("DoDisconnect");
    connected_ = false;
  }

private:
  void Step(const char* Name) { trace_.push_back(std::string(Name) + (IsLoading() ? " (loading)" : "")); }
  std::vector<std::string>& trace_;
  bool connected_ = false;
};

using Trace = std::vector<std::string>;

TEST(CustomConnectionTest, ConnectedSetWhileLoadingConnectsInLoadedWithTheEventsInOrder) {
  Trace T;
  TComponent Module(nullptr);
  auto* Connection = new TracedConnection(&Module, T);
  Module.BeginLoading();
  Connection->SetConnected(true);
  EXPECT_FALSE(Connection->Connected());
  EXPECT_TRUE(T.empty());
  Module.EndLoading();
  EXPECT_TRUE(Connection->Connected());
  EXPECT_EQ(T, (Trace{"BeforeConnect", "DoConnect", "AfterConnect"}));
  T.clear();
  Connection->SetConnected(true);  // already connected: nothing
  Connection->SetConnected(false);
  EXPECT_EQ(T, (Trace{"BeforeDisconnect", "DoDisconnect", "AfterDisconnect"}));
}

TEST(CustomConnectionTest, ConnectedFalseWhileLoadingStaysDisconnected) {
  Trace T;
  TComponent Module(nullptr);
  auto* Connection = new TracedConnection(&Module, T);
  Module.BeginLoading();
  Connection->SetConnected(true);
  Connection->SetConnected(false);  // the last value set is the one remembered
  Module.EndLoading();
  EXPECT_FALSE(Connection->Connected());
  EXPECT_TRUE(T.empty());
}

TEST(CustomConnectionTest, AFailingConnectStepLeavesTheConnectionDisconnected) {
  struct Case {
    const char* Name;
    bool RaiseInBeforeConnect;
    Trace Expected;
  };
  const Case Cases[] = {{"BeforeConnect raises", true, {"BeforeConnect"}},
                        {"DoConnect raises", false, {"BeforeConnect", "DoConnect"}}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Trace T;
    TracedConnection Connection(nullptr, T);
    if (C.RaiseInBeforeConnect) {
      Connection.BeforeConnect = [&](TObject*) {
        T.push_back("BeforeConnect");
        throw EDatabaseError(u"refused");
      };
    } else {
      Connection.FailConnect = true;
    }
    EXPECT_ANY_THROW(Connection.SetConnected(true));
    EXPECT_FALSE(Connection.Connected());
    EXPECT_EQ(T, C.Expected);
  }
}

TEST(CustomConnectionTest, AFailureInLoadedPropagatesAndNothingStaysLoading) {
  Trace T;
  TComponent Module(nullptr);
  auto* Connection = new TracedConnection(&Module, T);
  Connection->FailConnect = true;
  Module.BeginLoading();
  Connection->SetConnected(true);
  EXPECT_THROW(Module.EndLoading(), std::runtime_error);
  EXPECT_FALSE(Connection->IsLoading());
  EXPECT_FALSE(Connection->Connected());
}

TEST(CustomConnectionTest, FreeingTheConnectionLeavesNoDataSetRegistered) {
  Trace T;
  FieldRecordHolder A, B, C;
  {
    TracedConnection Connection(nullptr, T);
    for (FieldRecordHolder* H : {&A, &B, &C}) H->Attach(&Connection);
    Connection.RegisterClient(&B);  // a second registration counts once
    EXPECT_EQ(Connection.DataSetCount(), 3);
    EXPECT_EQ(Connection.DataSets(1), &B);
    EXPECT_THROW(Connection.DataSets(3), EListError);
    Connection.SetConnected(true);
  }
  for (FieldRecordHolder* H : {&A, &B, &C}) {
    EXPECT_EQ(H->Connection(), nullptr);
    EXPECT_EQ(H->ConnectionFreedCalls, 1);
  }
  EXPECT_EQ(T.back(), "AfterDisconnect");
}

TEST(CustomConnectionTest, AFreedDataSetLeavesItsConnection) {
  Trace T;
  TracedConnection Connection(nullptr, T);
  auto A = std::make_unique<FieldRecordHolder>();
  FieldRecordHolder B;
  A->Attach(&Connection);
  B.Attach(&Connection);
  A.reset();
  ASSERT_EQ(Connection.DataSetCount(), 1);
  EXPECT_EQ(Connection.DataSets(0), &B);
  Connection.UnRegisterClient(&B);
  Connection.UnRegisterClient(&B);  // not registered: nothing
  EXPECT_EQ(Connection.DataSetCount(), 0);
  B.Attach(nullptr);
}

}  // namespace
}  // namespace vdb::platform
