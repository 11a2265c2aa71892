// A child process that holds one table of a database folder exclusively,
// through the table component, until told to let go. Its arguments: the
// folder, the table's name and the database's password. It writes "locked"
// once it holds the table and lets go after the next line it reads.
#pragma once

namespace vdbtest {

inline constexpr char TableHolderChild[] = "hold-exclusive";

// Registers the child in the calling test program; call it from a static
// initialiser of the program's test file.
bool RegisterTableHolderChild();

}  // namespace vdbtest
