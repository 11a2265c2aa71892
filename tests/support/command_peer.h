// A second process that runs a test's commands, one line each.
//
// The child's side (ServeCommands, inside a registered child, see
// child_process.h) says "ready", then hands every line it is sent to Run,
// split into its first word, its last word and what lies between, until
// "quit" or the end of its input: a command Run did is answered
// "ok", one it could not do ends the child with exit code 2. The test's
// side (PeerRuns) starts the child, sends the commands one after another,
// expects an "ok" for each, then sends "quit" and expects exit code 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vdbtest {

// A command line "<verb> <middle> <last>"; the middle may hold blanks.
struct TPeerCommand {
  std::string Verb, Middle, Last;
};

// The child's exit code.
int ServeCommands(const std::function<bool(const TPeerCommand& Command)>& Run);
void PeerRuns(const std::string& Child, const std::vector<std::string>& Args,
              const std::vector<std::string>& Commands);

}  // namespace vdbtest
