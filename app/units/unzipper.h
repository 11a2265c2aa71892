// The unzipper of the physical check: opens a ZIP archive by file name,
// finds a member by its whole stored name and extracts it over a file of
// the target folder.
//
// An archive is untrusted input. A member is found only by its whole name,
// compared without regard to case; a stored name holding "/", "\" or ".."
// never matches (it is never cut to its last part). The file written is the
// one the caller names inside the target folder, never a path taken from
// the archive. A member is extracted only when it is stored or deflated,
// not encrypted, states a size of at most MaxMemberSize and inflates to
// exactly that size; its bytes go to a new temporary file in the target
// folder, which is flushed, given the owner group and permission bits of
// the target, and then renamed over the target in one step, the replaced
// file held exclusively across the rename. A target without write
// permission is not replaced. Every failure
// raises EUnzipError with the reason and leaves the target as it was, with
// no temporary file behind.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

class EUnzipError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

class TUnzipper {
 public:
  // The largest member size that is extracted.
  static constexpr std::uint64_t MaxMemberSize = 64ull * 1024 * 1024;

  TUnzipper();
  ~TUnzipper();
  TUnzipper(const TUnzipper&) = delete;
  TUnzipper& operator=(const TUnzipper&) = delete;

  // Setting the archive's name closes an archive that was open.
  const String& ArchiveName() const { return FArchiveName; }
  void SetArchiveName(const String& Value);
  const String& TargetFolder() const { return FTargetFolder; }
  void SetTargetFolder(const String& Value);

  // Opens the archive when it is not open; an unreadable archive raises
  // with the reason.
  void Open();
  void Close();

  // Whether the archive holds a member of exactly this name (without regard
  // to case). Opens the archive first.
  bool HasMember(const String& MemberName);
  // Extracts the member over TargetFolder + TargetFileName (a bare name;
  // an existing file of that name without regard to case is replaced).
  // The new file takes the group and mode of ModelFileName (a bare name in
  // the target folder; empty: the target itself), when that file exists.
  void ExtractOver(const String& MemberName, const String& TargetFileName, const String& ModelFileName = {});

 private:
  struct TArchive;
  // The index of the member, or -1.
  std::int64_t FindMember(const String& MemberName);

  String FArchiveName;
  String FTargetFolder;
  std::unique_ptr<TArchive> FArchive;
};

}  // namespace vdb::app
