// The class library's only calls of the operating system: a file opened by
// path, read, written, positioned, sized and synced. Every call is checked;
// a failure gives false and leaves errno as the system set it, and a write
// reports how many bytes reached the file (a short count is a failure).
#pragma once

#include <cstdint>
#include <string>

namespace vdb::platform {

class TOSFile {
 public:
  enum TOpenMode { omRead, omWrite, omReadWrite, omCreate, omCreateNew };

  TOSFile() = default;
  TOSFile(const TOSFile&) = delete;
  TOSFile& operator=(const TOSFile&) = delete;
  ~TOSFile();

  // Path is the file system's bytes. omCreate creates or empties the file;
  // omCreateNew creates a file that must not exist and follows no link.
  bool Open(const std::string& Path, TOpenMode Mode, unsigned Permissions = 0666);
  bool IsOpen() const { return FHandle >= 0; }
  bool Close();

  // Bytes read (0 at the end), or -1 on a failure.
  std::int64_t Read(void* Buffer, std::int64_t Count);
  // Bytes written; fewer than Count on a failure.
  std::int64_t Write(const void* Buffer, std::int64_t Count);
  // The new position, or -1 on a failure (origins 0 to 2 as SEEK_SET,
  // SEEK_CUR and SEEK_END).
  std::int64_t Seek(std::int64_t Offset, int Origin);
  std::int64_t Size();
  bool Truncate(std::int64_t Size);
  bool Sync();

 private:
  int FHandle = -1;
};

// The system's text for an error number.
std::string OSErrorText(int Error);
// Renames From to To, replacing To; false on a failure.
bool OSReplaceFile(const std::string& From, const std::string& To);
bool OSDeleteFile(const std::string& Path);

}  // namespace vdb::platform
