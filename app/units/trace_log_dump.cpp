#include "app/units/trace_log_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/units/global_settings.h"
#include "app/units/log_files.h"
#include "app/units/trace_log.h"
#include "engine/core/vdb_os_files.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "platform/os_file.h"

namespace vdb::app {

namespace {

constexpr char16_t DumpPrefix[] = u"Trace ";
constexpr char16_t DumpExtension[] = u".log";
constexpr char16_t DumpMask[] = u"Trace *.log";
// "yyyy-mm-dd hh-nn-ss"; a digit stands for every digit.
constexpr char16_t StampPattern[] = u"0000-00-00 00-00-00";
// The names tried for one second before the search gives up.
constexpr int MaxDumpsPerSecond = 1000;

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

String DumpFileName(const String& Stamp, int Number) {
  String Name = DumpPrefix + Stamp;
  if (Number > 1) Name += u" (" + platform::HostText(std::to_string(Number)) + u")";
  return Name + DumpExtension;
}

// The order of a dump's name: its time stamp, then its number (1 without
// one). Empty for a name this unit does not write.
std::optional<std::pair<String, int>> DumpOrder(const String& Name) {
  const String Prefix = DumpPrefix, Extension = DumpExtension, Pattern = StampPattern;
  if (!Name.starts_with(Prefix) || !Name.ends_with(Extension)) return std::nullopt;
  const String Stamp = Name.substr(Prefix.size(), Pattern.size());
  if (Stamp.size() != Pattern.size()) return std::nullopt;
  for (std::size_t I = 0; I < Pattern.size(); ++I)
    if (Pattern[I] == u'0' ? !IsDigit(Stamp[I]) : Stamp[I] != Pattern[I]) return std::nullopt;
  const String Rest = Name.substr(Prefix.size() + Pattern.size(),
                                  Name.size() - Prefix.size() - Pattern.size() - Extension.size());
  if (Rest.empty()) return std::make_pair(Stamp, 1);
  // " (n)" with n from 2 on, without leading zeros.
  if (Rest.size() < 4 || Rest.size() > 10 || !Rest.starts_with(u" (") || !Rest.ends_with(u")") || Rest[2] == u'0')
    return std::nullopt;
  int Number = 0;
  for (std::size_t I = 2; I + 1 < Rest.size(); ++I) {
    if (!IsDigit(Rest[I])) return std::nullopt;
    Number = Number * 10 + (Rest[I] - u'0');
  }
  if (Number < 2) return std::nullopt;
  return std::make_pair(Stamp, Number);
}

// The dumps of Folder, oldest first.
std::vector<String> DumpsOldestFirst(const String& Folder) {
  std::vector<String> Names;
  ListFiles(Folder, DumpMask, Names);
  std::vector<std::pair<std::pair<String, int>, String>> Dumps;
  for (String& Name : Names)
    if (auto Order = DumpOrder(Name)) Dumps.emplace_back(std::move(*Order), std::move(Name));
  std::sort(Dumps.begin(), Dumps.end());
  Names.clear();
  for (auto& Dump : Dumps) Names.push_back(std::move(Dump.second));
  return Names;
}

void WriteDump(TLogFileWriter& File, const String& Reason) {
  File.WriteLine(Reason);
  for (const String& Line : TraceLogLines()) File.WriteLine(Line);
  for (const TTraceLogDumpExtension& Extension : TraceLogDumpExtensions()) Extension(File);
  File.Close();
}

}  // namespace

String WriteTraceLogDump(const String& Reason) {
  const String Settings = GetSettingsFolder();
  // Before the settings folder is known a dump would land in the current
  // folder.
  if (Settings.empty()) throw EInOutError(u"Cannot write a trace log dump: the settings folder is not known");
  const String Folder = IncludeTrailingPathDelimiter(Settings) + TraceLogsFolderName;
  int Error = 0;
  if (!ForceDirectories(Folder, &Error)) RaiseFileError(u"Cannot create folder", Folder, Error);
  const String Delimited = IncludeTrailingPathDelimiter(Folder);
  const String Stamp = platform::AnsiToHost(
      platform::FormatDateTime("yyyy-mm-dd hh-nn-ss", platform::Now(), platform::TFormatSettings()));

  String Name;
  std::exception_ptr Failure;
  {
    TLogFileWriter File;
    for (int Number = 1;; ++Number) {
      Name = DumpFileName(Stamp, Number);
      if (File.CreateNew(Delimited + Name)) break;
      if (Number == MaxDumpsPerSecond) RaiseFileError(u"Cannot create file", Delimited + Name, EEXIST);
    }
    try {
      WriteDump(File, Reason);
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  if (Failure) {
    core::OSDeleteFile(platform::HostToPath(Delimited + Name));
    std::rethrow_exception(Failure);
  }
  DeleteOldestFiles(Folder, DumpsOldestFirst(Folder), TraceLogDumpsKept, Name);
  return Delimited + Name;
}

platform::TExceptionHandler WithTraceLogDump(platform::TExceptionHandler Next) {
  return [Next = std::move(Next)](std::exception_ptr Error) {
    String Text;
    if (Error && TraceLogCount() > 0 && platform::ExceptionText(Error, Text)) {
      try {
        WriteTraceLogDump(u"Unexpected exception: " + Text);
      } catch (const std::exception& DumpError) {
        std::fprintf(stderr, "The trace log dump could not be written: %s\n", DumpError.what());
      } catch (...) {
        std::fprintf(stderr, "The trace log dump could not be written\n");
      }
    }
    if (Next) Next(Error);
  };
}

}  // namespace vdb::app
