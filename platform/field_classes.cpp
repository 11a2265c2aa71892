#include "platform/field_classes.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/convert_error.h"
#include "platform/currency.h"
#include "platform/date_time.h"

namespace vdb::platform {

namespace {

template <class T>
T Load(const void* Buffer) {
  T Value;
  std::memcpy(&Value, Buffer, sizeof Value);
  return Value;
}

String Number(Int64 Value) { return AnsiToHost(std::to_string(Value)); }

AnsiString Trim(const AnsiString& Text) {
  const std::size_t First = Text.find_first_not_of(" \t\r\n");
  if (First == AnsiString::npos) return {};
  return Text.substr(First, Text.find_last_not_of(" \t\r\n") - First + 1);
}

[[noreturn]] void NotValid(const String& Text, const char16_t* What) {
  throw EConvertError(u"'" + Text + u"' is not a valid " + What);
}

// An amount as text: the whole units, then the separator and the fraction
// without its trailing zeros.
String CurrencyText(Currency Value, const TFormatSettings& Settings) {
  const bool Negative = Value < 0;
  const std::uint64_t Magnitude = Negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  std::string Text = std::to_string(Magnitude / CurrencyScale);
  std::string Fraction = std::to_string(Magnitude % CurrencyScale);
  Fraction.insert(0, 4 - Fraction.size(), '0');
  while (!Fraction.empty() && Fraction.back() == '0') Fraction.pop_back();
  if (!Fraction.empty()) Text += Settings.DecimalSeparator + Fraction;
  return AnsiToHost((Negative ? "-" : "") + Text);
}

// A decimal text (a sign, digits, the settings' separator and digits) as an
// amount, exactly; places beyond four are rounded to nearest, ties to even.
bool ParseCurrency(const String& Text, const TFormatSettings& Settings, Currency& Value) {
  const std::string A = Trim(HostToAnsi(Text));
  std::size_t I = 0;
  bool Negative = false;
  if (I < A.size() && (A[I] == '+' || A[I] == '-')) Negative = A[I++] == '-';
  unsigned __int128 Units = 0;  // ten-thousandths
  int Places = -1;              // digits after the separator; -1 before it
  int Digits = 0, Next = -1;
  bool MoreAfter = false;
  for (; I < A.size(); ++I) {
    const char C = A[I];
    if (C == Settings.DecimalSeparator && Places < 0) {
      Places = 0;
      continue;
    }
    if (C < '0' || C > '9') return false;
    ++Digits;
    if (Places >= 4) {
      if (Next < 0) Next = C - '0';
      else if (C != '0') MoreAfter = true;
      continue;
    }
    Units = Units * 10 + static_cast<unsigned>(C - '0');
    if (Units > (static_cast<unsigned __int128>(1) << 64)) return false;
    if (Places >= 0) ++Places;
  }
  if (Digits == 0) return false;
  for (int P = Places < 0 ? 0 : Places; P < 4; ++P) Units *= 10;
  if (Next > 5 || (Next == 5 && (MoreAfter || (Units & 1) != 0))) ++Units;
  const __int128 Signed = Negative ? -static_cast<__int128>(Units) : static_cast<__int128>(Units);
  if (Signed > std::numeric_limits<Int64>::max() || Signed < std::numeric_limits<Int64>::min()) return false;
  Value = static_cast<Currency>(Signed);
  return true;
}

// A double rounded to an integer in [Min, Max], or false.
bool RoundToRange(double Value, Int64 Min, Int64 Max, Int64& Result) {
  if (!std::isfinite(Value)) return false;
  const double R = std::nearbyint(Value);
  if (!(R >= static_cast<double>(Min) && R < static_cast<double>(Max) + 1.0)) return false;
  Result = static_cast<Int64>(R);
  return true;
}

String DateTimeText(const char* Format, TDateTime Value, const TFormatSettings& Settings) {
  // A date-time at midnight shows its date alone.
  if (std::strcmp(Format, "c") == 0 && Value == std::trunc(Value)) Format = "ddddd";
  return AnsiToHost(FormatDateTime(Format, Value, Settings));
}

template <class T>
TField* Make(TComponent* AOwner) {
  return new T(AOwner);
}

const TFieldClassInfo StringClass{u"TStringField", &Make<TStringField>};
const TFieldClassInfo GuidClass{u"TGuidField", &Make<TGuidField>};
const TFieldClassInfo SmallintClass{u"TSmallintField", &Make<TSmallintField>};
const TFieldClassInfo IntegerClass{u"TIntegerField", &Make<TIntegerField>};
const TFieldClassInfo WordClass{u"TWordField", &Make<TWordField>};
const TFieldClassInfo AutoIncClass{u"TAutoIncField", &Make<TAutoIncField>};
const TFieldClassInfo LargeintClass{u"TLargeintField", &Make<TLargeintField>};
const TFieldClassInfo BooleanClass{u"TBooleanField", &Make<TBooleanField>};
const TFieldClassInfo FloatClass{u"TFloatField", &Make<TFloatField>};
const TFieldClassInfo CurrencyClass{u"TCurrencyField", &Make<TCurrencyField>};
const TFieldClassInfo BCDClass{u"TBCDField", &Make<TBCDField>};
const TFieldClassInfo DateClass{u"TDateField", &Make<TDateField>};
const TFieldClassInfo TimeClass{u"TTimeField", &Make<TTimeField>};
const TFieldClassInfo DateTimeClass{u"TDateTimeField", &Make<TDateTimeField>};
const TFieldClassInfo BytesClass{u"TBytesField", &Make<TBytesField>};
const TFieldClassInfo VarBytesClass{u"TVarBytesField", &Make<TVarBytesField>};
const TFieldClassInfo BlobClass{u"TBlobField", &Make<TBlobField>};
const TFieldClassInfo MemoClass{u"TMemoField", &Make<TMemoField>};
const TFieldClassInfo GraphicClass{u"TGraphicField", &Make<TGraphicField>};

}  // namespace

TFieldClass DefaultFieldClass(TFieldType FieldType) {
  switch (FieldType) {
    case ftString:
    case ftFixedChar: return &StringClass;
    case ftGuid: return &GuidClass;
    case ftSmallint: return &SmallintClass;
    case ftInteger: return &IntegerClass;
    case ftWord: return &WordClass;
    case ftAutoInc: return &AutoIncClass;
    case ftLargeint: return &LargeintClass;
    case ftBoolean: return &BooleanClass;
    case ftFloat: return &FloatClass;
    case ftCurrency: return &CurrencyClass;
    case ftBCD: return &BCDClass;
    case ftDate: return &DateClass;
    case ftTime: return &TimeClass;
    case ftDateTime: return &DateTimeClass;
    case ftBytes: return &BytesClass;
    case ftVarBytes: return &VarBytesClass;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return &BlobClass;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return &MemoClass;
    case ftGraphic: return &GraphicClass;
    default: return nullptr;
  }
}

// --- TStringField --------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  TField::SetDataType(ftString);
  SetSize(20);
}

