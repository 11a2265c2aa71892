// The command-line values of the process: -u<text>, -j<integer>,
// -m<integer>, -s<integer> and the flag -ns. Each argument after the
// program name is taken by the first of -u, -p, -j, -m, -s, -ns that is a
// prefix of it (without regard to case); the value is characters 3 to 101
// of the argument; a later switch wins; an argument no switch takes is
// ignored. The value of -p (a password) is consumed and kept nowhere.
// Nothing in this program reads the values.
#pragma once

#include <string>
#include <vector>

#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

struct TCommandLineValues {
  String User;
  int JobID = 0;
  int M = 0;
  int S = -1;
  bool NS = false;
};

const TCommandLineValues& CommandLineValues();
// From the defaults, the values of Args (the program name first).
void ReadCommandLine(const std::vector<std::string>& Args);

}  // namespace vdb::app
