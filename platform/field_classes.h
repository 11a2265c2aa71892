// The field classes, one per kind of stored value, and the registry that
// gives the class of each field type.
//
// Native forms (the bytes of the record after the field's null flag):
//   TStringField   ftString, ftFixedChar: Size 8-bit characters and a zero,
//                  Size + 1 bytes (the text ends at the first zero, or after
//                  Size characters when a damaged record has none);
//                  TGuidField (ftGuid) the same, 38 characters
//   TSmallintField 16-bit signed; TWordField 16-bit unsigned
//   TIntegerField  32-bit signed (ftInteger); TAutoIncField (ftAutoInc)
//   TLargeintField 64-bit signed
//   TBooleanField  16-bit, 0 false, anything else true (1 written)
//   TFloatField    8-byte float (ftFloat); TCurrencyField (ftCurrency)
//   TBCDField      the 34-byte decimal with Size places (currency.h)
//   TDateField     32-bit day number, 1 January of year 1 being day 1
//   TTimeField     32-bit milliseconds since midnight
//   TDateTimeField 8-byte float, day number x 86,400,000 + milliseconds
//   TBytesField, TVarBytesField  Size bytes
//   TBlobField (ftBlob and the other BLOB types), TMemoField (ftMemo,
//                  ftFmtMemo), TGraphicField (ftGraphic): no value in the
//                  record image the fields read; the bytes come through the
//                  dataset's BLOB operations
// Texts of numbers and dates follow the dataset's format settings.
#pragma once

#include <cstddef>

#include "platform/field.h"

namespace vdb::platform {

// A field class: its name and how to make a field of it (owned by AOwner
// when given, else by the caller).
struct TFieldClassInfo {
  const char16_t* Name;
  TField* (*Create)(TComponent* AOwner);
};

// The class library's field class of a type; null for a type without one
// (ftUnknown, ftCursor, ftWideString, ftADT, ftArray, ftReference,
// ftDataSet).
TFieldClass DefaultFieldClass(TFieldType FieldType);

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner);
  String ClassName() const override { return u"TStringField"; }
  // ftFixedChar makes the field fixed-length.
  void SetDataType(TFieldType Value) override;
  bool FixedChar() const { return FFixedChar; }
  void SetFixedChar(bool Value);
  Integer DataSize() const override { return Size() + 1; }

  String AsString() override;
  // A text longer than Size characters keeps its first Size characters.
  void SetAsString(const String& Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  // True for a text beginning with T or Y (any case), else false.
  bool AsBoolean() override;
  void SetAsBoolean(bool Value) override;  // "T" or "F"
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  TVariant AsVariant() override;

 protected:
  bool ValidSize(Integer Value) const override;
  // The stored text, or false for null.
  bool GetText(AnsiString& Text);

 private:
  // Reads the field's DataSize bytes into Buffer: the length of the text
  // in it, or -1 for null.
  std::ptrdiff_t ReadText(char* Buffer);

  bool FFixedChar = false;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* AOwner);
  String ClassName() const override { return u"TGuidField"; }
};

// The integer fields; the subclasses differ in the width of the stored
// value and in its range.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* AOwner);
  String ClassName() const override { return u"TIntegerField"; }
  Integer DataSize() const override { return 4; }

  String AsString() override;
  void SetAsString(const String& Value) override;
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  double AsFloat() override;
  // Rounded to the nearest integer (ties to even).
  void SetAsFloat(double Value) override;
  TVariant AsVariant() override;

 protected:
  TIntegerField(TComponent* AOwner, TFieldType DataType, Int64 Min, Int64 Max);
  virtual bool GetInt64(Int64& Value);
  virtual void SetInt64(Int64 Value);
  Int64 FMinRange, FMaxRange;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner);
  String ClassName() const override { return u"TSmallintField"; }
  Integer DataSize() const override { return 2; }

 protected:
  bool GetInt64(Int64& Value) override;
  void SetInt64(Int64 Value) override;
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* AOwner);
  String ClassName() const override { return u"TWordField"; }
  Integer DataSize() const override { return 2; }

 protected:
  bool GetInt64(Int64& Value) override;
  void SetInt64(Int64 Value) override;
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner);
  String ClassName() const override { return u"TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* AOwner);
  String ClassName() const override { return u"TLargeintField"; }
  Integer DataSize() const override { return 8; }
  TVariant AsVariant() override;

 protected:
  bool GetInt64(Int64& Value) override;
  void SetInt64(Int64 Value) override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner);
  String ClassName() const override { return u"TBooleanField"; }
  Integer DataSize() const override { return 2; }

  // "True" or "False"; empty for null.
  String AsString() override;
  // Empty clears; a beginning of "True" or "False" (any case) sets the
  // value; any other text raises EConvertError.
  void SetAsString(const String& Value) override;
  bool AsBoolean() override;
  void SetAsBoolean(bool Value) override;
  TVariant AsVariant() override;
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* AOwner);
  String ClassName() const override { return u"TFloatField"; }
  Integer DataSize() const override { return 8; }

  // The shortest text that reads back as the same value.
  String AsString() override;
  void SetAsString(const String& Value) override;
  // Rounded to the nearest integer (ties to even).
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  double AsFloat() override;
  // A value that is not finite raises EConvertError.
  void SetAsFloat(double Value) override;
  Currency AsCurrency() override;
  void SetAsCurrency(Currency Value) override;
  TVariant AsVariant() override;

 protected:
  TFloatField(TComponent* AOwner, TFieldType DataType);
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner);
  String ClassName() const override { return u"TCurrencyField"; }
};

