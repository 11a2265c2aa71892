#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"

using namespace vdb::core;

namespace {

// Every field of the definition, stored or not, set to a distinct value.
TVDBFieldDefinition FullDefinition() {
  TVDBFieldDefinition d;
  d.FieldNum = 0x0102;
  d.FieldName = "Amount";
  d.Description = "Invoice amount";
  d.DataType = dtBCD;
  d.SubType = 0x21;
  d.Length = 0x0304;
  d.Decimals = 2;
  d.DataSize = 34;
  d.DataDecimals = 2;
  d.Offset = 0x0506;
  d.Required = true;
  d.CharCase = ccUpperCase;
  d.Minimum = "-100.5";
  d.Maximum = "100.5";
  d.Default = "0";
  d.Compression = 7;
  d.ExpressionField = true;
  d.ExpressionTokens = reinterpret_cast<vdb::expressions::TVDBExprToken*>(&d);
  d.Hidden = true;
  d.FieldOrigin = "Invoices.Amount";
  d.OriginFieldNum = 9;
  d.FieldPos = 3;
  d.FieldDatabaseOrigin = "Sales";
  return d;
}

void ExpectStoredFieldsEqual(const TVDBFieldDefinition& A, const TVDBFieldDefinition& B) {
  EXPECT_EQ(A.FieldNum, B.FieldNum);
  EXPECT_EQ(A.FieldName, B.FieldName);
  EXPECT_EQ(A.Description, B.Description);
  EXPECT_EQ(A.DataType, B.DataType);
  EXPECT_EQ(A.SubType, B.SubType);
  EXPECT_EQ(A.Length, B.Length);
  EXPECT_EQ(A.Decimals, B.Decimals);
  EXPECT_EQ(A.DataSize, B.DataSize);
  EXPECT_EQ(A.DataDecimals, B.DataDecimals);
  EXPECT_EQ(A.Offset, B.Offset);
  EXPECT_EQ(A.Required, B.Required);
  EXPECT_EQ(A.CharCase, B.CharCase);
  EXPECT_EQ(A.Minimum, B.Minimum);
  EXPECT_EQ(A.Maximum, B.Maximum);
  EXPECT_EQ(A.Default, B.Default);
  EXPECT_EQ(A.Compression, B.Compression);
  EXPECT_EQ(A.Hidden, B.Hidden);
}

void ExpectNotStoredFieldsClear(const TVDBFieldDefinition& D) {
  EXPECT_FALSE(D.ExpressionField);
  EXPECT_EQ(D.ExpressionTokens, nullptr);
  EXPECT_EQ(D.FieldOrigin, "");
  EXPECT_EQ(D.OriginFieldNum, 0);
  EXPECT_EQ(D.FieldPos, 0);
  EXPECT_EQ(D.FieldDatabaseOrigin, "");
}

AnsiString ShortStringAt(const std::vector<Byte>& B, std::size_t Offset) {
  return AnsiString(reinterpret_cast<const char*>(B.data() + Offset + 1), B[Offset]);
}

}  // namespace

// The stored form byte by byte: every stored field at its offset,
// little-endian, texts as short strings padded with zeros, and every byte of
// the fields that are not stored zero.
TEST(FieldDefinition, StoredLayout) {
  std::vector<Byte> b(FieldDefinitionSize, 0xCC);
  WriteFieldDefinition(FullDefinition(), TVDBByteSpan(b));

  EXPECT_EQ(b[0], 0x02);
  EXPECT_EQ(b[1], 0x01);
  EXPECT_EQ(ShortStringAt(b, 2), "Amount");
  EXPECT_EQ(ShortStringAt(b, 63), "Invoice amount");
  EXPECT_EQ(b[164], dtBCD);
  EXPECT_EQ(b[165], 0x21);
  EXPECT_EQ(b[166], 0x04);
  EXPECT_EQ(b[167], 0x03);
  EXPECT_EQ(b[168], 2);
  EXPECT_EQ(b[169], 34);
  EXPECT_EQ(b[170], 0);
  EXPECT_EQ(b[171], 2);
  EXPECT_EQ(b[172], 0x06);
  EXPECT_EQ(b[173], 0x05);
  EXPECT_EQ(b[174], 1);
  EXPECT_EQ(b[175], ccUpperCase);
  EXPECT_EQ(ShortStringAt(b, 176), "-100.5");
  EXPECT_EQ(ShortStringAt(b, 277), "100.5");
  EXPECT_EQ(ShortStringAt(b, 378), "0");
  EXPECT_EQ(b[479], 7);
  EXPECT_EQ(b[485], 1);

  // Zeros everywhere else: the tails of the short strings, the fields that are
  // not stored (480-484, 486-767).
  std::vector<bool> meaningful(FieldDefinitionSize, false);
  auto mark = [&](std::size_t From, std::size_t Count) {
    for (std::size_t i = From; i < From + Count; ++i) meaningful[i] = true;
  };
  mark(0, 2);
  mark(2, 1 + 6);
  mark(63, 1 + 14);
  mark(164, 12);
  mark(176, 1 + 6);
  mark(277, 1 + 5);
  mark(378, 1 + 1);
  mark(479, 1);
  mark(485, 1);
  for (std::size_t i = 0; i < FieldDefinitionSize; ++i) {
    if (!meaningful[i]) {
      EXPECT_EQ(b[i], 0) << "byte " << i;
    }
  }
}

