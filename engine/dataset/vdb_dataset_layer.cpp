#include "engine/dataset/vdb_dataset_layer.h"

#include <atomic>
#include <memory>

#include "engine/dataset/vdb_engine.h"
#include "engine/dataset/vdb_session.h"
#include "platform/host_string.h"

namespace vdb::dataset {

namespace {
std::atomic<TVDBEngine*> gDefaultEngine{nullptr};
std::atomic<TVDBSession*> gDefaultSession{nullptr};
}  // namespace

TVDBDataSetLayer::TVDBDataSetLayer() {
  auto engine = std::make_unique<TVDBEngine>(nullptr);
  // The engine instance destroys its sessions, the default one included.
  // A failure before the end leaves nothing: the engine component takes the
  // instance, and with it the session, along.
  auto* session = new TVDBSession(nullptr);
  session->SetSessionName(platform::HostText("Default"));
  gDefaultSession.store(session);
  gDefaultEngine.store(engine.release());
}

TVDBDataSetLayer::~TVDBDataSetLayer() {
  std::unique_ptr<TVDBEngine> engine(gDefaultEngine.exchange(nullptr));
  engine.reset();
}

TVDBEngine* GetDefaultEngine() noexcept {
  return gDefaultEngine.load();
}

TVDBSession* GetDefaultSession() noexcept {
  return gDefaultSession.load();
}

void ClearDefaultSession(const TVDBSession* Session) noexcept {
  TVDBSession* expected = const_cast<TVDBSession*>(Session);
  gDefaultSession.compare_exchange_strong(expected, nullptr);
}

}  // namespace vdb::dataset
