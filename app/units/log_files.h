// The files of the application's logs (the repair logs and the trace log
// dumps): a log file written line by line, the listing of a log folder,
// and the clean-up that keeps a folder's newest logs.
//
// Log files are UTF-8 with CR LF line ends. Folders and file names are host
// strings; the file system is reached through the class library's file
// and the engine's OS layer.
#pragma once

#include <string>
#include <vector>

#include "app/units/path_utils.h"
#include "platform/os_file.h"

namespace vdb::app {

// Raises EInOutError "<What> "<file name>". <the system's reason for Error>".
[[noreturn]] void RaiseFileError(const char16_t* What, const String& FileName, int Error);

// Appends Text to Out as UTF-8.
void AppendUtf8(std::string& Out, const String& Text);

// A log file being written: lines are gathered and written in chunks of
// 64 KiB. Failures raise EInOutError with the file's name and the system's
// reason: "Cannot create file "<name>". <reason>" and "Cannot write to file
// "<name>". <reason>". A writer that goes without Close closes the file
// without writing what is pending.
class TLogFileWriter {
 public:
  TLogFileWriter() = default;
  TLogFileWriter(const TLogFileWriter&) = delete;
  TLogFileWriter& operator=(const TLogFileWriter&) = delete;

  // Creates the file, emptying one of that name.
  void Create(const String& FileName);
  // Creates a file that must not exist yet (a link in its place counts as
  // existing); false when one does, a failure raised for any other reason.
  bool CreateNew(const String& FileName);

  // Appends Line and a line end.
  void WriteLine(const String& Line);
  // The text of the line being built, to append to; EndLine ends it.
  std::string& Pending() { return FBuffer; }
  void EndLine();

  // Writes what is pending and closes the file.
  void Close();
  const String& FileName() const { return FFileName; }

 private:
  void Flush(bool All);

  platform::TOSFile FFile;
  String FFileName;
  std::string FBuffer;
};

// Clears List and fills it with the names (without folder) of the plain
// files of Folder matching Mask ("*" any run, without regard to case),
// sorted without regard to case.
void ListFiles(const String& Folder, const String& Mask, std::vector<String>& List);

// Deletes files of Folder named in Names, oldest first, until Kept of them
// remain, never the one named Saved (the log just written, which stays even
// when a clock set back makes it sort first). Failures are ignored.
void DeleteOldestFiles(const String& Folder, const std::vector<String>& NamesOldestFirst, std::size_t Kept,
                       const String& Saved);

}  // namespace vdb::app
