#include "platform/format_settings.h"

namespace vdb::platform {

TFormatSettings::TFormatSettings()
    : ShortDateFormat("yyyy-mm-dd"),
      LongDateFormat("dddd, mmmm dd, yyyy"),
      TimeAMString("AM"),
      TimePMString("PM"),
      ShortTimeFormat("hh:mm"),
      LongTimeFormat("hh:mm:ss"),
      ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                     "July",    "August",   "September", "October", "November", "December"},
      ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
      LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"} {}

}  // namespace vdb::platform
