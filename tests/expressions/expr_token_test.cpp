#include "engine/expressions/vdb_expr_token.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/expressions/vdb_param_record.h"

namespace vdb::expressions {
namespace {

using namespace core;

TEST(ExprTokenTest, NewTokenReportsFullBufferWithoutTakingIt) {
  TVDBExprToken t;
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  EXPECT_EQ(t.DataSize(), 0);
  EXPECT_EQ(t.FOptimizeNumber, -1);
  EXPECT_EQ(t.ArgumentCount(), 0);
  EXPECT_FALSE(t.ArgumentExpTokens().OwnsObjects());
  EXPECT_FALSE(t.ValueBufferAllocated());
  const auto* bytes = static_cast<const unsigned char*>(t.Value());
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(bytes[i], 0);
}

TEST(ExprTokenTest, BufferRule) {
  // Sizes in order, with the buffer size each leaves.
  const struct {
    Integer Size;
    Integer Buffer;
  } steps[] = {{2000, 2000}, {100, 1024}, {2000, 2000}, {1500, 2000}, {1024, 1024},
               {1, 1024},    {0, 0},      {5, 1024},    {-3, 0},      {3000, 3000}};
  for (bool touch : {false, true}) {
    TVDBExprToken t;
    for (const auto& s : steps) {
      t.SetDataSize(s.Size);
      if (touch && t.Value() != nullptr) static_cast<char*>(t.Value())[0] = 'x';
      EXPECT_EQ(t.ValueBufferSize(), s.Buffer) << s.Size << (touch ? " touched" : "");
      EXPECT_EQ(t.DataSize(), s.Size);
      EXPECT_EQ(t.Value() == nullptr, s.Buffer == 0);
    }
  }
}

TEST(ExprTokenTest, GrowingZeroFillsAndKeepsContents) {
  TVDBExprToken t;
  t.SetStringValue("abc");
  std::memset(t.ValueAsChars() + 1000, 'z', 24);
  t.SetDataSize(4096);
  const char* p = t.ValueAsChars();
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(p[1023], 'z');
  for (int i = 1024; i < 4096; ++i) ASSERT_EQ(p[i], 0);
}

TEST(ExprTokenTest, CopyAttributesMakesTypedNull) {
  TVDBExprToken source;
  source.FDataType = dtInteger;
  source.SetDataSize(4);
  source.SetValueAs<Integer>(77);
  source.FDataDecimals = 2;
  TVDBExprToken t;
  t.SetStringValue("leftover");
  t.CopyAttributes(source);
  EXPECT_TRUE(t.FIsNull);
  EXPECT_EQ(t.FDataType, dtInteger);
  EXPECT_EQ(t.DataSize(), 0);
  EXPECT_EQ(t.FDataDecimals, 2);

  TVDBExprToken text;
  text.SetStringValue("hello");
  TVDBExprToken u;
  u.SetValueAs<Integer>(-1);
  u.CopyAttributes(text);
  EXPECT_TRUE(u.FIsNull);
  EXPECT_EQ(u.FDataType, dtString);
  EXPECT_EQ(u.DataSize(), 1);
  EXPECT_EQ(u.ValueAs<Integer>(), 0);
}

TEST(ExprTokenTest, CopyTakesEverythingButPositionAndFilterData) {
  TVDBExprToken left, right, arg, src;
  src.FTokenLiteral = "x";
  src.FTokenType = etBINARY;
  src.FTokenOperator = eoADD;
  src.FOptimizeNumber = 4;
  src.FOptimizeCost = 99;
  src.FLine = 3;
  src.FColumn = 7;
  src.FFieldName = "F";
  src.FLeftExpToken = &left;
  src.FRightExpToken = &right;
  src.FParamExpToken = &arg;
  src.AddArgumentExpToken(&arg);
  src.SetDataSize(3000);
  src.ValueAsChars()[2999] = 'q';
  src.CheckBitmap();
  TVDBExprToken t;
  t.Copy(src);
  EXPECT_EQ(t.FTokenLiteral, "x");
  EXPECT_EQ(t.FTokenOperator, eoADD);
  EXPECT_EQ(t.FOptimizeCost, 99);
  EXPECT_EQ(t.FOptimizeNumber, -1);
  EXPECT_EQ(t.FLine, 0);
  EXPECT_EQ(t.FColumn, 0);
  EXPECT_EQ(t.FParamExpToken, nullptr);
  EXPECT_EQ(t.Bitmap(), nullptr);
  EXPECT_EQ(t.FLeftExpToken, &left);
  EXPECT_EQ(t.GetArgumentExpToken(0), &arg);
  EXPECT_EQ(t.ValueBufferSize(), 3000);
  EXPECT_EQ(t.ValueAsChars()[2999], 'q');
  EXPECT_TRUE(src.CheckBitmap() == false);
}

TEST(ExprTokenTest, CompareConstantsByValueBytes) {
  auto nullInt = [] {
    auto t = std::make_unique<TVDBExprToken>();
    t->FTokenType = etCONST;
    t->FDataType = dtInteger;
    t->SetDataSize(4);
    t->FIsNull = true;
    return t;
  };
  auto a = nullInt();
  auto b = nullInt();
  EXPECT_TRUE(a->Compare(*b));
  b->SetValueAs<Integer>(5);
  EXPECT_FALSE(a->Compare(*b));
  a->SetValueAs<Integer>(5);
  a->FIsNull = false;
  EXPECT_FALSE(a->Compare(*b));

  TVDBExprToken f1, f2;
  f1.FTokenType = f2.FTokenType = etFIELD;
  f1.FFieldName = "Amount";
  f2.FFieldName = "AMOUNT";
  f1.SetValueAs<Integer>(1);  // values of columns are not compared
  EXPECT_TRUE(f1.Compare(f2));
  f2.FSourceAlias = "t";
  EXPECT_FALSE(f1.Compare(f2));
}

TEST(ExprTokenTest, CompareValueByType) {
  TVDBExprToken t;
  auto check = [&](Byte Type, auto Own, auto Other, bool Equal) {
    t.FDataType = Type;
    t.SetDataSize(sizeof(Own));
    t.SetValueAs(Own);
    EXPECT_EQ(t.CompareValue(&Other, sizeof(Other)), Equal) << int(Type);
  };
  check(dtInteger, Integer{7}, Integer{7}, true);
  check(dtDate, Integer{7}, Integer{8}, false);
  check(dtBoolean, Word{1}, Word{5}, true);
  check(dtBoolean, Word{0}, Word{5}, false);
  check(dtSmallInt, SmallInt{-2}, SmallInt{-2}, true);
  check(dtFloat, 1.5, 1.5, true);
  check(dtTimeStamp, 1.5, 2.5, false);
  check(dtLargeInt, Int64{1} << 40, Int64{1} << 40, true);
  check(dtTime, Integer{7}, Integer{7}, false);

  t.SetStringValue("abc");
  EXPECT_TRUE(t.CompareValue("abc", 4));
  EXPECT_FALSE(t.CompareValue("abc", 3));
  EXPECT_FALSE(t.CompareValue("abd", 4));

  unsigned char a[BcdFieldSize], b[BcdFieldSize];
  CurrToBcdField(12300, a, 2);
  CurrToBcdField(12300, b, 4);
  t.FDataType = dtBCD;
  t.SetDataSize(BcdFieldSize);
  std::memcpy(t.Value(), a, BcdFieldSize);
  EXPECT_TRUE(t.CompareValue(b, BcdFieldSize));
  std::memset(b, 0xFF, sizeof b);  // not a decimal value
  EXPECT_FALSE(t.CompareValue(b, BcdFieldSize));
}

TEST(ExprTokenTest, LongStringParameterTravelsAsMemo) {
  TVDBExprToken t;
  t.FIsParameter = true;
  t.SetStringValue(std::string(600, 'a'));
  EXPECT_EQ(t.GetParamDataType(), dtBlob);
  EXPECT_EQ(t.GetParamSubType(), sdtMemo);
  EXPECT_EQ(t.GetParamDataSize(), ParamBlobValueSize);
  unsigned char slot[ParamBlobValueSize + 1];
  t.GetParamData(slot + 1);  // the slot has no alignment
  Integer length = 0;
  void* data = nullptr;
  ReadParamBlobValue(slot + 1, length, data);
  EXPECT_EQ(length, 601);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(data), 600), std::string(600, 'a'));
  std::free(data);

