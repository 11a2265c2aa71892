#include "platform/format_settings.h"

#include <charconv>
#include <cmath>
#include <string>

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

namespace vdb::platform {

namespace {

std::string TrimmedAnsi(const String& Text) {
  const std::string A = HostToAnsi(Text);
  const std::size_t First = A.find_first_not_of(" \t\r\n");
  return First == std::string::npos ? std::string() : A.substr(First, A.find_last_not_of(" \t\r\n") - First + 1);
}

}  // namespace

const TFormatSettings& UserFormatSettings() {
  static const TFormatSettings Settings;
  return Settings;
}

bool TryStrToInt(const String& Text, int& Value) {
  const std::string A = TrimmedAnsi(Text);
  const char* Begin = A.data() + (!A.empty() && A[0] == '+' ? 1 : 0);
  if (Begin != A.data() && A.size() > 1 && A[1] == '-') return false;
  const auto R = std::from_chars(Begin, A.data() + A.size(), Value);
  return !A.empty() && R.ec == std::errc() && R.ptr == A.data() + A.size();
}

String FloatToStr(double Value, const TFormatSettings& Settings) {
  char Buffer[64];
  const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  std::string Text(Buffer, R.ptr);
  for (char& C : Text)
    if (C == '.') C = Settings.DecimalSeparator;
  return AnsiToHost(Text);
}

bool TryStrToFloat(const String& Text, double& Value, const TFormatSettings& Settings) {
  std::string A = TrimmedAnsi(Text);
  for (char& C : A) {
    if (C == Settings.DecimalSeparator) C = '.';
    else if (C == '.') C = ',';  // a point that is not the separator makes the text invalid
  }
  const char* Begin = A.data() + (!A.empty() && A[0] == '+' ? 1 : 0);
  if (Begin != A.data() && A.size() > 1 && A[1] == '-') return false;
  const auto R = std::from_chars(Begin, A.data() + A.size(), Value);
  return !A.empty() && R.ec == std::errc() && R.ptr == A.data() + A.size() && std::isfinite(Value);
}

}  // namespace vdb::platform
