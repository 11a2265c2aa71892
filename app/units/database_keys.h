// The database key file: the table passwords of the Jobs and the Library
// database, kept out of the program in "DatabaseKeys.INI" in the common
// data folder C, section [Databases], keys JobsDB and LibDB.
//
// The file is the only place a password is written in the clear. It is
// created with mode 0600 from its first byte, and so is the temporary file
// a write replaces it from. A write over an existing file keeps that file's
// group and its permission bits without those for others (an administrator
// who gave a group read access keeps it); the tool never widens them. No
// text of this unit, no message and no exception ever holds a password.
#pragma once

#include <functional>
#include <string>

#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

class TDatabaseKeyFile {
 public:
  // The file in the common data folder.
  TDatabaseKeyFile();
  // The file FileName (a host string); for tests.
  explicit TDatabaseKeyFile(String FileName);

  const String& FileName() const { return FFileName; }

  // The password of the key, or empty when the file or the key is missing.
  // A file that exists and cannot be read raises platform::Exception
  // naming it.
  String ReadJobsPassword() const;
  String ReadLibraryPassword() const;

  // Writes both passwords, creating the file (and the folders above it)
  // when missing; other keys and comments of the file stay. Raises
  // platform::Exception naming the file on a failure, which leaves the old
  // file as it was.
  void WritePasswords(const String& JobsPassword, const String& LibraryPassword) const;

  // Test seam: runs with the temporary file's name after it is written and
  // before it replaces the key file.
  std::function<void(const std::string& TempName)> OnBeforeReplace;

 private:
  String ReadKey(const String& Key) const;
  String FFileName;
};

}  // namespace vdb::app
