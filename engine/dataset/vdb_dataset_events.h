// The events a dataset raises for the long operations of its cursor (index
// builds, verification, repair, upgrade, copies, alterations, imports and
// exports, stream loads and saves) and for the records such an operation
// may lose, and the dispatchers that turn the cursor's callbacks into them.
//
// A cursor reports through four callback slots (vdb_cursor.h): progress,
// stepped progress, log and data lost. The verification and repair logs
// hand on each line as a value (its kind, its repair's ending and its
// text), so that a caller never reads those facts back from the text. An operation reports when its slot
// is set; whoever runs it sets in a slot the dispatcher of the event it is
// for, and only when that event is assigned, so an operation whose events
// are not wanted reports nothing. Each dispatcher tests its event first and
// only then converts the cursor's 8-bit text to a host string: a dispatcher
// whose event is unassigned does nothing at all.
#pragma once

#include <functional>
#include <optional>

#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_types.h"
#include "platform/events.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using core::AnsiString;
using core::Byte;
using core::Word;
using platform::String;
using platform::TObject;

// Why a record or a value was lost: a duplicate key of a new unique index,
// a failed validity check, a deleted field, a field conversion (cause
// numbers 0 to 4 as the cursor passes them).
enum TDataLossCause { dlUnknown, dlKeyViolation, dlValidityCheckFail, dlFieldDeletion, dlFieldConversion };

using TProgressEvent = std::function<void(TObject* Sender, Word PercentDone)>;
using TSteppedProgressEvent = std::function<void(TObject* Sender, const String& Step, Word PercentDone)>;
using TLogEvent = std::function<void(TObject* Sender, const String& LogMessage)>;

// A line of a table's verification or repair log in host text: the opening
// line, a finding or the closing line, and the ending of a finding in a
// repair's wording (core::TVDBRepairLine). It reads as its text where a
// text is wanted, so a handler may take the text alone.
struct TVDBLogLine {
  core::TVDBRepairLineKind Kind = core::rlFinding;
  std::optional<core::TVDBRepairEnding> Ending;
  String Text;

  operator const String&() const { return Text; }
  bool Unfixable() const { return Ending == core::reCannotBeFixed; }
};
// The line of the engine in host text.
TVDBLogLine HostLogLine(const core::TVDBRepairLine& Line);
// A line known by its text alone, with the kind and ending that text shows
// (core::RepairLineKind).
TVDBLogLine LogLineOfText(const String& Text);
using TRepairLogEvent = std::function<void(TObject* Sender, const TVDBLogLine& Line)>;
// Continue False stops the operation (it then fails and undoes itself);
// StopAsking True asks not to be called again for the rest of it.
using TDataLostEvent = std::function<void(TObject* Sender, TDataLossCause Cause, const String& ContextInfo,
                                          bool& Continue, bool& StopAsking)>;

// The cause number the cursor passes, as a cause; a number the dataset does
// not know is dlUnknown.
TDataLossCause DataLossCauseOf(Byte Cause);

// The events and their dispatchers. Sender is the object the events name
// as their sender (the dataset).
class TVDBDataSetEvents {
 public:
  explicit TVDBDataSetEvents(TObject* Sender) : FSender(Sender) {}
  TVDBDataSetEvents(const TVDBDataSetEvents&) = delete;
  TVDBDataSetEvents& operator=(const TVDBDataSetEvents&) = delete;

  TProgressEvent OnIndexProgress;
  TSteppedProgressEvent OnVerifyProgress;
  TRepairLogEvent OnVerifyLog;
  TSteppedProgressEvent OnRepairProgress;
  TRepairLogEvent OnRepairLog;
  TSteppedProgressEvent OnUpgradeProgress;
  TLogEvent OnUpgradeLog;
  TProgressEvent OnCopyProgress;
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnAlterProgress;
  TDataLostEvent OnDataLost;
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;

  // The dispatchers, with the signatures of the cursor's slots.
  void DoIndexProgress(Word PercentDone) { Progress(OnIndexProgress, PercentDone); }
  void DoVerifyProgress(const AnsiString& Step, Word PercentDone) {
    SteppedProgress(OnVerifyProgress, Step, PercentDone);
  }
  void DoVerifyLog(const core::TVDBRepairLine& Line) { RepairLog(OnVerifyLog, Line); }
  // A line by its text alone: a finding without an ending.
  void DoVerifyLog(const AnsiString& LogMessage) { RepairLog(OnVerifyLog, core::TVDBRepairLine::Finding(LogMessage)); }
  void DoRepairProgress(const AnsiString& Step, Word PercentDone) {
    SteppedProgress(OnRepairProgress, Step, PercentDone);
  }
  void DoRepairLog(const core::TVDBRepairLine& Line) { RepairLog(OnRepairLog, Line); }
  void DoRepairLog(const AnsiString& LogMessage) { RepairLog(OnRepairLog, core::TVDBRepairLine::Finding(LogMessage)); }
  void DoUpgradeProgress(const AnsiString& Step, Word PercentDone) {
    SteppedProgress(OnUpgradeProgress, Step, PercentDone);
  }
  void DoUpgradeLog(const AnsiString& LogMessage) { Log(OnUpgradeLog, LogMessage); }
  void DoCopyProgress(Word PercentDone) { Progress(OnCopyProgress, PercentDone); }
  void DoOptimizeProgress(Word PercentDone) { Progress(OnOptimizeProgress, PercentDone); }
  void DoAlterProgress(Word PercentDone) { Progress(OnAlterProgress, PercentDone); }
  void DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking);
  void DoImportProgress(Word PercentDone) { Progress(OnImportProgress, PercentDone); }
  void DoExportProgress(Word PercentDone) { Progress(OnExportProgress, PercentDone); }
  void DoLoadFromStreamProgress(Word PercentDone) { Progress(OnLoadFromStreamProgress, PercentDone); }
  void DoSaveToStreamProgress(Word PercentDone) { Progress(OnSaveToStreamProgress, PercentDone); }

 private:
  void Progress(const TProgressEvent& Event, Word PercentDone) {
    if (Event) Event(FSender, PercentDone);
  }
  void SteppedProgress(const TSteppedProgressEvent& Event, const AnsiString& Step, Word PercentDone) {
    if (Event) Event(FSender, platform::AnsiToHost(Step), PercentDone);
  }
  void Log(const TLogEvent& Event, const AnsiString& LogMessage) {
    if (Event) Event(FSender, platform::AnsiToHost(LogMessage));
  }
  void RepairLog(const TRepairLogEvent& Event, const core::TVDBRepairLine& Line) {
    if (Event) Event(FSender, HostLogLine(Line));
  }

  TObject* FSender;
};

}  // namespace vdb::dataset