void TStringField::SetDataType(TFieldType Value) {
  TField::SetDataType(Value);
  FFixedChar = Value == ftFixedChar;
}

void TStringField::SetFixedChar(bool Value) {
  FFixedChar = Value;
  if (DataType() == ftString || DataType() == ftFixedChar) TField::SetDataType(Value ? ftFixedChar : ftString);
}

bool TStringField::ValidSize(Integer Value) const { return Value >= 0 && Value <= 8192; }

std::ptrdiff_t TStringField::ReadText(char* Buffer) {
  const std::size_t Size = static_cast<std::size_t>(DataSize());
  std::memset(Buffer, 0, Size);
  if (!GetData(Buffer)) return -1;
  // A damaged record may hold no terminator: the text ends after Size
  // characters in any case.
  return static_cast<std::ptrdiff_t>(strnlen(Buffer, Size - 1));
}

bool TStringField::GetText(AnsiString& Text) {
  char Local[256];
  std::string Heap;
  char* Buffer = Local;
  if (static_cast<std::size_t>(DataSize()) > sizeof Local) {
    Heap.assign(static_cast<std::size_t>(DataSize()), '\0');
    Buffer = Heap.data();
  }
  const std::ptrdiff_t Length = ReadText(Buffer);
  if (Length < 0) return false;
  Text.assign(Buffer, static_cast<std::size_t>(Length));
  return true;
}

