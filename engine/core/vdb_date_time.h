// Host date-time values and their encoding, decoding, formatting and
// reading: the class library's routines under the engine's names (see
// platform/date_time.h).
#pragma once

#include "engine/core/vdb_format_settings.h"
#include "engine/core/vdb_types.h"
#include "platform/date_time.h"

namespace vdb::core {

using platform::TDateTime;
using platform::TTimeStamp;
using platform::TClock;
using platform::Now;
using platform::SetClock;
using platform::CurrentDate;
using platform::CurrentDateTime;
using platform::CurrentYear;
using platform::DateFromDayNumber;
using platform::DateTimeToTimeStamp;
using platform::DayNumberFromDate;
using platform::DaysInMonth;
using platform::DecodeDate;
using platform::DecodeTime;
using platform::EncodeDate;
using platform::EncodeTime;
using platform::ExpandTwoDigitYear;
using platform::FormatDateTime;
using platform::IsLeapYear;
using platform::TimeStampToDateTime;
using platform::TimeStampToStored;
using platform::StoredToTimeStamp;
using platform::TryDateTimeToTimeStamp;
using platform::TryEncodeDate;
using platform::TryEncodeTime;
using platform::TryStrToDate;
using platform::TryStrToDateTime;
using platform::TryStrToTime;

}  // namespace vdb::core
