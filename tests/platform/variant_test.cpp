#include "platform/variant.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"

namespace vdb::platform {
namespace {

TEST(VariantTest, NullUnassignedAndZeroAreTold) {
  const TVariant Empty, Null = TVariant::Null(), Zero(Integer(0));
  EXPECT_TRUE(Empty.IsEmpty());
  EXPECT_FALSE(Empty.IsNull());
  EXPECT_TRUE(Null.IsNull());
  EXPECT_FALSE(Null.IsEmpty());
  EXPECT_FALSE(Zero.IsNull() || Zero.IsEmpty());
  EXPECT_FALSE(Empty == Null);
  EXPECT_FALSE(Empty == Zero);
  EXPECT_EQ(Empty.AsInteger(), 0);
  EXPECT_EQ(Empty.AsString(), u"");
  EXPECT_THROW(Null.AsInteger(), EVariantError);
  EXPECT_THROW(Null.AsString(), EVariantError);
}

TEST(VariantTest, Conversions) {
  struct Case {
    TVariant Value;
    Int64 AsInt;
    double AsDbl;
    Currency AsCurr;
    String AsStr;
  } Cases[] = {
      {TVariant(true), 1, 1, 10000, u"True"},
      {TVariant(SmallInt(-7)), -7, -7, -70000, u"-7"},
      {TVariant(Int64(5000000000)), 5000000000, 5e9, 50000000000000, u"5000000000"},
      {TVariant(2.5), 2, 2.5, 25000, u"2.5"},
      {TVariant(3.5), 4, 3.5, 35000, u"3.5"},
      {TVariant(TVarCurrency{123456}), 12, 12.3456, 123456, u"12.3456"},
      {TVariant(TVarCurrency{-50}), 0, -0.005, -50, u"-0.005"},
      {TVariant(u" 42 "), 42, 42, 420000, u" 42 "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(HostToUtf8(C.AsStr));
    EXPECT_EQ(C.Value.AsInt64(), C.AsInt);
    EXPECT_EQ(C.Value.AsDouble(), C.AsDbl);
    EXPECT_EQ(C.Value.AsCurrency(), C.AsCurr);
    EXPECT_EQ(C.Value.AsString(), C.AsStr);
  }
  EXPECT_EQ(TVariant(TVarDate{EncodeDate(2024, 3, 5)}).AsString(), u"2024-03-05");
  EXPECT_EQ(TVariant(u"2024-03-05").AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_TRUE(TVariant(u"true").AsBoolean());
  EXPECT_THROW(TVariant(Int64(5000000000)).AsInteger(), EConvertError);
}

TEST(VariantTest, TextThatIsNoNumberRaises) {
  struct Case {
    const char16_t* Text;
  } Cases[] = {{u"abc"}, {u""}, {u"12x"}, {u"1.5.2"}};
  for (const Case& C : Cases) {
    EXPECT_THROW(TVariant(C.Text).AsInteger(), EConvertError) << HostToUtf8(C.Text);
    if (String(C.Text) != u"") {
      EXPECT_THROW(TVariant(C.Text).AsDouble(), EConvertError);
    }
  }
  try {
    TVariant(u"abc").AsInteger();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'abc' is not a valid integer value");
  }
  EXPECT_THROW(TVariant(u"yes").AsBoolean(), EConvertError);
  EXPECT_THROW(TVariant(u"2024/13/40").AsDateTime(), EConvertError);
}

}  // namespace
}  // namespace vdb::platform