String TStringField::AsString() {
  // A short text goes to the host string straight from the stack.
  char Local[256];
  if (static_cast<std::size_t>(DataSize()) <= sizeof Local) {
    const std::ptrdiff_t Length = ReadText(Local);
    return Length < 0 ? String() : AnsiToHost(std::string_view(Local, static_cast<std::size_t>(Length)));
  }
  AnsiString Text;
  return GetText(Text) ? AnsiToHost(Text) : String();
}

void TStringField::SetAsString(const String& Value) {
  const AnsiString Text = HostToAnsi(Value);
  std::string Buffer(static_cast<std::size_t>(DataSize()), '\0');
  std::memcpy(Buffer.data(), Text.data(), std::min(Text.size(), static_cast<std::size_t>(Size())));
  SetData(Buffer.data());
}

Int64 TStringField::AsLargeInt() {
  AnsiString Text;
  if (!GetText(Text)) return 0;
  return TVariant(AnsiToHost(Text)).AsInt64();
}

Integer TStringField::AsInteger() {
  AnsiString Text;
  if (!GetText(Text)) return 0;
  return TVariant(AnsiToHost(Text)).AsInteger();
}

void TStringField::SetAsInteger(Integer Value) { SetAsString(Number(Value)); }
void TStringField::SetAsLargeInt(Int64 Value) { SetAsString(Number(Value)); }

double TStringField::AsFloat() {
  AnsiString Text;
  if (!GetText(Text)) return 0;
  double Value;
  if (!TryStrToFloat(AnsiToHost(Text), Value, Settings())) NotValid(AnsiToHost(Text), u"floating point value");
  return Value;
}

void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value, Settings())); }

bool TStringField::AsBoolean() {
  AnsiString Text;
  if (!GetText(Text) || Text.empty()) return false;
  const char C = Text[0];
  return C == 'T' || C == 't' || C == 'Y' || C == 'y';
}

void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? u"T" : u"F"); }

TDateTime TStringField::AsDateTime() {
  AnsiString Text;
  if (!GetText(Text)) return 0;
  TDateTime Value;
  if (!TryStrToDateTime(Text, Value, Settings())) NotValid(AnsiToHost(Text), u"date and time");
  return Value;
}

void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeText("c", Value, Settings())); }

TVariant TStringField::AsVariant() {
  AnsiString Text;
  return GetText(Text) ? TVariant(AnsiToHost(Text)) : TVariant::Null();
}

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  SetSize(38);
}

// --- Integer fields --------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner)
    : TIntegerField(AOwner, ftInteger, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()) {}

TIntegerField::TIntegerField(TComponent* AOwner, TFieldType DataType, Int64 Min, Int64 Max)
    : TField(AOwner), FMinRange(Min), FMaxRange(Max) {
  SetDataType(DataType);
}

bool TIntegerField::GetInt64(Int64& Value) {
  Integer Stored = 0;
  if (!GetData(&Stored)) return false;
  Value = Stored;
  return true;
}

void TIntegerField::SetInt64(Int64 Value) {
  if (Value < FMinRange || Value > FMaxRange) RangeError(Number(Value), Number(FMinRange), Number(FMaxRange));
  const Integer Stored = static_cast<Integer>(Value);
  SetData(&Stored);
}

String TIntegerField::AsString() {
  Int64 Value;
  return GetInt64(Value) ? Number(Value) : String();
}

void TIntegerField::SetAsString(const String& Value) {
  if (Trim(HostToAnsi(Value)).empty()) {
    Clear();
    return;
  }
  SetInt64(TVariant(Value).AsInt64());
}

Integer TIntegerField::AsInteger() {
  Int64 Value;
  if (!GetInt64(Value)) return 0;
  return TVariant(Value).AsInteger();
}

void TIntegerField::SetAsInteger(Integer Value) { SetInt64(Value); }

