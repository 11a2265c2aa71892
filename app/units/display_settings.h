// The display settings of the program: how many decimals rates, totals and
// quantities show, the display formats of money values and of other
// numbers, and the currency symbol. One object serves the whole program
// (DisplaySettings), shared by the jobs and library data modules. The rate
// decimals are also the rounding of the item rates, so a module that keeps
// prices registers a notifier and recomputes them when the settings change.
//
// Whoever changes the settings calls Changed() once the change is complete;
// Changed() calls every registered notifier, in the order of registration.
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

// The display formats of floating values.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

class TDisplaySettings;

// A registered notifier: unregistered when the handle goes or is reset.
// A handle must not outlive its settings object.
class TDisplaySettingsNotifierHandle {
 public:
  TDisplaySettingsNotifierHandle() = default;
  ~TDisplaySettingsNotifierHandle() { Reset(); }
  TDisplaySettingsNotifierHandle(TDisplaySettingsNotifierHandle&& Other) noexcept;
  TDisplaySettingsNotifierHandle& operator=(TDisplaySettingsNotifierHandle&& Other) noexcept;
  TDisplaySettingsNotifierHandle(const TDisplaySettingsNotifierHandle&) = delete;
  TDisplaySettingsNotifierHandle& operator=(const TDisplaySettingsNotifierHandle&) = delete;

  // Unregisters the notifier (nothing when there is none).
  void Reset();
  bool Registered() const { return FSettings != nullptr; }

 private:
  friend class TDisplaySettings;
  TDisplaySettingsNotifierHandle(TDisplaySettings* Settings, std::uint64_t Id) : FSettings(Settings), FId(Id) {}

  TDisplaySettings* FSettings = nullptr;
  std::uint64_t FId = 0;
};

class TDisplaySettings {
 public:
  using TNotifier = std::function<void()>;

  TDisplaySettings() = default;
  TDisplaySettings(const TDisplaySettings&) = delete;
  TDisplaySettings& operator=(const TDisplaySettings&) = delete;

  // Decimals of rates, and the rounding of the item rates.
  Integer RateDecimals() const { return FRateDecimals; }
  void SetRateDecimals(Integer Value) { FRateDecimals = Value; }
  Integer TotalDecimals() const { return FTotalDecimals; }
  void SetTotalDecimals(Integer Value) { FTotalDecimals = Value; }
  // Decimals of resource quantities and outputs.
  Integer QuantityDecimals() const { return FQuantityDecimals; }
  void SetQuantityDecimals(Integer Value) { FQuantityDecimals = Value; }
  Integer ItemQuantityDecimals() const { return FItemQuantityDecimals; }
  void SetItemQuantityDecimals(Integer Value) { FItemQuantityDecimals = Value; }
  // The display format of rates and money values.
  TFloatFormat MoneyFormat() const { return FMoneyFormat; }
  void SetMoneyFormat(TFloatFormat Value) { FMoneyFormat = Value; }
  // The display format of quantities and other numbers.
  TFloatFormat NumberFormat() const { return FNumberFormat; }
  void SetNumberFormat(TFloatFormat Value) { FNumberFormat = Value; }
  // The currency symbol of the user locale (1033).
  const String& CurrencySymbol() const { return FCurrencySymbol; }
  void SetCurrencySymbol(String Value) { FCurrencySymbol = std::move(Value); }

  // Adds Notifier to the list; it stays registered while the handle lives.
  [[nodiscard]] TDisplaySettingsNotifierHandle AddDisplaySettingsNotifier(TNotifier Notifier);
  // Calls every registered notifier. A notifier may register or unregister
  // notifiers: one unregistered meanwhile is not called, one registered
  // meanwhile is called from the next change on.
  void Changed();

 private:
  friend class TDisplaySettingsNotifierHandle;
  void RemoveNotifier(std::uint64_t Id) { FNotifiers.erase(Id); }

  Integer FRateDecimals = 2;
  Integer FTotalDecimals = 2;
  Integer FQuantityDecimals = 3;
  Integer FItemQuantityDecimals = 2;
  TFloatFormat FMoneyFormat = TFloatFormat::ffNumber;
  TFloatFormat FNumberFormat = TFloatFormat::ffFixed;
  String FCurrencySymbol = u"$";
  // By registration number, so in the order of registration.
  std::map<std::uint64_t, TNotifier> FNotifiers;
  std::uint64_t FLastId = 0;
};

// The program's display settings.
TDisplaySettings& DisplaySettings();

}  // namespace vdb::app
