// Field objects over a stand-in record: the native bytes of every field class
// read back through each accessor, the accessors' writes as native bytes,
// and the field list of a dataset.
#include "platform/field.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/convert_error.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/field_classes.h"
#include "support/field_record_holder.h"

namespace vdb::platform {
namespace {

using vdbtest::FieldRecordHolder;
using Bytes = FieldRecordHolder::Bytes;

template <class T>
Bytes Le(T Value) {
  Bytes B(sizeof Value);
  std::memcpy(B.data(), &Value, sizeof Value);
  return B;
}

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

// The engine's 34-byte decimal of 12.3456: precision 32, 4 places, then 32
// digits two to a byte (bytes 2 to 17), the last six 123456; bytes 18 to 33
// stay zero.
Bytes Bcd123456() {
  Bytes B(34, 0);
  B[0] = 32;
  B[1] = 4;
  B[15] = 0x12;
  B[16] = 0x34;
  B[17] = 0x56;
  return B;
}

std::string Utf8(const String& S) { return HostToUtf8(S); }

std::string Num(double V) {
  char Buffer[64];
  const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, V);
  return std::string(Buffer, R.ptr);
}

std::string Stamp(TDateTime V) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", V, TFormatSettings()); }

// The result of an accessor as text, or the kind of error it raised.
std::string Outcome(const std::function<std::string()>& Read) {
  try {
    return Read();
  } catch (const EConvertError&) {
    return "!convert";
  } catch (const EDatabaseError&) {
    return "!database";
  }
}

struct Reading {
  std::string String, Integer, LargeInt, Float, Currency, Boolean, DateTime;
};

Reading ReadAll(TField& F) {
  return {Outcome([&] { return Utf8(F.AsString()); }),
          Outcome([&] { return std::to_string(F.AsInteger()); }),
          Outcome([&] { return std::to_string(F.AsLargeInt()); }),
          Outcome([&] { return Num(F.AsFloat()); }),
          Outcome([&] { return std::to_string(F.AsCurrency()); }),
          Outcome([&] { return std::string(F.AsBoolean() ? "true" : "false"); }),
          Outcome([&] { return Stamp(F.AsDateTime()); })};
}

struct FieldSetup {
  TFieldType Type;
  Integer Size;
};

// A field of the type's class in a fresh holder.
struct Rig {
  FieldRecordHolder Holder;
  TField* Field;
  explicit Rig(FieldSetup Setup) {
    Holder.SetName(u"tblJobs");
    Field = DefaultFieldClass(Setup.Type)->Create(nullptr);
    Field->SetDataType(Setup.Type);
    Field->SetSize(Setup.Size);
    Field->SetFieldName(u"Value");
    Field->SetFieldNo(1);
    Field->SetDataSet(&Holder);
  }
};

TEST(FieldValueTest, NativeBytesReadBackThroughEveryAccessor) {
  constexpr double Stamp738950At1230 = 738950.0 * 86400000.0 + 45000000.0;
  const std::string Cafe20 = "Caf\xE9 au lait, du th\xE9";  // 20 characters
  struct Case {
    const char* Name;
    FieldSetup Setup;
    Bytes Native;
    Reading Expected;
  };
  const std::string Access = "!database", Convert = "!convert";
  const Case Cases[] = {
      {"date 738,950 is 5 March 2024", {ftDate, 0}, Le<Integer>(738950),
       {"2024-03-05", Access, Access, "45356", "453560000", Access, "2024-03-05 00:00:00.000"}},
      {"45,000,000 ms is 12:30", {ftTime, 0}, Le<Integer>(45000000),
       {"12:30:00", Access, Access, Num(0.5208333333333334), "5208", Access, "1899-12-30 12:30:00.000"}},
      {"timestamp in the engine's form", {ftDateTime, 0}, Le<double>(Stamp738950At1230),
       {"2024-03-05 12:30:00", Access, Access, Num(45356.520833333336), "453565208", Access,
        "2024-03-05 12:30:00.000"}},
      {"damaged date 0", {ftDate, 0}, Le<Integer>(0), {Convert, Access, Access, Convert, Convert, Access, Convert}},
      {"damaged time of a whole day", {ftTime, 0}, Le<Integer>(86400000),
       {Convert, Access, Access, Convert, Convert, Access, Convert}},
      {"damaged timestamp not finite", {ftDateTime, 0}, Le<double>(std::numeric_limits<double>::infinity()),
       {Convert, Access, Access, Convert, Convert, Access, Convert}},
      {"BCD 12.3456", {ftBCD, 4}, Bcd123456(), {"12.3456", "12", "12", "12.3456", "123456", Access, Access}},
      {"damaged BCD digit", {ftBCD, 4}, Bytes{32, 4, 0xA0}, {Convert, Convert, Convert, Convert, Convert, Access, Access}},
      {"16-bit Boolean true", {ftBoolean, 0}, Le<Word>(1), {"True", Access, Access, Access, Access, "true", Access}},
      {"16-bit Boolean, high byte only", {ftBoolean, 0}, Le<Word>(256),
       {"True", Access, Access, Access, Access, "true", Access}},
      {"16-bit Boolean false", {ftBoolean, 0}, Le<Word>(0), {"False", Access, Access, Access, Access, "false", Access}},
      {"20 characters with é", {ftString, 20}, Text(Cafe20),
       {"Café au lait, du thé", Convert, Convert, Convert, Convert, "false", Convert}},
      {"abc is not an integer", {ftString, 10}, Text("abc"), {"abc", Convert, Convert, Convert, Convert, "false", Convert}},
      {"a number as text", {ftString, 10}, Text(" 42"), {" 42", "42", "42", "42", "420000", "false", Convert}},
      {"T as text is true", {ftString, 1}, Text("T"), {"T", Convert, Convert, Convert, Convert, "true", Convert}},
      {"damaged text without its zero", {ftString, 3}, Text("abcd"),
       {"abc", Convert, Convert, Convert, Convert, "false", Convert}},
      {"fixed-length text keeps its blanks", {ftFixedChar, 5}, Text("ab   "),
       {"ab   ", Convert, Convert, Convert, Convert, "false", Convert}},
      {"GUID", {ftGuid, 38}, Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
       {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", Convert, Convert, Convert, Convert, "false", Convert}},
      {"small integer -2", {ftSmallint, 0}, Le<SmallInt>(-2), {"-2", "-2", "-2", "-2", "-20000", Access, Access}},
      {"word 65535", {ftWord, 0}, Le<Word>(65535), {"65535", "65535", "65535", "65535", "655350000", Access, Access}},
      {"integer at its bound", {ftInteger, 0}, Le<Integer>(std::numeric_limits<Integer>::max()),
       {"2147483647", "2147483647", "2147483647", "2147483647", "21474836470000", Access, Access}},
      {"auto-increment 7", {ftAutoInc, 0}, Le<Integer>(7), {"7", "7", "7", "7", "70000", Access, Access}},
      {"large integer beyond 32 bits", {ftLargeint, 0}, Le<Int64>(Int64{1} << 40),
       {"1099511627776", Convert, "1099511627776", "1099511627776", "10995116277760000", Access, Access}},
      {"float 2.5 rounds to even", {ftFloat, 0}, Le<double>(2.5), {"2.5", "2", "2", "2.5", "25000", Access, Access}},
      {"float beyond every integer", {ftFloat, 0}, Le<double>(1e300),
       {"1e+300", Convert, Convert, "1e+300", Convert, Access, Access}},
      {"currency 12.5", {ftCurrency, 0}, Le<double>(12.5), {"12.5", "12", "12", "12.5", "125000", Access, Access}},
      {"bytes", {ftBytes, 4}, Bytes{0x00, 0xE9, 0x41, 0x80},
       {std::string("\0é" "A€", 7), Access, Access, Access, Access, Access, Access}},
      {"variable bytes", {ftVarBytes, 2}, Bytes{0x41, 0x42}, {"AB", Access, Access, Access, Access, Access, Access}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Rig R(C.Setup);
    R.Holder.SetNative(R.Field, C.Native);
    const Reading Got = ReadAll(*R.Field);
    EXPECT_EQ(Got.String, C.Expected.String);
    EXPECT_EQ(Got.Integer, C.Expected.Integer);
    EXPECT_EQ(Got.LargeInt, C.Expected.LargeInt);
    EXPECT_EQ(Got.Float, C.Expected.Float);
    EXPECT_EQ(Got.Currency, C.Expected.Currency);
    EXPECT_EQ(Got.Boolean, C.Expected.Boolean);
    EXPECT_EQ(Got.DateTime, C.Expected.DateTime);
    EXPECT_FALSE(R.Field->IsNull());
    EXPECT_EQ(R.Holder.Writes(), 0);  // reading writes nothing
  }
}

const FieldSetup EveryRecordType[] = {
    {ftString, 20}, {ftFixedChar, 5}, {ftGuid, 38}, {ftSmallint, 0}, {ftInteger, 0}, {ftWord, 0},
    {ftAutoInc, 0}, {ftLargeint, 0}, {ftBoolean, 0}, {ftFloat, 0},   {ftCurrency, 0}, {ftBCD, 4},
    {ftDate, 0},    {ftTime, 0},     {ftDateTime, 0}, {ftBytes, 4},  {ftVarBytes, 4}};

TEST(FieldValueTest, NullReadsAsNothingAndAValueTellsItsDataSize) {
  for (const FieldSetup& S : EveryRecordType) {
    SCOPED_TRACE(S.Type);
    Rig R(S);
    R.Holder.SetNull(R.Field);
    EXPECT_TRUE(R.Field->IsNull());
    EXPECT_TRUE(R.Field->AsVariant().IsNull());
    EXPECT_EQ(R.Field->AsString(), u"");
    // A value cleared and written again round-trips through the variant.
    R.Holder.SetNative(R.Field, Bytes(static_cast<std::size_t>(R.Field->DataSize()), 0));
    if (S.Type == ftDate) R.Holder.SetNative(R.Field, Le<Integer>(1));
    if (S.Type == ftBCD) R.Holder.SetNative(R.Field, Bcd123456());
    if (S.Type == ftDateTime) R.Holder.SetNative(R.Field, Le<double>(86400000.0));
    const TVariant Value = R.Field->AsVariant();
    EXPECT_FALSE(Value.IsNull());
    const Bytes Before = *R.Holder.Native(R.Field);
    R.Field->Clear();
    EXPECT_TRUE(R.Field->IsNull());
    R.Field->SetAsVariant(Value);
    EXPECT_EQ(*R.Holder.Native(R.Field), Before);
  }
}

TEST(FieldValueTest, NativeSizesAreTheEngineStoredSizes) {
  struct Case {
    FieldSetup Setup;
    Integer DataSize;
  };
  const Case Cases[] = {{{ftString, 20}, 21}, {{ftGuid, 38}, 39},  {{ftSmallint, 0}, 2}, {{ftWord, 0}, 2},
                        {{ftInteger, 0}, 4},  {{ftAutoInc, 0}, 4}, {{ftLargeint, 0}, 8}, {{ftBoolean, 0}, 2},
                        {{ftFloat, 0}, 8},    {{ftCurrency, 0}, 8}, {{ftBCD, 2}, 34},    {{ftDate, 0}, 4},
                        {{ftTime, 0}, 4},     {{ftDateTime, 0}, 8}, {{ftBytes, 6}, 6},   {{ftVarBytes, 6}, 6}};
  for (const Case& C : Cases) {
    Rig R(C.Setup);
    EXPECT_EQ(R.Field->DataSize(), C.DataSize) << C.Setup.Type;
  }
}

TEST(FieldValueTest, WritesStoreTheEngineBytesAndAFailedWriteStoresNothing) {
  const Bytes Untouched{0x5A};
  struct Case {
    const char* Name;
    FieldSetup Setup;
    std::function<void(TField&)> Write;
    std::optional<Bytes> Stored;  // nullopt: the write must fail
    const char* Error;            // "!convert" or "!database" for a failing write
  };
  Bytes Cafe(21, 0);
  std::memcpy(Cafe.data(), "Caf\xE9", 4);
  Bytes Cut(5, 0);
  std::memcpy(Cut.data(), "abcd", 4);
  const Case Cases[] = {
      {"date 5 March 2024", {ftDate, 0}, [](TField& F) { F.SetAsDateTime(EncodeDate(2024, 3, 5) + 0.75); },
       Le<Integer>(738950), nullptr},
      {"date from text", {ftDate, 0}, [](TField& F) { F.SetAsString(u"2024-03-05"); }, Le<Integer>(738950), nullptr},
      {"time 12:30 from text", {ftTime, 0}, [](TField& F) { F.SetAsString(u"12:30"); }, Le<Integer>(45000000),
       nullptr},
      {"timestamp", {ftDateTime, 0}, [](TField& F) { F.SetAsDateTime(EncodeDate(2024, 3, 5) + EncodeTime(12, 30, 0, 0)); },
       Le<double>(738950.0 * 86400000.0 + 45000000.0), nullptr},
      {"BCD from an amount", {ftBCD, 4}, [](TField& F) { F.SetAsCurrency(123456); }, Bcd123456(), nullptr},
      {"BCD from text", {ftBCD, 4}, [](TField& F) { F.SetAsString(u"12.3456"); }, Bcd123456(), nullptr},
      {"BCD from a float", {ftBCD, 4}, [](TField& F) { F.SetAsFloat(12.3456); }, Bcd123456(), nullptr},
      {"BCD refuses text", {ftBCD, 4}, [](TField& F) { F.SetAsString(u"12,5"); }, std::nullopt, "!convert"},
      {"Boolean true is 1", {ftBoolean, 0}, [](TField& F) { F.SetAsBoolean(true); }, Le<Word>(1), nullptr},
      {"Boolean from f", {ftBoolean, 0}, [](TField& F) { F.SetAsString(u"f"); }, Le<Word>(0), nullptr},
      {"Boolean refuses maybe", {ftBoolean, 0}, [](TField& F) { F.SetAsString(u"maybe"); }, std::nullopt, "!convert"},
      {"text in Windows-1252", {ftString, 20}, [](TField& F) { F.SetAsString(u"Café"); }, Cafe, nullptr},
      {"text cut to its size", {ftString, 4}, [](TField& F) { F.SetAsString(u"abcdef"); }, Cut, nullptr},
      {"small integer beyond its range", {ftSmallint, 0}, [](TField& F) { F.SetAsInteger(40000); }, std::nullopt,
       "!database"},
      {"word below 0", {ftWord, 0}, [](TField& F) { F.SetAsInteger(-1); }, std::nullopt, "!database"},
      {"word 65535", {ftWord, 0}, [](TField& F) { F.SetAsInteger(65535); }, Le<Word>(65535), nullptr},
      {"integer refuses abc", {ftInteger, 0}, [](TField& F) { F.SetAsString(u"abc"); }, std::nullopt, "!convert"},
      {"integer from 2.5 rounds to even", {ftInteger, 0}, [](TField& F) { F.SetAsFloat(2.5); }, Le<Integer>(2), nullptr},
      {"integer refuses 2^31", {ftInteger, 0}, [](TField& F) { F.SetAsFloat(2147483648.0); }, std::nullopt,
       "!database"},
      {"large integer at its bound", {ftLargeint, 0},
       [](TField& F) { F.SetAsString(u"-9223372036854775808"); }, Le<Int64>(std::numeric_limits<Int64>::min()),
       nullptr},
      {"large integer refuses 2^63", {ftLargeint, 0}, [](TField& F) { F.SetAsFloat(9223372036854775808.0); },
       std::nullopt, "!database"},
      {"float from text", {ftFloat, 0}, [](TField& F) { F.SetAsString(u"1.5"); }, Le<double>(1.5), nullptr},
      {"float refuses NaN", {ftFloat, 0}, [](TField& F) { F.SetAsFloat(std::nan("")); }, std::nullopt, "!convert"},
      {"bytes padded", {ftBytes, 3}, [](TField& F) { F.SetAsString(u"é"); }, Bytes{0xE9, 0, 0}, nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Rig R(C.Setup);
    R.Holder.SetNative(R.Field, Untouched);
    const Bytes Before = *R.Holder.Native(R.Field);
    const std::string Got = Outcome([&] {
      C.Write(*R.Field);
      return std::string("written");
    });
    if (C.Stored) {
      EXPECT_EQ(Got, "written");
      EXPECT_EQ(R.Holder.Native(R.Field), C.Stored);
    } else {
      EXPECT_EQ(Got, C.Error);
      EXPECT_EQ(R.Holder.Native(R.Field), Before);
      EXPECT_EQ(R.Holder.Writes(), 0);
    }
  }
}

TEST(FieldValueTest, AnEmptyTextClearsANumberOrADate) {
  for (const FieldSetup S : {FieldSetup{ftInteger, 0}, {ftFloat, 0}, {ftBCD, 2}, {ftDate, 0}, {ftBoolean, 0}}) {
    Rig R(S);
    R.Holder.SetNative(R.Field, Le<Integer>(1));
    R.Field->SetAsString(u"  ");
    EXPECT_TRUE(R.Field->IsNull()) << S.Type;
  }
}

TEST(FieldValueTest, ValidateSeesTheNewValueAndItsRefusalStoresNothing) {
  Rig R({ftInteger, 0});
  R.Holder.SetNative(R.Field, Le<Integer>(5));
  std::vector<Integer> Seen;
  R.Field->OnValidate = [&](TField* F) {
    Seen.push_back(F->AsInteger());
    if (F->AsInteger() < 0) throw EDatabaseError(u"negative");
  };
  R.Field->SetAsInteger(7);
  EXPECT_THROW(R.Field->SetAsInteger(-3), EDatabaseError);
  EXPECT_EQ(Seen, (std::vector<Integer>{7, -3}));
  EXPECT_EQ(R.Field->AsInteger(), 7);  // the refused value left nothing behind, the field reads the record again
  R.Field->OnValidate = [&](TField* F) { EXPECT_TRUE(F->IsNull()); };
  R.Field->Clear();
  EXPECT_TRUE(R.Field->IsNull());
}

TEST(FieldValueTest, AssignCopiesTheValueOrNull) {
  Rig From({ftString, 10});
  Rig To({ftInteger, 0});
  From.Holder.SetNative(From.Field, Text("12"));
  To.Field->Assign(From.Field);
  EXPECT_EQ(To.Holder.Native(To.Field), Le<Integer>(12));
  From.Holder.SetNull(From.Field);
  To.Field->Assign(From.Field);
  EXPECT_TRUE(To.Field->IsNull());
}

TEST(FieldValueTest, TheDataSetsOwnConversionServesTheNonNativeForms) {
  // A dataset that converts decimals itself (as the engine's datasets do on
  // the way in) sees every BCD and date read and write of its fields.
  class OwnConversion : public FieldRecordHolder {
  public:
    std::vector<std::string> Calls;
    void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override {
      Calls.push_back(Utf8(Field->FieldName()) + (ToNative ? " to native" : " from native"));
      if (Field->DataType() == ftBCD && ToNative) {
        Currency Value;
        std::memcpy(&Value, Source, sizeof Value);
        CurrToBcdField(Value * 2, Dest, Field->Size());
        return;
      }
      FieldRecordHolder::DataConvert(Field, Source, Dest, ToNative);
    }
  } Holder;
  TBCDField Amount(nullptr);
  Amount.SetFieldName(u"Amount");
  Amount.SetDataSet(&Holder);
  TDateField Day(nullptr);
  Day.SetFieldName(u"Day");
  Day.SetDataSet(&Holder);
  Amount.SetAsCurrency(61728);
  EXPECT_EQ(Holder.Native(&Amount), Bcd123456());
  EXPECT_EQ(Amount.AsCurrency(), 123456);
  Holder.SetNative(&Day, Le<Integer>(738950));
  EXPECT_EQ(Day.AsString(), u"2024-03-05");
  EXPECT_EQ(Holder.Calls, (std::vector<std::string>{"Amount to native", "Amount from native", "Day from native"}));
}

TEST(FieldValueTest, AFieldWithoutADataSetRefusesToRead) {
  TIntegerField Field(nullptr);
  Field.SetFieldName(u"JobID");
  try {
    (void)Field.AsInteger();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Field 'JobID' has no dataset");
  }
}

TEST(BlobFieldTest, ReadsThroughTheBlobDataAndWritesThroughAStream) {
  for (const TFieldType Type : {ftBlob, ftMemo, ftGraphic}) {
    Rig R({Type, 0});
    EXPECT_TRUE(R.Field->IsBlob());
    EXPECT_TRUE(R.Field->IsNull());
    R.Holder.SetBlob(1, Text("Caf\xE9"));
    EXPECT_EQ(R.Field->AsString(), u"Café");
    EXPECT_FALSE(R.Field->IsNull());
    R.Field->SetAsString(u"thé");
    EXPECT_EQ(R.Holder.Blob(1), Text("th\xE9"));
    auto& Blob = static_cast<TBlobField&>(*R.Field);
    TMemoryStream Out;
    Blob.SaveToStream(Out);
    EXPECT_EQ(Out.Size(), 3);
    TMemoryStream In;
    In.WriteBuffer("\x01\x00\x02", 3);
    Blob.LoadFromStream(In);
    EXPECT_EQ(R.Holder.Blob(1), (Bytes{1, 0, 2}));
    R.Field->Clear();
    EXPECT_TRUE(R.Field->IsNull());
  }
}

TEST(BlobFieldTest, ALongerBufferFromTheDataSetYieldsOnlyTheBytesCopied) {
  // A dataset may hand back a buffer longer than the BLOB; the count decides.
  class LongBuffer : public FieldRecordHolder {
  public:
    Integer GetBlobFieldData(Integer, TBlobByteData& Buffer) override {
      Buffer.assign(100, 0x7F);
      Buffer[0] = 'o';
      Buffer[1] = 'k';
      return 2;
    }
  } Holder;
  TBlobField Field(nullptr);
  Field.SetFieldName(u"Notes");
  Field.SetDataSet(&Holder);
  EXPECT_EQ(Field.AsString(), u"ok");
}

// --- The field list ------------------------------------------------------------------

TEST(FieldListTest, FieldByNameFindsAmongManyWithoutRegardToCase) {
  FieldRecordHolder Holder;
  Holder.SetName(u"tblJobs");
  for (int I = 0; I < 200; ++I) {
    auto* F = new TIntegerField(&Holder);
    F->SetFieldName(I == 137 ? String(u"JobID") : u"F" + AnsiToHost(std::to_string(I)));
    F->SetDataSet(&Holder);
  }
  ASSERT_EQ(Holder.Fields().Count(), 200);
  EXPECT_EQ(Holder.Fields().FieldByName(u"jobid"), Holder.Fields()[137]);
  EXPECT_EQ(Holder.Fields().FindField(u"x"), nullptr);
  try {
    Holder.Fields().FieldByName(u"x");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"tblJobs: Field 'x' not found");
  }
}

TEST(FieldListTest, TheLookupFollowsRenamesAndFreedFields) {
  FieldRecordHolder Holder;
  auto* A = new TIntegerField(&Holder);
  A->SetFieldName(u"A");
  A->SetDataSet(&Holder);
  auto* B = new TIntegerField(&Holder);
  B->SetFieldName(u"B");
  B->SetDataSet(&Holder);
  EXPECT_EQ(Holder.Fields().FindField(u"a"), A);  // the hash is built
  A->SetFieldName(u"Renamed");
  EXPECT_EQ(Holder.Fields().FindField(u"A"), nullptr);
  EXPECT_EQ(Holder.Fields().FindField(u"RENAMED"), A);
  EXPECT_THROW(B->SetFieldName(u"renamed"), EDatabaseError);
  EXPECT_EQ(B->FieldName(), u"B");
  delete A;
  EXPECT_EQ(Holder.Fields().FindField(u"Renamed"), nullptr);
  EXPECT_EQ(Holder.Fields().Count(), 1);
}

TEST(FieldListTest, JoiningIsRefusedForAnOpenDataSetOrATakenName) {
  FieldRecordHolder Holder;
  Holder.SetName(u"tblJobs");
  auto* A = new TIntegerField(&Holder);
  A->SetFieldName(u"JobID");
  A->SetDataSet(&Holder);
  auto* Twin = new TIntegerField(&Holder);
  Twin->SetFieldName(u"JOBID");
  try {
    Twin->SetDataSet(&Holder);
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"tblJobs: Duplicate field name 'JOBID'");
  }
  EXPECT_EQ(Twin->DataSet(), nullptr);
  auto* Unnamed = new TIntegerField(&Holder);
  EXPECT_THROW(Unnamed->SetDataSet(&Holder), EDatabaseError);
  Holder.Active = true;
  Twin->SetFieldName(u"Other");
  EXPECT_THROW(Twin->SetDataSet(&Holder), EDatabaseError);
  EXPECT_THROW(A->SetDataSet(nullptr), EDatabaseError);
  EXPECT_EQ(Holder.Fields().Count(), 1);
}

TEST(FieldListTest, MovingAFieldLeavesItsFormerDataSet) {
  FieldRecordHolder First, Second;
  auto* F = new TIntegerField(&First);
  F->SetFieldName(u"JobID");
  F->SetDataSet(&First);
  F->SetDataSet(&Second);
  EXPECT_EQ(First.Fields().Count(), 0);
  EXPECT_EQ(Second.Fields().FieldByName(u"JobID"), F);
}

TEST(FieldListTest, ClearingTheListFreesPersistentFieldsFromTheirOwner) {
  TComponent Module(nullptr);
  FieldRecordHolder Holder;
  for (const char16_t* Name : {u"A", u"B", u"C"}) {
    auto* F = new TStringField(&Module);
    F->SetFieldName(Name);
    F->SetDataSet(&Holder);
  }
  auto* Own = new TStringField(nullptr);  // a field without an owner: the list frees it
  Own->SetFieldName(u"D");
  Own->SetDataSet(&Holder);
  int Changes = 0;
  Holder.Fields().OnChange = [&](TObject*) { ++Changes; };
  EXPECT_EQ(Module.ComponentCount(), 3);
  Holder.Fields().Clear();
  EXPECT_EQ(Module.ComponentCount(), 0);
  EXPECT_EQ(Holder.Fields().Count(), 0);
  EXPECT_EQ(Changes, 1);
}

TEST(FieldListTest, FieldValuesReadAndWriteByName) {
  FieldRecordHolder Holder;
  auto* F = new TIntegerField(&Holder);
  F->SetFieldName(u"Qty");
  F->SetDataSet(&Holder);
  Holder.Fields().SetFieldValues(u"qty", TVariant(Integer{12}));
  EXPECT_EQ(Holder.Fields().FieldValues(u"QTY").AsInteger(), 12);
  Holder.Fields().SetFieldValues(u"qty", TVariant::Null());
  EXPECT_TRUE(Holder.Fields().FieldValues(u"Qty").IsNull());
  EXPECT_THROW(Holder.Fields().FieldValues(u"Price"), EDatabaseError);
  EXPECT_EQ(Holder.Fields().FieldByNumber(0), F);
  EXPECT_EQ(Holder.Fields().FieldByNumber(3), nullptr);
}

TEST(FieldPropertiesTest, SizesOutsideTheClassRangeAreRefused) {
  struct Case {
    TFieldType Type;
    Integer Size;
    bool Accepted;
  };
  const Case Cases[] = {{ftString, 0, true},  {ftString, 8192, true}, {ftString, 8193, false}, {ftString, -1, false},
                        {ftInteger, 0, true}, {ftInteger, 4, false},  {ftBCD, 32, true},       {ftBCD, 33, false},
                        {ftBytes, 65535, true}, {ftBlob, 1000, true}, {ftDate, 1, false}};
  for (const Case& C : Cases) {
    std::unique_ptr<TField> F(DefaultFieldClass(C.Type)->Create(nullptr));
    const Integer Before = F->Size();
    if (C.Accepted) {
      F->SetSize(C.Size);
      EXPECT_EQ(F->Size(), C.Size);
    } else {
      EXPECT_THROW(F->SetSize(C.Size), EDatabaseError) << C.Type << " " << C.Size;
      EXPECT_EQ(F->Size(), Before);
    }
  }
}

TEST(FieldPropertiesTest, DisplayNameIsTheLabelOrTheName) {
  TStringField F(nullptr);
  F.SetFieldName(u"JobNo");
  EXPECT_EQ(F.DisplayName(), u"JobNo");
  F.SetDisplayLabel(u"Job number");
  EXPECT_EQ(F.DisplayName(), u"Job number");
  EXPECT_EQ(F.DisplayLabel(), u"Job number");
  F.SetFixedChar(true);
  EXPECT_EQ(F.DataType(), ftFixedChar);
  F.SetFixedChar(false);
  EXPECT_EQ(F.DataType(), ftString);
}

}  // namespace
}  // namespace vdb::platform
