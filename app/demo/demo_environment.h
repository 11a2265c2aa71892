// The demo environment of the check-and-repair tool, set up by the demo
// program: the settings folder S, the database key file with the two table
// passwords, the demo Jobs and Library databases in U + "Jobs" and
// U + "Library", and the two blank-database ZIPs in C + "dbzips/". U, S and
// C are the application's settings folders (app/units/path_utils.h), which
// follow the XDG variables.
//
// Nothing that exists is ever overwritten:
// - A database folder that holds tables is left as it is and reported as
//   existing. A database is built in a new folder beside its place and moved
//   there whole when it is complete, so a build that fails or is killed
//   leaves no half database that a later run would take for an existing
//   one.
// - An existing key file is reused, never rewritten: the databases are
//   encrypted with its passwords. A missing key file is written with two
//   new passwords of seven letters and digits from the system's random
//   source, but only when neither database nor ZIP exists (they would be
//   encrypted with passwords no longer known).
// - A missing ZIP is written from the definitions with the key file's
//   passwords; an existing one is left.
// A key file that cannot be read, a key file that lacks a password, a
// database or ZIP without a key file, or a place that is not a folder stops
// the set-up before it changes anything, with a message naming the file.
// The damaged set is made only on databases this run builds: it is refused,
// again before anything changes, when either database exists.
//
// No password appears in any output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/demo/demo_rows.h"

namespace vdb::app::demo {

// The damages made on the fresh databases: none, the physical ones
// (damaged_demo_set.h), the logical ones (logical_damages.h), or both, the
// logical ones first.
enum TDemoDamage { ddNone, ddPhysical, ddLogical, ddBoth };

struct TDemoOptions {
  TDemoSize Size = dsSmall;
  TDemoDamage Damage = ddNone;
};

// Reads the program's arguments ("--size=small", "--size=large" or
// "--size small|large", and "--damaged", the same as
// "--damaged=physical", "--damaged=logical" or "--damaged=both"); false,
// with the reason in Error, for an argument it does not know.
bool ParseDemoOptions(const std::vector<std::string>& Args, TDemoOptions& Options, std::string& Error);

// What the set-up found and did goes to Out, a reason it stopped to Err.
// Result: 0 when the environment is complete, 1 otherwise.
int SetUpDemoEnvironment(const TDemoOptions& Options, std::ostream& Out, std::ostream& Err);

// The usage text of the demo program.
std::string DemoUsage();

}  // namespace vdb::app::demo
