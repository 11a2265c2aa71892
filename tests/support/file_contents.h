// Whole files on disk as bytes or text: for tests that prepare a file, damage
// one, or compare what the engine wrote.
#pragma once

#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

// The whole content of a file; empty when it cannot be read.
std::vector<vdb::core::Byte> ReadFileBytes(const std::string& Path);
std::string ReadWholeFile(const std::string& Path);

// Creates the file, or replaces its content, with Bytes or Text (without
// Text: an empty file).
void WriteFileBytes(const std::string& Path, const std::vector<vdb::core::Byte>& Bytes);
void WriteFileText(const std::string& Path, const std::string& Text = "");

}  // namespace vdbtest
