#include "support/file_contents.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vdbtest {

std::vector<vdb::core::Byte> ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<vdb::core::Byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::vector<vdb::core::Byte>> ReadTableFiles(const std::string& Folder,
                                                                   const std::string& Table) {
  std::map<std::string, std::vector<vdb::core::Byte>> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(Table + ".", 0) == 0 && name.find(".lck") == std::string::npos)
      files[name] = ReadFileBytes(entry.path().string());
  }
  return files;
}

std::set<std::string> FolderNames(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::map<std::string, std::vector<vdb::core::Byte>> ReadFolderFiles(const std::string& Folder) {
  std::map<std::string, std::vector<vdb::core::Byte>> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

void WriteFileBytes(const std::string& Path, const std::vector<vdb::core::Byte>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

void WriteFileText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

}  // namespace vdbtest
