#include "app/units/checks/check_context.h"

#include <cstdint>
#include <string>

#include "app/units/shorten_text.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"

namespace vdb::app::checks {

namespace {

// Texts of records are cut to this many characters in messages.
constexpr Integer MessageTextLength = 40;

}  // namespace

String CheckNowText() {
  return platform::AnsiToHost(platform::FormatDateTime("ddddd tt", platform::Now(), platform::TFormatSettings()));
}

String UnsignedText(Integer Value) { return platform::Utf8ToHost(std::to_string(static_cast<std::uint32_t>(Value))); }

String SignedText(Integer Value) { return platform::Utf8ToHost(std::to_string(Value)); }

bool IsParentID(platform::TField& ID) { return !ID.IsNull() && ID.AsInteger() > 0; }

String RecordText(const String& Text) { return ShortenText(Text, MessageTextLength); }

String GetJobDescription(TCheckContext& Context, Integer JobID) {
  const platform::TVariant Description = Context.tblJobs.Lookup(u"JobID", platform::TVariant(JobID), u"Description");
  if (Description.IsNull() || Description.IsEmpty()) return u"???";
  return RecordText(Description.AsString());
}

}  // namespace vdb::app::checks
