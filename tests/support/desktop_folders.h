// A desktop of one's own for a test: HOME, XDG_DATA_HOME, XDG_DATA_DIRS and
// XDG_CONFIG_HOME point into a fresh temporary folder while the object
// lives, and the process's settings are computed from them; the old
// environment comes back afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace vdbtest {

class DesktopFolders {
 public:
  DesktopFolders();
  ~DesktopFolders();
  DesktopFolders(const DesktopFolders&) = delete;
  DesktopFolders& operator=(const DesktopFolders&) = delete;

  const std::string& Root() const { return dir_.Path(); }
  std::string Home() const { return dir_ / "home"; }
  std::string DataHome() const { return dir_ / "data"; }
  std::string CommonData() const { return dir_ / "common"; }
  // U, C and S as the file system's paths, each ending in "/".
  std::string UserData() const;
  std::string CommonProductData() const;
  std::string Settings() const;

  // Sets or removes (nullopt) one variable until the object goes away.
  void SetEnv(const std::string& name, const std::optional<std::string>& value);

 private:
  TempDir dir_{"vdb_desktop"};
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes Text to Path, making the folders above it.
void WriteTextFile(const std::string& path, const std::string& text);
void MakeFolders(const std::string& path);

}  // namespace vdbtest
