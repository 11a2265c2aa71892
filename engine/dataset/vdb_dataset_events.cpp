#include "engine/dataset/vdb_dataset_events.h"

namespace vdb::dataset {

TDataLossCause DataLossCauseOf(Byte Cause) {
  return Cause <= dlFieldConversion ? static_cast<TDataLossCause>(Cause) : dlUnknown;
}

void TVDBDataSetEvents::DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) {
  if (OnDataLost) OnDataLost(FSender, DataLossCauseOf(Cause), platform::AnsiToHost(ContextInfo), Continue, StopAsking);
}

}  // namespace vdb::dataset
