#include "support/desktop_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/units/global_settings.h"

namespace vdbtest {

DesktopFolders::DesktopFolders() {
  SetEnv("HOME", Home());
  SetEnv("XDG_DATA_HOME", DataHome());
  SetEnv("XDG_DATA_DIRS", CommonData() + ":/usr/share");
  SetEnv("XDG_CONFIG_HOME", dir_ / "config");
  MakeFolders(Home());
  vdb::app::InitSettingsPaths();
}

DesktopFolders::~DesktopFolders() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  vdb::app::InitSettingsPaths();
}

namespace {
std::string ProductSubFolder() {
  return "Vantyx/" + vdb::platform::HostToUtf8(vdb::app::GetInstallationFolderName()) + "/";
}
}  // namespace

std::string DesktopFolders::UserData() const { return DataHome() + "/" + ProductSubFolder(); }
std::string DesktopFolders::CommonProductData() const { return CommonData() + "/" + ProductSubFolder(); }
std::string DesktopFolders::Settings() const { return UserData() + "Settings/"; }

void DesktopFolders::SetEnv(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

void MakeFolders(const std::string& path) { std::filesystem::create_directories(path); }

void WriteTextFile(const std::string& path, const std::string& text) {
  MakeFolders(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace vdbtest
