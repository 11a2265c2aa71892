#include "app/units/log_files.h"

#include <cerrno>

#include "engine/core/vdb_os_files.h"

namespace vdb::app {

namespace {

constexpr std::size_t WriteChunk = 65536;

}  // namespace

void AppendUtf8(std::string& Out, const String& Text) {
  // Most lines are plain ASCII and go straight in.
  const std::size_t Start = Out.size();
  Out.resize(Start + Text.size());
  char* Next = Out.data() + Start;
  for (const char16_t C : Text) {
    if (C >= 0x80) {
      Out.resize(Start);
      Out += platform::HostToUtf8(Text);
      return;
    }
    *Next++ = static_cast<char>(C);
  }
}

void RaiseFileError(const char16_t* What, const String& FileName, int Error) {
  throw EInOutError(String(What) + u" \"" + platform::PathToHost(platform::HostToPath(FileName)) + u"\". " +
                    platform::Utf8ToHost(platform::OSErrorText(Error)));
}

void TLogFileWriter::Create(const String& FileName) {
  FFileName = FileName;
  FBuffer.clear();
  FBuffer.reserve(WriteChunk + 1024);
  if (!FFile.Open(platform::HostToPath(FileName), platform::TOSFile::omCreate)) RaiseFileError(u"Cannot create file", FFileName, FFile.Error());
}

bool TLogFileWriter::CreateNew(const String& FileName) {
  FFileName = FileName;
  FBuffer.clear();
  FBuffer.reserve(WriteChunk + 1024);
  if (FFile.Open(platform::HostToPath(FileName), platform::TOSFile::omCreateNew)) return true;
  if (FFile.Error() == EEXIST) return false;
  RaiseFileError(u"Cannot create file", FFileName, FFile.Error());
}

void TLogFileWriter::WriteLine(const String& Line) {
  AppendUtf8(FBuffer, Line);
  EndLine();
}

void TLogFileWriter::EndLine() {
  FBuffer += "\r\n";
  Flush(false);
}

void TLogFileWriter::Flush(bool All) {
  if (FBuffer.empty() || (!All && FBuffer.size() < WriteChunk)) return;
  const auto Size = static_cast<std::int64_t>(FBuffer.size());
  if (FFile.Write(FBuffer.data(), Size) != Size)
    RaiseFileError(u"Cannot write to file", FFileName, FFile.Error() ? FFile.Error() : EIO);
  FBuffer.clear();
}

void TLogFileWriter::Close() {
  Flush(true);
  if (!FFile.Close()) RaiseFileError(u"Cannot write to file", FFileName, FFile.Error());
}

void ListFiles(const String& Folder, const String& Mask, std::vector<String>& List) {
  List.clear();
  if (Folder.empty()) return;
  std::vector<core::AnsiString> Names;
  core::OSListFiles(Names, platform::HostToPath(IncludeTrailingPathDelimiter(Folder) + Mask), true);
  for (const core::AnsiString& Name : Names) List.push_back(platform::PathToHost(Name));
}

void DeleteOldestFiles(const String& Folder, const std::vector<String>& NamesOldestFirst, std::size_t Kept,
                       const String& Saved) {
  const String Delimited = IncludeTrailingPathDelimiter(Folder);
  std::size_t Remaining = NamesOldestFirst.size();
  for (std::size_t I = 0; I < NamesOldestFirst.size() && Remaining > Kept; ++I) {
    if (NamesOldestFirst[I] == Saved) continue;
    core::OSDeleteFile(platform::HostToPath(Delimited + NamesOldestFirst[I]));
    --Remaining;
  }
}

}  // namespace vdb::app
