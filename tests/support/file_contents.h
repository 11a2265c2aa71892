// Whole files on disk as bytes or text: for tests that prepare a file, damage
// one, or compare what the engine wrote.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

// The whole content of a file; empty when it cannot be read.
std::vector<vdb::core::Byte> ReadFileBytes(const std::string& Path);
std::string ReadWholeFile(const std::string& Path);

// The files of table Table in Folder (every name that starts with the table
// name and a dot, the lock file left out) by name, with their contents.
std::map<std::string, std::vector<vdb::core::Byte>> ReadTableFiles(const std::string& Folder,
                                                                    const std::string& Table);

// The names of every entry of Folder (files and folders).
std::set<std::string> FolderNames(const std::string& Folder);
// Every file of Folder (the lock file too) by name, with its contents.
std::map<std::string, std::vector<vdb::core::Byte>> ReadFolderFiles(const std::string& Folder);

// Creates the file, or replaces its content, with Bytes or Text (without
// Text: an empty file).
void WriteFileBytes(const std::string& Path, const std::vector<vdb::core::Byte>& Bytes);
void WriteFileText(const std::string& Path, const std::string& Text = "");

}  // namespace vdbtest