Int64 TIntegerField::AsLargeInt() {
  Int64 Value;
  return GetInt64(Value) ? Value : 0;
}

void TIntegerField::SetAsLargeInt(Int64 Value) { SetInt64(Value); }

double TIntegerField::AsFloat() { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double Value) {
  Int64 Rounded;
  if (!RoundToRange(Value, FMinRange, FMaxRange, Rounded))
    RangeError(FloatToStr(Value, Settings()), Number(FMinRange), Number(FMaxRange));
  SetInt64(Rounded);
}

TVariant TIntegerField::AsVariant() {
  Int64 Value;
  if (!GetInt64(Value)) return TVariant::Null();
  return TVariant(static_cast<Integer>(Value));
}

TSmallintField::TSmallintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftSmallint, std::numeric_limits<SmallInt>::min(), std::numeric_limits<SmallInt>::max()) {}

bool TSmallintField::GetInt64(Int64& Value) {
  SmallInt Stored = 0;
  if (!GetData(&Stored)) return false;
  Value = Stored;
  return true;
}

void TSmallintField::SetInt64(Int64 Value) {
  if (Value < FMinRange || Value > FMaxRange) RangeError(Number(Value), Number(FMinRange), Number(FMaxRange));
  const SmallInt Stored = static_cast<SmallInt>(Value);
  SetData(&Stored);
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, std::numeric_limits<Word>::max()) {}

bool TWordField::GetInt64(Int64& Value) {
  Word Stored = 0;
  if (!GetData(&Stored)) return false;
  Value = Stored;
  return true;
}

void TWordField::SetInt64(Int64 Value) {
  if (Value < FMinRange || Value > FMaxRange) RangeError(Number(Value), Number(FMinRange), Number(FMaxRange));
  const Word Stored = static_cast<Word>(Value);
  SetData(&Stored);
}

TAutoIncField::TAutoIncField(TComponent* AOwner)
    : TIntegerField(AOwner, ftAutoInc, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()) {}

TLargeintField::TLargeintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftLargeint, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max()) {}

bool TLargeintField::GetInt64(Int64& Value) {
  Int64 Stored = 0;
  if (!GetData(&Stored)) return false;
  Value = Stored;
  return true;
}

void TLargeintField::SetInt64(Int64 Value) { SetData(&Value); }

TVariant TLargeintField::AsVariant() {
  Int64 Value;
  return GetInt64(Value) ? TVariant(Value) : TVariant::Null();
}

// --- TBooleanField -----------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

bool TBooleanField::AsBoolean() {
  Word Stored = 0;
  return GetData(&Stored) && Stored != 0;
}

void TBooleanField::SetAsBoolean(bool Value) {
  const Word Stored = Value ? 1 : 0;
  SetData(&Stored);
}

String TBooleanField::AsString() {
  Word Stored = 0;
  if (!GetData(&Stored)) return String();
  return Stored != 0 ? u"True" : u"False";
}

void TBooleanField::SetAsString(const String& Value) {
  const AnsiString Text = Trim(HostToAnsi(Value));
  if (Text.empty()) {
    Clear();
    return;
  }
  auto IsStartOf = [&](const char* Word) {
    if (Text.size() > std::strlen(Word)) return false;
    for (std::size_t I = 0; I < Text.size(); ++I)
      if ((Text[I] | 0x20) != (Word[I] | 0x20)) return false;
    return true;
  };
  if (IsStartOf("True")) SetAsBoolean(true);
  else if (IsStartOf("False")) SetAsBoolean(false);
  else throw EConvertError(u"'" + Value + u"' is not a valid boolean value for field '" + DisplayName() + u"'");
}

TVariant TBooleanField::AsVariant() {
  Word Stored = 0;
  return GetData(&Stored) ? TVariant(Stored != 0) : TVariant::Null();
}

// --- TFloatField -------------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TFloatField(AOwner, ftFloat) {}

TFloatField::TFloatField(TComponent* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }

double TFloatField::AsFloat() {
  double Value = 0;
  return GetData(&Value) ? Value : 0;
}

