#include "app/units/display_settings.h"

#include <utility>
#include <vector>

namespace vdb::app {

TDisplaySettingsNotifierHandle::TDisplaySettingsNotifierHandle(TDisplaySettingsNotifierHandle&& Other) noexcept
    : FSettings(std::exchange(Other.FSettings, nullptr)), FId(Other.FId) {}

TDisplaySettingsNotifierHandle& TDisplaySettingsNotifierHandle::operator=(
    TDisplaySettingsNotifierHandle&& Other) noexcept {
  if (this != &Other) {
    Reset();
    FSettings = std::exchange(Other.FSettings, nullptr);
    FId = Other.FId;
  }
  return *this;
}

void TDisplaySettingsNotifierHandle::Reset() {
  if (TDisplaySettings* Settings = std::exchange(FSettings, nullptr)) Settings->RemoveNotifier(FId);
}

TDisplaySettingsNotifierHandle TDisplaySettings::AddDisplaySettingsNotifier(TNotifier Notifier) {
  const std::uint64_t Id = ++FLastId;
  FNotifiers.emplace(Id, std::move(Notifier));
  return TDisplaySettingsNotifierHandle(this, Id);
}

void TDisplaySettings::Changed() {
  std::vector<std::uint64_t> Ids;
  Ids.reserve(FNotifiers.size());
  for (const auto& Entry : FNotifiers) Ids.push_back(Entry.first);
  for (const std::uint64_t Id : Ids) {
    const auto Found = FNotifiers.find(Id);
    if (Found == FNotifiers.end()) continue;
    // A copy: the notifier may unregister itself while it runs.
    const TNotifier Notifier = Found->second;
    if (Notifier) Notifier();
  }
}

TDisplaySettings& DisplaySettings() {
  static TDisplaySettings Settings;
  return Settings;
}

}  // namespace vdb::app
