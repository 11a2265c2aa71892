// Reads a file of the report layer whole (a template, the report header
// file, an image the user chose) through the engine's OS layer, holding no
// more than a limit: a file that grows past it while it is read is refused
// all the same. A name that leads nowhere is told apart from a file that
// cannot be read, and that from one that is too large. A file another
// process holds for the moment it puts a new copy in place (a sharing
// violation) is waited for, up to a second.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host_string.h"

namespace vdb::app::reports {

using platform::String;

enum class TFileReadOutcome { frRead, frMissing, frTooLarge, frFailed };

struct TFileBytes {
  TFileReadOutcome Outcome = TFileReadOutcome::frFailed;
  // The file's bytes when read; empty otherwise.
  std::string Bytes;
  // With frMissing and frFailed, the system's error value.
  int Error = 0;
  // The system's reason for Error.
  String Reason() const;
};

TFileBytes ReadFileBytes(const String& FileName, std::size_t Limit);

}  // namespace vdb::app::reports
