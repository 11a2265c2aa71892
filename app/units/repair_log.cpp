#include "app/units/repair_log.h"

#include <cerrno>
#include <cstdio>

#include "engine/core/vdb_os_files.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "platform/os_file.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

namespace {

using platform::HostToPath;
using platform::PathToHost;
using platform::TOSFile;

constexpr std::size_t CopyChunk = 65536;

void WriteLogFile(const std::vector<TRepairLogEntry>& Lines, const String& FileName) {
  TLogFileWriter File;
  File.Create(FileName);
  unsigned Number = 0;
  for (const TRepairLogEntry& Entry : Lines) {
    AppendLogFileLine(File.Pending(), ++Number, Entry);
    File.EndLine();
  }
  File.Close();
}

// Copies From over To; a target this copy created is removed again when
// the copy fails. The failure carries the system's text alone.
void CopyOneFile(const std::string& From, const std::string& To) {
  const auto Raise = [](int Error) { throw EInOutError(platform::Utf8ToHost(core::OSErrorText(Error))); };
  TOSFile Source;
  if (!Source.Open(From, TOSFile::omRead)) Raise(Source.Error());
  // Opening the target would empty the source itself.
  const bool Existed = core::OSFileExists(To);
  if (Existed && core::OSSameFile(From, To))
    throw EInOutError(u"Cannot copy file \"" + PathToHost(From) + u"\" onto itself");
  TOSFile Target;
  if (!Target.Open(To, TOSFile::omCreate)) Raise(Target.Error());
  std::string Buffer(CopyChunk, '\0');
  int Error = 0;
  for (;;) {
    const std::int64_t Read = Source.Read(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
    if (Read < 0) Error = Source.Error();
    if (Read <= 0) break;
    if (Target.Write(Buffer.data(), Read) != Read) {
      Error = Target.Error();
      break;
    }
  }
  if (!Target.Close() && Error == 0) Error = Target.Error();
  if (Error != 0) {
    if (!Existed) core::OSDeleteFile(To);
    Raise(Error);
  }
}

}  // namespace

std::int32_t LogLineTag(int Level, int Kind) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(Kind) << 16) +
                                   (static_cast<std::uint32_t>(Level) & 0xFFFFu));
}

void AppendLogFileLine(std::string& Out, unsigned Number, const TRepairLogEntry& Entry) {
  char Digits[16];
  int Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + Number % 10);
    Number /= 10;
  } while (Number != 0);
  for (; Count < 4; ++Count) Digits[Count] = '0';
  while (Count > 0) Out += Digits[--Count];
  Out.append(1 + 2 * static_cast<std::size_t>(Entry.Level()), ' ');
  AppendUtf8(Out, Entry.Text);
}

std::string LogFileLine(unsigned Number, const TRepairLogEntry& Entry) {
  std::string Line;
  AppendLogFileLine(Line, Number, Entry);
  return Line;
}

String RepairLogFileName(const String& TimeStamp) { return u"Repair Log " + TimeStamp + u".log"; }

void TRepairLog::AddLogLine(int Level, int Kind, const String& Text) {
  if (!FExists) return;
  FLogLines.push_back(TRepairLogEntry{Text, LogLineTag(Level, Kind)});
  if (FView) FView->LogLineAdded(Count() - 1);
}

void TRepairLog::ClearLog() {
  FLogLines.clear();
  if (FView) FView->LogCleared();
}

void TRepairLog::Shutdown() {
  FExists = false;
  FLogLines.clear();
  FLogLines.shrink_to_fit();
}

bool TRepairLog::SaveLogToFile(const String& FileName, bool AutoSave) {
  try {
    WriteLogFile(FLogLines, FileName);
    return true;
  } catch (const std::exception& Error) {
    const String Reason = platform::Utf8ToHost(Error.what());
    const String Text = AutoSave ? u"An error occurred while auto-saving log file <" + FileName +
                                       u">.\r\nThe error message was: " + Reason
                                 : u"An error occurred while saving log file <" + FileName +
                                       u">.\r\nThe error message was: " + Reason;
    if (auto* Messages = platform::ui::UIServices().Messages)
      Messages->ShowMessage(AutoSave ? platform::ui::TMessageKind::mkWarning : platform::ui::TMessageKind::mkError,
                            String(), Text);
    return false;
  }
}

bool TRepairLog::SaveLogAs() {
  platform::ui::TFileDialogs* Dialogs = platform::ui::UIServices().Dialogs;
  if (!Dialogs) return false;
  platform::ui::TSaveDialogOptions LogSaveDialog;
  LogSaveDialog.Title = u"Save Log To...";
  LogSaveDialog.Filter = u"Log Files|*.log";
  LogSaveDialog.DefaultExt = u"log";
  LogSaveDialog.OverwritePrompt = true;
  String FileName;
  if (!Dialogs->SaveFileName(LogSaveDialog, FileName)) return false;
  return SaveLogToFile(FileName, false);
}

bool TRepairLog::AutoSaveLog() {
  if (FRepairLogsPath.empty() || !DirectoryExists(FRepairLogsPath)) return false;
  const String Folder = IncludeTrailingPathDelimiter(FRepairLogsPath);
  const platform::AnsiString Stamp =
      platform::FormatDateTime("yyyymmdd hhmmss", platform::Now(), platform::TFormatSettings());
  const String Saved = RepairLogFileName(platform::AnsiToHost(Stamp));
  if (!SaveLogToFile(Folder + Saved, true)) return false;
  std::vector<String> Names;
  ListFiles(Folder, RepairLogFileMask, Names);
  // The time stamps sort oldest first.
  DeleteOldestFiles(Folder, Names, RepairLogsKept, Saved);
  return true;
}

bool TRepairLog::HasRepairLogFiles() const {
  std::vector<String> Names;
  ListFiles(FRepairLogsPath, RepairLogFileMask, Names);
  return !Names.empty();
}

void CopyLogFiles(const String& FromFolder, const std::vector<String>& Names, const String& ToFolder) {
  const String From = IncludeTrailingPathDelimiter(FromFolder);
  const String To = IncludeTrailingPathDelimiter(ToFolder);
  for (const String& Name : Names) CopyOneFile(HostToPath(From + Name), HostToPath(To + Name));
}

}  // namespace vdb::app
