#include "support/command_peer.h"

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace vdbtest {

int ServeCommands(const std::function<bool(const TPeerCommand& Command)>& Run) {
  ChildWriteLine("ready");
  for (;;) {
    const std::string line = ChildReadLine();
    if (line.empty() || line == "quit") return 0;
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string::npos || last == first) return 2;
    if (!Run({line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)})) return 2;
    ChildWriteLine("ok");
  }
}

void PeerRuns(const std::string& Child, const std::vector<std::string>& Args,
              const std::vector<std::string>& Commands) {
  vdbtest::Child peer(Child, Args);
  ASSERT_EQ(peer.ReadLine(), "ready");
  for (const std::string& command : Commands) {
    peer.Send(command);
    ASSERT_EQ(peer.ReadLine(), "ok") << command;
  }
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace vdbtest
