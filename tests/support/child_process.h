// Child processes for tests that need a second (or third) process: a test
// program re-runs itself with "--vdb-child=NAME arg..." and the registered
// function NAME runs instead of the tests.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vdbtest {

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

// Registers a child entry point; use at namespace scope:
//   static bool reg = vdbtest::RegisterChild("name", [](auto& args) { ... });
bool RegisterChild(const std::string& name, ChildMain fn);

// Called by main(): runs the requested child and sets rc when the command
// line asks for one.
bool RunChildIfRequested(int argc, char** argv, int& rc);

// A running child process. Its standard input and output are pipes, so a
// test can hand it lines and wait for its replies (for example "locked").
// Its standard error goes to errorFile when one is named. A child starts
// without the soft address-space limit of its parent (the sanitizers
// reserve their shadow memory at start); one that needs a limit sets its
// own.
class Child {
public:
  Child(const std::string& name, const std::vector<std::string>& args = {}, const std::string& errorFile = "");
  ~Child();  // kills the child when it is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Send(const std::string& line);          // writes line + "\n"
  std::string ReadLine(int timeoutMs = 20000);  // "" on time-out or end
  int Wait();                                   // exit code, -signal when killed
  void Kill();
  pid_t Pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_;
  bool waited_ = false;
  int status_ = 0;
};

// Runs the program Path with Args and, over this process's environment, the
// variables of Environment ("NAME=value"); waits for it to end. Output
// receives what it wrote to its standard output and standard error, in the
// order written. Result: its exit code, -signal when killed.
int RunProgram(const std::string& Path, const std::vector<std::string>& Args,
               const std::vector<std::string>& Environment, std::string& Output);

// Inside a child: one line from standard input ("" at the end) and a line to
// standard output, flushed.
std::string ChildReadLine();
void ChildWriteLine(const std::string& line);

}  // namespace vdbtest
