// The databases connected as the program connects them: the settings of the
// desktop the environment names (support/desktop_folders.h), the database
// folders resolved from them, and the databases data module open, on a
// computer name of the test's choosing. The object undoes it all when it
// goes: the module closed and freed, the session's passwords removed, the
// host name reader and the settings as they were.
#pragma once

#include <memory>
#include <string>

namespace vdb::app {
class TDatabasesDM;
}

namespace vdbtest {

class ProgramConnection {
 public:
  explicit ProgramConnection(const std::string& ComputerName);
  ~ProgramConnection();
  ProgramConnection(const ProgramConnection&) = delete;
  ProgramConnection& operator=(const ProgramConnection&) = delete;

 private:
  std::unique_ptr<vdb::app::TDatabasesDM> databases_;
};

}  // namespace vdbtest
