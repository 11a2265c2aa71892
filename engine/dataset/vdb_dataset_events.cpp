#include "engine/dataset/vdb_dataset_events.h"

namespace vdb::dataset {

TDataLossCause DataLossCauseOf(Byte Cause) {
  return Cause <= dlFieldConversion ? static_cast<TDataLossCause>(Cause) : dlUnknown;
}

TVDBLogLine HostLogLine(const core::TVDBRepairLine& Line) {
  return {Line.Kind, Line.Ending, platform::AnsiToHost(Line.Text)};
}

TVDBLogLine LogLineOfText(const String& Text) {
  const core::TVDBRepairLineKind kind = core::RepairLineKind(platform::HostToAnsi(Text));
  if (kind == core::rlUnfixable) return {core::rlFinding, core::reCannotBeFixed, Text};
  return {kind, std::nullopt, Text};
}

void TVDBDataSetEvents::DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) {
  if (OnDataLost) OnDataLost(FSender, DataLossCauseOf(Cause), platform::AnsiToHost(ContextInfo), Continue, StopAsking);
}

}  // namespace vdb::dataset
