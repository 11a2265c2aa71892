// The dataset as its fields, its field and index definitions and its
// connection see it.
//
// TAbstractDataSet is the small abstract component that the dataset base
// implements; nothing below it knows more of a dataset. Fields read and
// write their values through GetFieldData and SetFieldData in the native
// form, which is the stored form of the record (the bytes after a field's
// null flag), or, with NativeFormat false, in the form the field class works
// with, which DataConvert gives: a date, a time or a date-time as a host
// date-time value and a decimal (BCD) value as a currency amount; every
// other type has one form. BLOB fields read through GetBlobFieldData and
// write through a stream from CreateBlobStream. The definitions ask the
// dataset to fill them (InitFieldDefs, UpdateIndexDefs) when they are out of
// date; a connection tells its registered datasets when it is freed.
// A class that overrides one form of GetFieldData or SetFieldData brings the
// other into its scope with a using-declaration.
#pragma once

#include <memory>

#include "platform/component.h"
#include "platform/field_types.h"
#include "platform/format_settings.h"
#include "platform/stream.h"

namespace vdb::platform {

class TField;
class TFields;
class TCustomConnection;
struct TFieldClassInfo;
using TFieldClass = const TFieldClassInfo*;

class TAbstractDataSet : public TComponent {
 public:
  using TComponent::TComponent;

  // The dataset's fields.
  virtual TFields& Fields() = 0;
  // Raises "Cannot perform this operation on an open dataset" (with the
  // dataset) when the dataset is open; fields join and leave only a closed
  // dataset.
  virtual void CheckInactive() = 0;

  // The value of Field in the native form into Buffer (DataSize bytes; may be
  // null): true when the field has a value, false when it is null or there
  // is no record.
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
  // The same in the field class's form when NativeFormat is false.
  virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  // Stores the native value in Buffer (null: the field becomes null).
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  // Converts Field's value between the native form and the field class's
  // form (ToNative: into the native form). A value with no valid
  // counterpart raises EConvertError; Dest is then left as it was.
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);

  // The BLOB of field FieldNo of the current record: Buffer is enlarged to
  // the BLOB's size unless it is longer already; the result is the number
  // of bytes copied, 0 for an empty BLOB or without a record.
  virtual Integer GetBlobFieldData(Integer FieldNo, TBlobByteData& Buffer) = 0;
  // A stream over Field's BLOB in the current record.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) = 0;

  // The field class the dataset makes for a type; by default the class
  // library's (DefaultFieldClass), null for a type without a class.
  virtual TFieldClass GetFieldClass(TFieldType FieldType) const;

  // Fills the field definitions from the record source; their Update calls
  // it when they are out of date.
  virtual void InitFieldDefs() = 0;
  // Fills the index definitions; their Update calls it when they are out of
  // date. By default the dataset has none to give.
  virtual void UpdateIndexDefs() {}

  // Connection is being freed and has already dropped the dataset's
  // registration; the dataset forgets it. It must not raise.
  virtual void ConnectionFreed(TCustomConnection* Connection) { (void)Connection; }

  // The settings for the texts of numbers, dates and times of the fields;
  // by default those of locale 0.
  virtual const TFormatSettings& FormatSettings() const;
};

}  // namespace vdb::platform
