#include "platform/abstract_dataset.h"

#include <cstring>
#include <vector>

#include "platform/convert_error.h"
#include "platform/currency.h"
#include "platform/date_time.h"
#include "platform/field.h"
#include "platform/field_classes.h"

namespace vdb::platform {

namespace {

template <class T>
T Load(const void* Buffer) {
  T Value;
  std::memcpy(&Value, Buffer, sizeof Value);
  return Value;
}

template <class T>
void Store(void* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof Value);
}

String Number(Int64 Value) { return AnsiToHost(std::to_string(Value)); }

// A host value of the stored split form; the day and the time must be ones
// the engine writes.
TDateTime CheckedDateTime(const TTimeStamp& Stamp, const char16_t* Kind, const String& Shown) {
  if (Stamp.Date < 1 || Stamp.Time < 0 || Stamp.Time >= MSecsPerDay)
    throw EConvertError(u"'" + Shown + u"' is not a valid " + Kind);
  return TimeStampToDateTime(Stamp);
}

// A small buffer on the stack for the native values that DataConvert takes
// (at most 34 bytes); a larger native value gets a heap block.
class TNativeBuffer {
 public:
  explicit TNativeBuffer(Integer Size) {
    const std::size_t N = Size > 0 ? static_cast<std::size_t>(Size) : 1;
    if (N > sizeof FLocal) {
      FHeap.assign(N, 0);
      FData = FHeap.data();
    } else {
      std::memset(FLocal, 0, sizeof FLocal);
    }
  }
  Byte* Data() { return FData; }

 private:
  Byte FLocal[64];
  std::vector<Byte> FHeap;
  Byte* FData = FLocal;
};

}  // namespace

bool TAbstractDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (NativeFormat || Buffer == nullptr) return GetFieldData(Field, Buffer);
  TNativeBuffer Native(Field->DataSize());
  if (!GetFieldData(Field, Native.Data())) return false;
  DataConvert(Field, Native.Data(), Buffer, false);
  return true;
}

void TAbstractDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  if (NativeFormat || Buffer == nullptr) {
    SetFieldData(Field, Buffer);
    return;
  }
  TNativeBuffer Native(Field->DataSize());
  DataConvert(Field, Buffer, Native.Data(), true);
  SetFieldData(Field, Native.Data());
}

void TAbstractDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  switch (Field->DataType()) {
    case ftDate:
      if (ToNative) {
        Store<Integer>(Dest, DateTimeToTimeStamp(Load<TDateTime>(Source)).Date);
      } else {
        const Integer Day = Load<Integer>(Source);
        Store<TDateTime>(Dest, CheckedDateTime({0, Day}, u"date", Number(Day)));
      }
      return;
    case ftTime:
      if (ToNative) {
        Store<Integer>(Dest, DateTimeToTimeStamp(Load<TDateTime>(Source)).Time);
      } else {
        // A time alone is a host value on the host's zero date.
        const Integer MSecs = Load<Integer>(Source);
        Store<TDateTime>(Dest, CheckedDateTime({MSecs, DateDelta}, u"time", Number(MSecs)));
      }
      return;
    case ftDateTime:
      if (ToNative) {
        Store<double>(Dest, TimeStampToStored(DateTimeToTimeStamp(Load<TDateTime>(Source))));
      } else {
        const double Stored = Load<double>(Source);
        TTimeStamp Stamp;
        if (!StoredToTimeStamp(Stored, Stamp)) Stamp = {};
        Store<TDateTime>(Dest, CheckedDateTime(Stamp, u"timestamp", TVariant(Stored).AsString()));
      }
      return;
    case ftBCD:
      if (ToNative) CurrToBcdField(Load<Currency>(Source), Dest, Field->Size());
      else Store<Currency>(Dest, BcdFieldToCurr(Source));
      return;
    default:
      std::memcpy(Dest, Source, static_cast<std::size_t>(Field->DataSize()));
      return;
  }
}

TFieldClass TAbstractDataSet::GetFieldClass(TFieldType FieldType) const { return DefaultFieldClass(FieldType); }

const TFormatSettings& TAbstractDataSet::FormatSettings() const {
  static const TFormatSettings Settings;
  return Settings;
}

}  // namespace vdb::platform
