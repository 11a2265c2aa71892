#include <gtest/gtest.h>

#include <limits>

#include "engine/core/vdb_date_time.h"
#include "platform/convert_error.h"
#include "platform/currency.h"
#include "platform/date_time.h"

namespace vdb::platform {
namespace {

TEST(CurrencyTest, DoublesRoundToTheNearestTenThousandthTiesToEven) {
  struct Case {
    double Value;
    Currency Expected;
  } Cases[] = {
      {12.3456, 123456},   {0.00005, 0},          {0.00025, 2},         {0.00015, 2},
      {0.00035, 4},        {-0.00025, -2},        {-0.00015, -2},       {0.000051, 1},
      {0.1, 1000},         {1e-12, 0},            {-12.34565, -123456}, {12.34575, 123458},
      {922337203685477.0, 9223372036854770000},
      {123456789.99995, 1234567900000},
  };
  for (const Case& C : Cases) EXPECT_EQ(DoubleToCurrency(C.Value), C.Expected) << C.Value;
  Currency Out;
  for (double Bad : {1e15, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(TryDoubleToCurrency(Bad, Out)) << Bad;
  EXPECT_THROW(DoubleToCurrency(1e16), EConvertError);
  EXPECT_EQ(CurrencyToDouble(123456), 12.3456);
}

TEST(ClockTest, NowAndTheEngineClockReadTheInjectedClock) {
  const TDateTime Fixed = EncodeDate(2024, 3, 5) + EncodeTime(13, 5, 0, 0);
  TClock Previous = SetClock([&] { return Fixed; });
  EXPECT_EQ(Now(), Fixed);
  EXPECT_EQ(core::CurrentDateTime(), Fixed);
  EXPECT_EQ(CurrentYear(), 2024);
  EXPECT_EQ(CurrentDate(), EncodeDate(2024, 3, 5));
  SetClock(Previous);
  EXPECT_NE(Now(), Fixed);
  EXPECT_GE(CurrentYear(), 2024);
}

}  // namespace
}  // namespace vdb::platform