void TFloatField::SetAsFloat(double Value) {
  if (!std::isfinite(Value)) throw EConvertError(u"Invalid floating point value");
  SetData(&Value);
}

String TFloatField::AsString() {
  double Value = 0;
  return GetData(&Value) ? FloatToStr(Value, Settings()) : String();
}

void TFloatField::SetAsString(const String& Value) {
  if (Trim(HostToAnsi(Value)).empty()) {
    Clear();
    return;
  }
  double Parsed;
  if (!TryStrToFloat(Value, Parsed, Settings())) NotValid(Value, u"floating point value");
  SetAsFloat(Parsed);
}

Integer TFloatField::AsInteger() {
  Int64 Rounded;
  const double Value = AsFloat();
  if (!RoundToRange(Value, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max(), Rounded))
    throw EConvertError(FloatToStr(Value, Settings()) + u" is not a valid integer value");
  return static_cast<Integer>(Rounded);
}

Int64 TFloatField::AsLargeInt() {
  Int64 Rounded;
  const double Value = AsFloat();
  if (!RoundToRange(Value, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max(), Rounded))
    throw EConvertError(FloatToStr(Value, Settings()) + u" is not a valid integer value");
  return Rounded;
}

void TFloatField::SetAsInteger(Integer Value) { SetAsFloat(Value); }
void TFloatField::SetAsLargeInt(Int64 Value) { SetAsFloat(static_cast<double>(Value)); }
Currency TFloatField::AsCurrency() { return DoubleToCurrency(AsFloat()); }
void TFloatField::SetAsCurrency(Currency Value) { SetAsFloat(CurrencyToDouble(Value)); }

TVariant TFloatField::AsVariant() {
  double Value = 0;
  return GetData(&Value) ? TVariant(Value) : TVariant::Null();
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency) {}

// --- TBCDField ---------------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftBCD);
  SetSize(4);
}

Currency TBCDField::AsCurrency() {
  Currency Value = 0;
  return GetData(&Value, false) ? Value : 0;
}

void TBCDField::SetAsCurrency(Currency Value) { SetData(&Value, false); }

String TBCDField::AsString() {
  Currency Value = 0;
  return GetData(&Value, false) ? CurrencyText(Value, Settings()) : String();
}

void TBCDField::SetAsString(const String& Value) {
  if (Trim(HostToAnsi(Value)).empty()) {
    Clear();
    return;
  }
  Currency Parsed;
  if (!ParseCurrency(Value, Settings(), Parsed)) NotValid(Value, u"BCD value");
  SetAsCurrency(Parsed);
}

Integer TBCDField::AsInteger() { return TVariant(AsLargeInt()).AsInteger(); }

Int64 TBCDField::AsLargeInt() { return AsCurrency() / CurrencyScale; }

void TBCDField::SetAsInteger(Integer Value) { SetAsCurrency(static_cast<Currency>(Value) * CurrencyScale); }

void TBCDField::SetAsLargeInt(Int64 Value) {
  constexpr Int64 Max = std::numeric_limits<Int64>::max() / CurrencyScale;
  if (Value > Max || Value < -Max) RangeError(Number(Value), Number(-Max), Number(Max));
  SetAsCurrency(Value * CurrencyScale);
}

double TBCDField::AsFloat() { return CurrencyToDouble(AsCurrency()); }

void TBCDField::SetAsFloat(double Value) { SetAsCurrency(DoubleToCurrency(Value)); }

TVariant TBCDField::AsVariant() {
  Currency Value = 0;
  return GetData(&Value, false) ? TVariant(TVarCurrency{Value}) : TVariant::Null();
}

// --- Date-time fields ----------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}

TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }

TDateTime TDateTimeField::AsDateTime() {
  TDateTime Value = 0;
  return GetData(&Value, false) ? Value : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) { SetData(&Value, false); }

double TDateTimeField::AsFloat() { return AsDateTime(); }

void TDateTimeField::SetAsFloat(double Value) { SetAsDateTime(Value); }

String TDateTimeField::AsString() {
  TDateTime Value = 0;
  return GetData(&Value, false) ? DateTimeText(TextFormat(), Value, Settings()) : String();
}