  t.FIsNull = true;
  t.GetParamData(slot);
  ReadParamBlobValue(slot, length, data);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);
}

TEST(ExprTokenTest, ParameterDescriptions) {
  TVDBExprToken memo;
  memo.FDataType = dtBlob;
  memo.FSubType = sdtMemo;
  memo.SetDataSize(6);
  std::memcpy(memo.Value(), "hello", 6);
  unsigned char slot[ParamBlobValueSize];
  memo.GetParamData(slot);
  Integer length = 0;
  void* data = nullptr;
  ReadParamBlobValue(slot, length, data);
  EXPECT_EQ(length, 5);  // a memo's terminator stays behind
  std::free(data);

  TVDBExprToken shortText;
  shortText.SetStringValue(std::string(512, 'b'));
  EXPECT_EQ(shortText.GetParamDataType(), dtString);
  EXPECT_EQ(shortText.GetParamDataSize(), 513);

  TVDBExprToken number;
  number.FDataType = dtInteger;
  number.SetDataSize(4);
  number.SetValueAs<Integer>(-9);
  Integer out = 0;
  number.GetParamData(&out);
  EXPECT_EQ(out, -9);
}

TEST(ExprTokenTest, ArgumentsGrowWithNilEntries) {
  TVDBExprToken t, a;
  EXPECT_EQ(t.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(-1), nullptr);
  t.SetArgumentExpToken(2, &a);
  EXPECT_EQ(t.ArgumentCount(), 3);
  EXPECT_EQ(t.GetArgumentExpToken(1), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(2), &a);
  EXPECT_EQ(t.GetArgumentExpToken(3), nullptr);
}

TEST(ExprTokenTest, BitmapIsCreatedOnce) {
  TVDBExprToken t;
  EXPECT_TRUE(t.CheckBitmap());
  EXPECT_FALSE(t.CheckBitmap());
  t.FreeBitmap();
  EXPECT_EQ(t.Bitmap(), nullptr);
  EXPECT_TRUE(t.CheckBitmap());
}

}  // namespace
}  // namespace vdb::expressions
