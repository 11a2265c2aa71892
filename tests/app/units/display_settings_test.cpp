// The program's display settings: their defaults, the notifiers a change
// calls, and the item rates that follow the rate decimals.
#include "app/units/display_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/units/job_costing.h"

namespace {

using namespace vdb::app;

TEST(DisplaySettingsTest, Defaults) {
  const TDisplaySettings Settings;
  EXPECT_EQ(Settings.RateDecimals(), 2);
  EXPECT_EQ(Settings.TotalDecimals(), 2);
  EXPECT_EQ(Settings.QuantityDecimals(), 3);
  EXPECT_EQ(Settings.ItemQuantityDecimals(), 2);
  EXPECT_EQ(Settings.MoneyFormat(), TFloatFormat::ffNumber);
  EXPECT_EQ(Settings.NumberFormat(), TFloatFormat::ffFixed);
  EXPECT_EQ(Settings.CurrencySymbol(), u"$");
  EXPECT_EQ(&DisplaySettings(), &DisplaySettings());
}

TEST(DisplaySettingsTest, ChangedCallsTheRegisteredNotifiers) {
  TDisplaySettings Settings;
  std::vector<std::string> Calls;
  TDisplaySettingsNotifierHandle First = Settings.AddDisplaySettingsNotifier([&] { Calls.push_back("first"); });
  TDisplaySettingsNotifierHandle Second = Settings.AddDisplaySettingsNotifier([&] { Calls.push_back("second"); });
  {
    const TDisplaySettingsNotifierHandle Gone = Settings.AddDisplaySettingsNotifier([&] { Calls.push_back("gone"); });
  }
  Settings.Changed();
  EXPECT_EQ(Calls, (std::vector<std::string>{"first", "second"}));

  // A moved handle keeps its notifier registered; the emptied one holds none.
  TDisplaySettingsNotifierHandle Moved = std::move(First);
  EXPECT_FALSE(First.Registered());
  EXPECT_TRUE(Moved.Registered());
  Second.Reset();
  Calls.clear();
  Settings.Changed();
  EXPECT_EQ(Calls, (std::vector<std::string>{"first"}));
  // Assigning over a handle unregisters what it held.
  Moved = Settings.AddDisplaySettingsNotifier([&] { Calls.push_back("third"); });
  Calls.clear();
  Settings.Changed();
  EXPECT_EQ(Calls, (std::vector<std::string>{"third"}));
}

TEST(DisplaySettingsTest, NotifiersThatUnregisterWhileCalled) {
  TDisplaySettings Settings;
  std::vector<std::string> Calls;
  auto Self = std::make_unique<TDisplaySettingsNotifierHandle>();
  TDisplaySettingsNotifierHandle Later;
  // The first drops itself and the one after it.
  *Self = Settings.AddDisplaySettingsNotifier([&] {
    Calls.push_back("self");
    Self.reset();
    Later.Reset();
  });
  Later = Settings.AddDisplaySettingsNotifier([&] { Calls.push_back("later"); });
  TDisplaySettingsNotifierHandle Added;
  const TDisplaySettingsNotifierHandle Adder = Settings.AddDisplaySettingsNotifier([&] {
    Calls.push_back("adder");
    if (!Added.Registered()) Added = Settings.AddDisplaySettingsNotifier([&] { Calls.push_back("added"); });
  });
  Settings.Changed();
  EXPECT_EQ(Calls, (std::vector<std::string>{"self", "adder"}));
  Calls.clear();
  Settings.Changed();
  EXPECT_EQ(Calls, (std::vector<std::string>{"adder", "added"}));
}

TEST(DisplaySettingsTest, TheRateDecimalsRoundTheItemRates) {
  TDisplaySettings& Settings = DisplaySettings();
  TSubJobData Job;
  TItemData& Item = *AppendItemData(Job, 1);
  Item.iMarkupType = TResTypeArray<char>({mtProvisional, mtProvisional, mtProvisional, mtProvisional});
  Item.iQuantity = 3;
  Item.iTrueResCost[rtMaterial] = 100;
  // A module that keeps prices reprices on a change.
  const TDisplaySettingsNotifierHandle Handle =
      Settings.AddDisplaySettingsNotifier([&] { CalcItemValues(Item, false, Settings.RateDecimals()); });
  Settings.Changed();
  EXPECT_DOUBLE_EQ(static_cast<double>(Item.iCostTotal), 99.99);
  Settings.SetRateDecimals(3);
  Settings.Changed();
  EXPECT_DOUBLE_EQ(static_cast<double>(Item.iCostTotal), 99.999);
  Settings.SetRateDecimals(2);
}

}  // namespace
