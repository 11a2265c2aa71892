// Default values of a new record: InitRecord fills a zeroed record buffer
// with each physical field's default text converted to its stored form.
//
// The default texts come from the table's field definitions, checked when
// the table was defined; a text that does not convert raises the conversion
// routine's error and leaves the buffer partly filled, as any failed
// conversion of a caller's value would.
#include <cstring>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

bool SameWord(const AnsiString& Text, const char* Word) {
  const AnsiString trimmed = TrimAnsi(Text);
  if (trimmed.size() != std::strlen(Word)) return false;
  for (std::size_t i = 0; i < trimmed.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(trimmed[i])) != Word[i]) return false;
  return true;
}

double TimeStampMSecs(const TTimeStamp& Stamp) {
  return static_cast<double>(Stamp.Date) * MSecsPerDay + static_cast<double>(Stamp.Time);
}

// Today's day number and the time of day in milliseconds.
TTimeStamp Now() { return DateTimeToTimeStamp(CurrentDateTime()); }

}  // namespace

void TVDBCursor::InitRecord(Byte* RecordBuffer) {
  ClearRecord(RecordBuffer);
  if (!FHasDefaultValues) return;
  const Word count = PhysicalFieldCount();
  // The largest stored value: a string field's DataSize, or a BCD value.
  std::vector<Byte> value;
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinitionByPos(position);
    const AnsiString& text = definition.Default;
    if (text.empty() || definition.DataType == dtBlob) continue;
    value.assign(std::max<std::size_t>(definition.DataSize, BcdFieldSize) + 1, 0);
    void* out = value.data();
    switch (definition.DataType) {
      case dtString: {
        const AnsiString stored = SameWord(text, "CURRENT_GUID") ? CreateGUIDString() : text;
        std::memcpy(out, stored.data(), std::min<std::size_t>(stored.size(), value.size() - 1));
        break;
      }
      case dtDate: {
        const Integer day = SameWord(text, "CURRENT_DATE") ? Now().Date
                                                            : DateTimeToTimeStamp(SQLTextToDate(text)).Date;
        std::memcpy(out, &day, sizeof day);
        break;
      }
      case dtTime: {
        const Integer msecs = SameWord(text, "CURRENT_TIME") ? Now().Time
                                                              : DateTimeToTimeStamp(SQLTextToTime(text)).Time;
        std::memcpy(out, &msecs, sizeof msecs);
        break;
      }
      case dtTimeStamp: {
        TTimeStamp stamp;
        if (SameWord(text, "CURRENT_TIMESTAMP")) {
          stamp = Now();
        } else if (SameWord(text, "CURRENT_DATE")) {
          stamp = {.Time = 0, .Date = Now().Date};
        } else if (SameWord(text, "CURRENT_TIME")) {
          // The current time on day 0 of the host calendar (30 December 1899).
          stamp = {.Time = Now().Time, .Date = DateDelta};
        } else {
          stamp = DateTimeToTimeStamp(SQLTextToTimeStamp(text));
        }
        const double msecs = TimeStampMSecs(stamp);
        std::memcpy(out, &msecs, sizeof msecs);
        break;
      }
      case dtBoolean: {
        const Word flag = SQLTextToBoolean(text) ? 1 : 0;
        std::memcpy(out, &flag, sizeof flag);
        break;
      }
      case dtSmallInt: {
        const auto number = static_cast<SmallInt>(AnsiStrToInt(text));
        std::memcpy(out, &number, sizeof number);
        break;
      }
      case dtWord: {
        const auto number = static_cast<Word>(AnsiStrToInt(text));
        std::memcpy(out, &number, sizeof number);
        break;
      }
      case dtInteger: {
        const Integer number = AnsiStrToInt(text);
        std::memcpy(out, &number, sizeof number);
        break;
      }
      case dtLargeInt: {
        const Int64 number = AnsiStrToInt64(text);
        std::memcpy(out, &number, sizeof number);
        break;
      }
      case dtFloat: {
        const double number = SQLTextToFloat(text);
        std::memcpy(out, &number, sizeof number);
        break;
      }
      case dtBCD:
        CurrToBcdField(SQLTextToCurrency(text), out, definition.DataDecimals);
        break;
      default:
        // Byte strings have no default form: such defaults are ignored.
        continue;
    }
    WriteFieldValue(definition, RecordBuffer, out, false, false);
  }
}

}  // namespace vdb::cursor
