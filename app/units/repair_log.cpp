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

constexpr std::size_t WriteChunk = 65536;

[[noreturn]] void RaiseFileError(const char16_t* What, const std::string& Path, int Error) {
  throw EInOutError(String(What) + u" \"" + PathToHost(Path) + u"\". " +
                    platform::Utf8ToHost(core::OSErrorText(Error)));
}

// Writes the buffer when it has grown to a chunk (or always, with Flush).
void WriteBuffer(TOSFile& File, std::string& Buffer, const std::string& Path, bool Flush) {
  if (Buffer.empty() || (!Flush && Buffer.size() < WriteChunk)) return;
  const auto Size = static_cast<std::int64_t>(Buffer.size());
  if (File.Write(Buffer.data(), Size) != Size) RaiseFileError(u"Cannot write to file", Path, File.Error());
  Buffer.clear();
}

void WriteLogFile(const std::vector<TRepairLogEntry>& Lines, const std::string& Path) {
  TOSFile File;
  if (!File.Open(Path, TOSFile::omCreate)) RaiseFileError(u"Cannot create file", Path, File.Error());
  std::string Buffer;
  Buffer.reserve(WriteChunk + 1024);
  unsigned Number = 0;
  for (const TRepairLogEntry& Entry : Lines) {
    AppendLogFileLine(Buffer, ++Number, Entry);
    Buffer += "\r\n";
    WriteBuffer(File, Buffer, Path, false);
  }
  WriteBuffer(File, Buffer, Path, true);
  if (!File.Close()) RaiseFileError(u"Cannot write to file", Path, File.Error());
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
  std::string Buffer(WriteChunk, '\0');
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
  // Most lines are plain ASCII and go straight in.
  const std::size_t Start = Out.size();
  Out.resize(Start + Entry.Text.size());
  char* Next = Out.data() + Start;
  for (const char16_t C : Entry.Text) {
    if (C >= 0x80) {
      Out.resize(Start);
      Out += platform::HostToUtf8(Entry.Text);
      return;
    }
    *Next++ = static_cast<char>(C);
  }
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
    WriteLogFile(FLogLines, HostToPath(FileName));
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
  // The time stamps sort oldest first; the oldest go until ten remain. The
  // log just saved always stays, even when a clock set back makes it sort
  // before the others.
  std::size_t Remaining = Names.size();
  for (std::size_t I = 0; I < Names.size() && Remaining > RepairLogsKept; ++I) {
    if (Names[I] == Saved) continue;
    core::OSDeleteFile(HostToPath(Folder + Names[I]));
    --Remaining;
  }
  return true;
}

bool TRepairLog::HasRepairLogFiles() const {
  std::vector<String> Names;
  ListFiles(FRepairLogsPath, RepairLogFileMask, Names);
  return !Names.empty();
}

void ListFiles(const String& Folder, const String& Mask, std::vector<String>& List) {
  List.clear();
  if (Folder.empty()) return;
  std::vector<core::AnsiString> Names;
  core::OSListFiles(Names, HostToPath(IncludeTrailingPathDelimiter(Folder) + Mask), true);
  for (const core::AnsiString& Name : Names) List.push_back(PathToHost(Name));
}

void CopyLogFiles(const String& FromFolder, const std::vector<String>& Names, const String& ToFolder) {
  const String From = IncludeTrailingPathDelimiter(FromFolder);
  const String To = IncludeTrailingPathDelimiter(ToFolder);
  for (const String& Name : Names) CopyOneFile(HostToPath(From + Name), HostToPath(To + Name));
}

}  // namespace vdb::app
