#include "app/units/trace_log.h"

#include <algorithm>
#include <utility>

#include "platform/date_time.h"
#include "platform/format_settings.h"

namespace vdb::app {

namespace {

struct TExtension {
  TTraceLogDumpExtension Extension;
  const void* Owner = nullptr;
};

struct TTraceLog {
  std::vector<String> Lines = std::vector<String>(TraceLogSize);
  int NextSlot = 1;
  int Count = 0;
  std::vector<TExtension> Extensions;
  const platform::TFormatSettings Settings;
};

TTraceLog& TraceLog() {
  static TTraceLog Log;
  return Log;
}

}  // namespace

void AddTraceLine(const String& Text) {
  TTraceLog& Log = TraceLog();
  String& Slot = Log.Lines[static_cast<std::size_t>(Log.NextSlot - 1)];
  const platform::AnsiString Time =
      platform::FormatDateTime(Log.Settings.LongTimeFormat, platform::Now(), Log.Settings);
  // The slot keeps its storage from one round to the next.
  if (std::all_of(Time.begin(), Time.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    Slot.assign(Time.begin(), Time.end());
  else
    Slot = platform::AnsiToHost(Time);
  Slot += u' ';
  Slot += Text;
  Log.NextSlot = Log.NextSlot == TraceLogSize ? 1 : Log.NextSlot + 1;
  if (Log.Count < TraceLogSize) ++Log.Count;
}

void ResetTraceLog() {
  TTraceLog& Log = TraceLog();
  Log.NextSlot = 1;
  Log.Count = 0;
}

int TraceLogCount() { return TraceLog().Count; }

int TraceLogNextSlot() { return TraceLog().NextSlot; }

std::vector<String> TraceLogLines() {
  const TTraceLog& Log = TraceLog();
  std::vector<String> Lines;
  Lines.reserve(static_cast<std::size_t>(Log.Count));
  // Until the ring is full the oldest line is in slot 1.
  int Slot = Log.Count < TraceLogSize ? 1 : Log.NextSlot;
  for (int I = 0; I < Log.Count; ++I) {
    Lines.push_back(Log.Lines[static_cast<std::size_t>(Slot - 1)]);
    Slot = Slot == TraceLogSize ? 1 : Slot + 1;
  }
  return Lines;
}

void RegisterTraceLogDumpExtension(TTraceLogDumpExtension Extension, const void* Owner) {
  TraceLog().Extensions.push_back(TExtension{std::move(Extension), Owner});
}

void UnregisterTraceLogDumpExtension(const void* Owner) {
  std::erase_if(TraceLog().Extensions, [Owner](const TExtension& Entry) { return Entry.Owner == Owner; });
}

std::vector<TTraceLogDumpExtension> TraceLogDumpExtensions() {
  std::vector<TTraceLogDumpExtension> Extensions;
  for (const TExtension& Entry : TraceLog().Extensions) Extensions.push_back(Entry.Extension);
  return Extensions;
}

}  // namespace vdb::app