// Reading gives back every stored field and clears the ones not stored; the
// definition may come from anywhere inside a larger block.
TEST(FieldDefinition, RoundTripResetsFieldsNotStored) {
  std::vector<Byte> block(3 * FieldDefinitionSize, 0);
  const TVDBFieldDefinition original = FullDefinition();
  WriteFieldDefinition(original, TVDBByteSpan(block).subspan(FieldDefinitionSize));

  TVDBFieldDefinition back = FullDefinition();  // not-stored fields set beforehand
  ReadFieldDefinition(TVDBConstByteSpan(block).subspan(FieldDefinitionSize), back);
  ExpectStoredFieldsEqual(original, back);
  ExpectNotStoredFieldsClear(back);
  // The neighbouring definitions' bytes stay zero.
  for (std::size_t i = 0; i < FieldDefinitionSize; ++i) {
    EXPECT_EQ(block[i], 0);
    EXPECT_EQ(block[2 * FieldDefinitionSize + i], 0);
  }
}

// Texts longer than their capacities are cut on writing: 60 characters of
// the name, 100 of the others.
TEST(FieldDefinition, LongTextsAreCutWhenWritten) {
  TVDBFieldDefinition d;
  d.FieldName = std::string(75, 'N');
  d.Description = std::string(150, 'D');
  d.Minimum = std::string(101, '1');
  d.Maximum = std::string(255, '9');
  d.Default = std::string(300, 'x');
  std::vector<Byte> b(FieldDefinitionSize);
  WriteFieldDefinition(d, TVDBByteSpan(b));
  EXPECT_EQ(b[2], 60);
  EXPECT_EQ(b[63], 100);
  EXPECT_EQ(b[176], 100);
  EXPECT_EQ(b[277], 100);
  EXPECT_EQ(b[378], 100);
  EXPECT_EQ(b[164], 0);  // the name stopped before the data type

  TVDBFieldDefinition back;
  ReadFieldDefinition(TVDBConstByteSpan(b), back);
  EXPECT_EQ(back.FieldName, std::string(60, 'N'));
  EXPECT_EQ(back.Description, std::string(100, 'D'));
  EXPECT_EQ(back.Minimum, std::string(100, '1'));
  EXPECT_EQ(back.Maximum, std::string(100, '9'));
  EXPECT_EQ(back.Default, std::string(100, 'x'));
}

// Length bytes on disk that claim more than the capacity are cut on reading
// (the name to 60 characters, the texts to 100), never read into the next
// field or past the definition.
TEST(FieldDefinition, CorruptLengthBytesAreCutWhenRead) {
  auto block = std::make_unique<Byte[]>(FieldDefinitionSize);  // exact size for the sanitizer
  std::memset(block.get(), 'z', FieldDefinitionSize);
  for (std::size_t off : {2u, 63u, 176u, 277u, 378u}) block[off] = 255;
  block[591] = 255;  // a field not stored: ignored
  TVDBFieldDefinition d;
  ReadFieldDefinition(TVDBConstByteSpan(block.get(), FieldDefinitionSize), d);
  EXPECT_EQ(d.FieldName, std::string(60, 'z'));
  EXPECT_EQ(d.Description, std::string(100, 'z'));
  EXPECT_EQ(d.Minimum, std::string(100, 'z'));
  EXPECT_EQ(d.Maximum, std::string(100, 'z'));
  EXPECT_EQ(d.Default, std::string(100, 'z'));
  EXPECT_TRUE(d.Required);  // 'z' is nonzero
  ExpectNotStoredFieldsClear(d);
}

// A buffer shorter than a definition is refused before anything happens.
TEST(FieldDefinition, ShortBufferIsRefused) {
  std::vector<Byte> b(FieldDefinitionSize - 1, 0x11);
  const TVDBFieldDefinition original = FullDefinition();
  EXPECT_THROW(WriteFieldDefinition(original, TVDBByteSpan(b)), std::out_of_range);
  for (Byte x : b) ASSERT_EQ(x, 0x11);

  TVDBFieldDefinition d = original;
  EXPECT_THROW(ReadFieldDefinition(TVDBConstByteSpan(b), d), std::out_of_range);
  ExpectStoredFieldsEqual(original, d);
  EXPECT_EQ(d.FieldOrigin, original.FieldOrigin);
}

// Any 768 bytes read and written again give the canonical form (stored
// fields only, text tails and the rest zero), and that form reads back to the
// same definition.
TEST(FieldDefinition, RandomBytesReachAFixedPoint) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    auto raw = std::make_unique<Byte[]>(FieldDefinitionSize);
    for (std::size_t i = 0; i < FieldDefinitionSize; ++i) raw[i] = static_cast<Byte>(byte(rng));
    TVDBFieldDefinition first;
    ReadFieldDefinition(TVDBConstByteSpan(raw.get(), FieldDefinitionSize), first);

    std::vector<Byte> canonical(FieldDefinitionSize, 0xCC);
    WriteFieldDefinition(first, TVDBByteSpan(canonical));
    TVDBFieldDefinition second;
    ReadFieldDefinition(TVDBConstByteSpan(canonical), second);
    ExpectStoredFieldsEqual(first, second);

    std::vector<Byte> again(FieldDefinitionSize, 0x33);
    WriteFieldDefinition(second, TVDBByteSpan(again));
    ASSERT_EQ(canonical, again) << "round " << round;
    for (std::size_t i = 486; i < FieldDefinitionSize; ++i) ASSERT_EQ(canonical[i], 0);
  }
}