// Reads and writes a currency amount; Size is the number of decimal places
// stored (0 to 32; more than 4 store 4).
class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* AOwner);
  String ClassName() const override { return u"TBCDField"; }
  Integer DataSize() const override { return BcdFieldSize; }

  // The amount without trailing zeros in its fraction.
  String AsString() override;
  void SetAsString(const String& Value) override;
  // Truncated toward zero.
  Integer AsInteger() override;
  void SetAsInteger(Integer Value) override;
  Int64 AsLargeInt() override;
  void SetAsLargeInt(Int64 Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() override;
  void SetAsCurrency(Currency Value) override;
  TVariant AsVariant() override;

 protected:
  bool ValidSize(Integer Value) const override { return Value >= 0 && Value <= 32; }
};

// The date-time fields; TDateField and TTimeField keep only the date or the
// time of the values written.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner);
  String ClassName() const override { return u"TDateTimeField"; }
  Integer DataSize() const override { return 8; }

  // The short date format and the long time format ("c"); a date field the
  // short date format, a time field the long time format.
  String AsString() override;
  void SetAsString(const String& Value) override;
  double AsFloat() override;
  void SetAsFloat(double Value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  TVariant AsVariant() override;

 protected:
  TDateTimeField(TComponent* AOwner, TFieldType DataType);
  virtual const char* TextFormat() const { return "c"; }
  virtual bool ReadText(const AnsiString& Text, TDateTime& Value);
  // What the text of a value is, for the conversion error.
  virtual const char16_t* KindName() const { return u"date and time"; }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner);
  String ClassName() const override { return u"TDateField"; }
  Integer DataSize() const override { return 4; }

 protected:
  const char* TextFormat() const override { return "ddddd"; }
  bool ReadText(const AnsiString& Text, TDateTime& Value) override;
  const char16_t* KindName() const override { return u"date"; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner);
  String ClassName() const override { return u"TTimeField"; }
  Integer DataSize() const override { return 4; }

 protected:
  const char* TextFormat() const override { return "tt"; }
  bool ReadText(const AnsiString& Text, TDateTime& Value) override;
  const char16_t* KindName() const override { return u"time"; }
};

// Fixed-size raw bytes. As a string each byte is one Windows-1252
// character; a shorter text is padded with zeros, a longer one cut.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* AOwner);
  String ClassName() const override { return u"TBytesField"; }
  Integer DataSize() const override { return Size(); }

  String AsString() override;
  void SetAsString(const String& Value) override;
  TVariant AsVariant() override;

 protected:
  TBytesField(TComponent* AOwner, TFieldType DataType);
  bool ValidSize(Integer Value) const override { return Value >= 0 && Value <= 65535; }
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* AOwner);
  String ClassName() const override { return u"TVarBytesField"; }
};

// A BLOB: as a string each byte is one Windows-1252 character.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner);
  String ClassName() const override { return u"TBlobField"; }
  bool IsBlob() const override { return true; }

  // The bytes of the BLOB (GetBlobFieldData).
  TBlobByteData AsBytes();
  String AsString() override;
  // Replaces the BLOB (a write stream from CreateBlobStream).
  void SetAsString(const String& Value) override;
  TVariant AsVariant() override;
  // Empties the BLOB.
  void Clear() override;
  // A stream changed the BLOB of the row being edited; the dataset clears
  // it when the row is posted or cancelled.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // The BLOB written to Stream at its position; the BLOB replaced by the
  // whole of Stream.
  void SaveToStream(TStream& Stream);
  void LoadFromStream(TStream& Stream);

 protected:
  TBlobField(TComponent* AOwner, TFieldType DataType);
  bool ValidSize(Integer Value) const override { return Value >= 0; }
  void WriteBytes(const void* Data, std::size_t Count);

 private:
  bool FModified = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner);
  String ClassName() const override { return u"TMemoField"; }
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner);
  String ClassName() const override { return u"TGraphicField"; }
};

}  // namespace vdb::platform