bool TDateTimeField::ReadText(const AnsiString& Text, TDateTime& Value) {
  return TryStrToDateTime(Text, Value, Settings());
}

void TDateTimeField::SetAsString(const String& Value) {
  const AnsiString Text = Trim(HostToAnsi(Value));
  if (Text.empty()) {
    Clear();
    return;
  }
  TDateTime Parsed;
  if (!ReadText(Text, Parsed)) NotValid(Value, KindName());
  SetAsDateTime(Parsed);
}

TVariant TDateTimeField::AsVariant() {
  TDateTime Value = 0;
  return GetData(&Value, false) ? TVariant(TVarDate{Value}) : TVariant::Null();
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}

bool TDateField::ReadText(const AnsiString& Text, TDateTime& Value) { return TryStrToDate(Text, Value, Settings()); }

TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

bool TTimeField::ReadText(const AnsiString& Text, TDateTime& Value) { return TryStrToTime(Text, Value, Settings()); }

// --- Byte fields -----------------------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner) : TBytesField(AOwner, ftBytes) {}

TBytesField::TBytesField(TComponent* AOwner, TFieldType DataType) : TField(AOwner) {
  SetDataType(DataType);
  SetSize(16);
}

String TBytesField::AsString() {
  std::string Buffer(static_cast<std::size_t>(DataSize()), '\0');
  return GetData(Buffer.data()) ? AnsiToHost(Buffer) : String();
}

void TBytesField::SetAsString(const String& Value) {
  const AnsiString Bytes = HostToAnsi(Value);
  std::string Buffer(static_cast<std::size_t>(DataSize()), '\0');
  std::memcpy(Buffer.data(), Bytes.data(), std::min(Bytes.size(), Buffer.size()));
  SetData(Buffer.data());
}

TVariant TBytesField::AsVariant() {
  std::string Buffer(static_cast<std::size_t>(DataSize()), '\0');
  return GetData(Buffer.data()) ? TVariant(AnsiToHost(Buffer)) : TVariant::Null();
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes) {}

// --- BLOB fields -----------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}

TBlobField::TBlobField(TComponent* AOwner, TFieldType DataType) : TField(AOwner) { SetDataType(DataType); }

TBlobByteData TBlobField::AsBytes() {
  if (!DataSet()) DatabaseErrorFmt(u"Field '%s' has no dataset", {DisplayName()});
  TBlobByteData Bytes;
  const Integer Count = DataSet()->GetBlobFieldData(FieldNo(), Bytes);
  Bytes.resize(Count > 0 ? std::min(static_cast<std::size_t>(Count), Bytes.size()) : 0);
  return Bytes;
}

String TBlobField::AsString() {
  const TBlobByteData Bytes = AsBytes();
  return AnsiToHost(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

void TBlobField::WriteBytes(const void* Data, std::size_t Count) {
  if (!DataSet()) DatabaseErrorFmt(u"Field '%s' has no dataset", {DisplayName()});
  std::unique_ptr<TStream> Stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!Stream) DatabaseErrorFmt(u"Field '%s' has no BLOB stream", {DisplayName()});
  if (Count > 0) Stream->WriteBuffer(Data, static_cast<std::int64_t>(Count));
}

void TBlobField::SetAsString(const String& Value) {
  const AnsiString Bytes = HostToAnsi(Value);
  WriteBytes(Bytes.data(), Bytes.size());
}

TVariant TBlobField::AsVariant() { return IsNull() ? TVariant::Null() : TVariant(AsString()); }

void TBlobField::Clear() { WriteBytes(nullptr, 0); }

void TBlobField::SaveToStream(TStream& Stream) {
  const TBlobByteData Bytes = AsBytes();
  if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

void TBlobField::LoadFromStream(TStream& Stream) {
  const std::int64_t Size = Stream.Size();
  TBlobByteData Bytes(static_cast<std::size_t>(Size > 0 ? Size : 0));
  Stream.SetPosition(0);
  if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  WriteBytes(Bytes.data(), Bytes.size());
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, ftMemo) {}

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

}  // namespace vdb::platform
