// The repair log of the check window: every finding of a check is a line
// with an indentation level and a kind that decides its colour in the
// window's grid (0 plain, 1 a database's start and end, 2 a heading or
// note, 3 an exception, 4 a finding, 5 a warning, 6 a repair). The log is
// saved as text, saved automatically after each check into the log folder
// (which keeps the ten newest), and copied elsewhere on request.
//
// This unit holds the log and its files, without widgets; the grid that
// shows it (app/units/qt) follows it through TRepairLogView. Log files are
// UTF-8 with CR LF line ends, one line per entry: the entry's number of at
// least four digits, a blank, two blanks per level, the text. Folders are
// host paths. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "app/units/log_files.h"

namespace vdb::app {

// The kinds of log lines.
enum TLogKind : int {
  lkPlain = 0,
  lkDatabase = 1,
  lkHeading = 2,
  lkException = 3,
  lkFinding = 4,
  lkWarning = 5,
  lkRepair = 6,
};

struct TRepairLogEntry {
  String Text;
  // Kind x 65536 + the level's low 16 bits.
  std::int32_t Tag = 0;

  int Level() const { return Tag & 0xFFFF; }
  int Kind() const { return Tag >> 16; }
};

std::int32_t LogLineTag(int Level, int Kind);

// The entry's line of a log file without its line end: Number (1 for the
// first entry) as "%4.4u", a blank, two blanks per level, the text.
std::string LogFileLine(unsigned Number, const TRepairLogEntry& Entry);
// The same line appended to Out.
void AppendLogFileLine(std::string& Out, unsigned Number, const TRepairLogEntry& Entry);

// What shows the log: told of each appended entry and of the clearing.
class TRepairLogView {
 public:
  virtual ~TRepairLogView() = default;
  // The entry at Index has been appended (Index is Count - 1).
  virtual void LogLineAdded(int Index) = 0;
  virtual void LogCleared() = 0;
};

// The pattern of automatically saved logs, and the name of one saved at a
// local time given as "yyyymmdd hhmmss".
inline constexpr char16_t RepairLogFileMask[] = u"Repair Log *.log";
String RepairLogFileName(const String& TimeStamp);
// The ten newest automatically saved logs are kept.
inline constexpr int RepairLogsKept = 10;

class TRepairLog {
 public:
  // Appends an entry and tells the view; nothing after Shutdown.
  void AddLogLine(int Level, int Kind, const String& Text);
  void ClearLog();
  // The log no longer exists: later calls add nothing and draw nothing.
  void Shutdown();
  bool Exists() const { return FExists; }

  int Count() const { return static_cast<int>(FLogLines.size()); }
  const TRepairLogEntry& Entry(int Index) const { return FLogLines.at(static_cast<std::size_t>(Index)); }
  const std::vector<TRepairLogEntry>& Lines() const { return FLogLines; }

  // The view, not owned; null for none.
  void SetView(TRepairLogView* View) { FView = View; }

  // The folder of the automatically saved logs (settings folder + "Repair
  // Logs").
  const String& RepairLogsPath() const { return FRepairLogsPath; }
  void SetRepairLogsPath(String Value) { FRepairLogsPath = std::move(Value); }

  // Writes the log file (created or overwritten). A failure is shown
  // through the message service, as a warning when auto-saving and as an
  // error otherwise, and gives false; a partly written file stays.
  bool SaveLogToFile(const String& FileName, bool AutoSave);
  // "Save Log...": the save dialog of the user-interface services ("Save
  // Log To...", "Log Files|*.log", default extension "log", asking before
  // overwriting), then SaveLogToFile with the chosen name. False when the
  // user cancels or the save fails.
  bool SaveLogAs();
  // Saves the log into the log folder under the local time of now, then
  // deletes the oldest automatically saved logs until ten remain (failures
  // ignored), never the one just saved. Nothing when the folder does not exist. True when saved, so
  // that "Export Logs..." can be offered.
  bool AutoSaveLog();
  // Whether the log folder holds a file matching RepairLogFileMask.
  bool HasRepairLogFiles() const;

 private:
  std::vector<TRepairLogEntry> FLogLines;
  bool FExists = true;
  TRepairLogView* FView = nullptr;
  String FRepairLogsPath;
};

// Copies each named file of FromFolder into ToFolder under the same name,
// in order, overwriting. A failure raises EInOutError with the system's
// reason and ends the copying; the copies already made stay. A file is
// never copied onto itself (the target folder being the source folder).
void CopyLogFiles(const String& FromFolder, const std::vector<String>& Names, const String& ToFolder);

}  // namespace vdb::app
