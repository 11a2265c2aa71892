// Another user of a database folder shared through a group: a child process
// that becomes the unprivileged user (shared_group.h), with the group Group
// among its groups unless it is "-", and then works on the database in
// Folder with the password Password. Action is
//   "open"      every table opened as the tool's other users open it, one
//               line per table: "<table> rw", "<table> ro" or the failure;
//   "optimise"  Items optimised, its backups kept: "optimised" or the
//               failure.
// The lines come back in the order written; a child that cannot become the
// user gives the one line "no-user".
#pragma once

#include <string>
#include <vector>

namespace vdbtest {

// Registers the child in the calling test program; call it from a static
// initialiser of the program's test file.
bool RegisterSharedFolderUserChild();

std::vector<std::string> RunSharedFolderUser(const std::string& Folder, const std::string& Group,
                                             const std::string& Action, const std::string& Password);

// The names of the tables of Folder (its data files without extension), in
// the folder's order.
std::vector<std::string> TableNamesIn(const std::string& Folder);

}  // namespace vdbtest
