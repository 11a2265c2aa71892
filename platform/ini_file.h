// INI files read whole into memory (TMemIniFile).
//
// The file is read when the object is built: UTF-8, a byte-order mark
// skipped; a file whose bytes are not valid UTF-8 is read as Windows-1252.
// CR LF, LF and CR end lines. A file above 16 MiB is refused before any byte
// is read. Sections and keys compare without regard to case; a value is the
// text after the first "=", blanks around it removed and nothing else
// ("\" and quotes stay). Comments, blank lines and the order of keys are
// kept, and UpdateFile writes the lines back in UTF-8 with the line end the
// file had (CR LF for a new file), through a temporary file in the same
// folder that is flushed, given the old file's group and mode, and then
// renamed over the old file in one step.
//
// An INI file may hold secrets (the database key file holds passwords):
// every text the object read, kept or wrote is overwritten before its
// memory is freed (the values a caller reads are the caller's).
#pragma once

#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/host_string.h"

namespace vdb::platform {

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TMemIniFile {
 public:
  static constexpr std::int64_t MaxFileSize = 16 * 1024 * 1024;

  // FileName is the file system's bytes; a missing file reads as empty.
  explicit TMemIniFile(std::string FileName);
  virtual ~TMemIniFile();

  const std::string& FileName() const { return FFileName; }

  String ReadString(const String& Section, const String& Ident, const String& Default) const;
  // Default when the key is missing or its value is no integer.
  int ReadInteger(const String& Section, const String& Ident, int Default) const;
  // An integer (0 false, others true) or True / False; else Default.
  bool ReadBool(const String& Section, const String& Ident, bool Default) const;
  // A number with the settings' decimal separator (TryStrToFloat); else
  // Default.
  double ReadFloat(const String& Section, const String& Ident, double Default,
                   const TFormatSettings& Settings) const;
  bool SectionExists(const String& Section) const;
  // True for a present key, also with an empty value.
  bool ValueExists(const String& Section, const String& Ident) const;

  void WriteString(const String& Section, const String& Ident, const String& Value);
  // Decimal text; the shortest text that reads back as Value, with the
  // settings' decimal separator.
  void WriteInteger(const String& Section, const String& Ident, int Value);
  void WriteFloat(const String& Section, const String& Ident, double Value, const TFormatSettings& Settings);
  void DeleteKey(const String& Section, const String& Ident);
  void EraseSection(const String& Section);

  // Writes the file (see above); EIniFileException on a failure, which
  // leaves the old file as it was and no temporary file.
  void UpdateFile();

 protected:
  // Runs after the temporary file is written and flushed, before it
  // replaces the old file.
  virtual void BeforeReplace(const std::string& TempName) { (void)TempName; }
  // Permission bits the temporary file is created with (before the umask),
  // so that a file holding secrets is never readable by others, not even
  // for a moment.
  virtual unsigned CreatePermissions() const { return 0644; }
  // Of the old file's permission bits, those the new file takes over (a
  // file holding secrets never passes on access for others).
  virtual unsigned KeptPermissions() const { return 0777; }

 private:
  struct TLine {
    String Text;    // the line as read or written
    String Key;     // empty for a comment or blank line
    String Value;
    void Wipe();
  };
  struct TSection {
    String Name;  // empty for the lines before the first section
    bool HasHeader = false;
    std::vector<TLine> Lines;
  };
  const TSection* FindSection(const String& Name) const;
  TSection* FindSection(const String& Name);
  const TLine* FindKey(const String& Section, const String& Ident) const;
  void Parse(const String& Text);
  std::string Compose() const;

  std::string FFileName;
  std::vector<TSection> FSections;
  String FLineEnd = u"\r\n";
  bool FByteOrderMark = false;
};

}  // namespace vdb::platform
