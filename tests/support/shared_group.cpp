#include "support/shared_group.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace vdbtest {

std::optional<UnprivilegedUser> FindUnprivilegedUser() {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
  return UnprivilegedUser{nobody->pw_uid, nobody->pw_gid};
}

gid_t SharedGroupId() {
  const std::optional<UnprivilegedUser> user = FindUnprivilegedUser();
  const auto taken = [&](gid_t Gid) { return Gid == ::getegid() || (user && Gid == user->Gid); };
  if (const group* users = ::getgrnam("users"); users != nullptr && !taken(users->gr_gid)) return users->gr_gid;
  gid_t gid = 4711;
  while (taken(gid) || ::getgrgid(gid) != nullptr) ++gid;
  return gid;
}

bool BecomeUser(const UnprivilegedUser& User, const std::vector<gid_t>& Groups) {
  return ::setgroups(Groups.size(), Groups.data()) == 0 && ::setresgid(User.Gid, User.Gid, User.Gid) == 0 &&
         ::setresuid(User.Uid, User.Uid, User.Uid) == 0;
}

GroupAndMode GroupAndModeOf(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return {};
  return {st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

std::string Describe(const GroupAndMode& Value) {
  char text[48];
  std::snprintf(text, sizeof text, "group %ld mode %04o", static_cast<long>(Value.Gid),
                static_cast<unsigned>(Value.Mode));
  return text;
}

bool ShareFolder(const std::string& Folder, gid_t Group, mode_t FolderMode, mode_t FileMode) {
  if (::chown(Folder.c_str(), static_cast<uid_t>(-1), Group) != 0 || ::chmod(Folder.c_str(), FolderMode) != 0)
    return false;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path();
    if (::chown(path.c_str(), static_cast<uid_t>(-1), Group) != 0 || ::chmod(path.c_str(), FileMode) != 0)
      return false;
  }
  return true;
}

ScopedUmask::ScopedUmask(mode_t Mask) : old_(::umask(Mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(old_); }

}  // namespace vdbtest
