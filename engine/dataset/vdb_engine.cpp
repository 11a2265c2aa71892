#include "engine/dataset/vdb_engine.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::dataset {

using platform::AnsiToHost;
using platform::HostToAnsi;

namespace {

// The engine components that exist, and the instance they share.
std::mutex gEngineCountSection;
int gEngineCount = 0;
std::unique_ptr<TVDBEngineInstance> gOwnedInstance;

}  // namespace

TVDBEngine::TVDBEngine(platform::TComponent* AOwner) : platform::TComponent(AOwner) {
  std::lock_guard<std::mutex> guard(gEngineCountSection);
  if (gEngineCount == 0 && !gOwnedInstance) gOwnedInstance = std::make_unique<TVDBEngineInstance>();
  ++gEngineCount;
}

TVDBEngine::~TVDBEngine() {
  std::unique_ptr<TVDBEngineInstance> last;
  {
    std::lock_guard<std::mutex> guard(gEngineCountSection);
    if (--gEngineCount == 0) last = std::move(gOwnedInstance);
  }
  // The process's reference is cleared whatever the instance's destructor
  // meets on the way (it raises nothing).
  last.reset();
}

TVDBEngineInstance& TVDBEngine::Instance() {
  TVDBEngineInstance* instance = GetEngineInstance();
  if (!instance) throw std::logic_error("no engine exists: the engine component has no engine instance");
  return *instance;
}

void TVDBEngine::SetActive(bool Value) {
  if (IsLoading()) {
    FStreamedActive = Value;
    Instance().SetActive(false);
    return;
  }
  Instance().SetActive(Value);
}

void TVDBEngine::Loaded() {
  platform::TComponent::Loaded();
  const bool value = FStreamedActive;
  FStreamedActive = false;
  SetActive(value);
}

// --- Text forms of SQL literals ---------------------------------------------------

String TVDBEngine::QuotedSQLStr(const String& Value) {
  return AnsiToHost(core::QuoteString(HostToAnsi(Value)));
}

String TVDBEngine::DateToAnsiStr(core::TDateTime Value) {
  return AnsiToHost(core::DateToSQLText(Value));
}

String TVDBEngine::TimeToAnsiStr(core::TDateTime Value, bool MilitaryTime) {
  return AnsiToHost(core::TimeToSQLText(MilitaryTime, Value));
}

String TVDBEngine::DateTimeToAnsiStr(core::TDateTime Value, bool MilitaryTime) {
  return AnsiToHost(core::TimeStampToSQLText(MilitaryTime, Value));
}

core::TDateTime TVDBEngine::AnsiStrToDate(const String& Value) {
  return core::SQLTextToDate(HostToAnsi(Value));
}

core::TDateTime TVDBEngine::AnsiStrToTime(const String& Value) {
  return core::SQLTextToTime(HostToAnsi(Value));
}

core::TDateTime TVDBEngine::AnsiStrToDateTime(const String& Value) {
  return core::SQLTextToTimeStamp(HostToAnsi(Value));
}

String TVDBEngine::BooleanToAnsiStr(bool Value) {
  return AnsiToHost(core::BooleanToSQLText(Value));
}

bool TVDBEngine::AnsiStrToBoolean(const String& Value) {
  return core::SQLTextToBoolean(HostToAnsi(Value));
}

String TVDBEngine::FloatToAnsiStr(double Value) {
  return AnsiToHost(core::FloatToSQLText(Value));
}

double TVDBEngine::AnsiStrToFloat(const String& Value) {
  return core::SQLTextToFloat(HostToAnsi(Value));
}

String TVDBEngine::CurrToAnsiStr(core::Currency Value) {
  return AnsiToHost(core::CurrencyToSQLText(Value));
}

core::Currency TVDBEngine::AnsiStrToCurr(const String& Value) {
  return core::SQLTextToCurrency(HostToAnsi(Value));
}

}  // namespace vdb::dataset
