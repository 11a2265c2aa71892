// A fresh, empty folder for one test, removed with everything in it when the
// object goes away.
#pragma once

#include <string>

namespace vdbtest {

class TempDir {
public:
  explicit TempDir(const std::string& prefix = "vdb_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path of Name inside the folder.
  std::string operator/(const std::string& Name) const { return path_ + "/" + Name; }

private:
  std::string path_;
};

}  // namespace vdbtest
