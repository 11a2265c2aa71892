// Users and a group for tests of folders shared through a group, as
// administrators share the database folders: an unprivileged user the tests
// run peers as, and a group that neither the test process nor that user
// belongs to, which a folder and its files can be given (a test run as root
// may give any group).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vdbtest {

struct UnprivilegedUser {
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// The system's "nobody", when it has one.
std::optional<UnprivilegedUser> FindUnprivilegedUser();

// A group other than the process's own group and the unprivileged user's:
// the system's "users" when it has one and it differs from both, else a
// group id no one has.
gid_t SharedGroupId();

// In a child process: becomes User, with Groups as its supplementary
// groups; false when the process may not.
bool BecomeUser(const UnprivilegedUser& User, const std::vector<gid_t>& Groups);

// The owner group and the permission bits (07777) of Path; gid -1 and mode
// 0 when it cannot be looked at.
struct GroupAndMode {
  gid_t Gid = static_cast<gid_t>(-1);
  mode_t Mode = 0;
  bool operator==(const GroupAndMode&) const = default;
};
GroupAndMode GroupAndModeOf(const std::string& Path);
std::string Describe(const GroupAndMode& Value);

// Gives Folder and every file in it (not below) the group and the mode
// (files FileMode, the folder FolderMode), as "chgrp -R" and "chmod -R g+rwX"
// would; false when any cannot be changed.
bool ShareFolder(const std::string& Folder, gid_t Group, mode_t FolderMode, mode_t FileMode);

// Sets the process's umask for the object's lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t Mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace vdbtest
