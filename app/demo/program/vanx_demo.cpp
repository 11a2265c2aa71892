// The demo program: sets up the demo environment of the check-and-repair
// tool in the application's settings folders (see
// app/demo/demo_environment.h). Exit 0 when the environment is complete, 1
// when it is not, 2 for an argument it does not know.
#include <iostream>
#include <string>
#include <vector>

#include "app/demo/demo_environment.h"
#include "engine/core/vdb_os_system.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"

int main(int argc, char** argv) {
  // It reads and writes the database passwords: no core file holds them.
  vdb::core::OSDisableCoreDumps();
  const std::vector<std::string> args(argv + 1, argv + argc);
  vdb::app::demo::TDemoOptions options;
  std::string error;
  if (!vdb::app::demo::ParseDemoOptions(args, options, error)) {
    std::cerr << "vanx_demo: " << error << "\n" << vdb::app::demo::DemoUsage();
    return 2;
  }
  // The engine, started as the application starts it.
  const vdb::dataset::TVDBDataSetLayer layer;
  vdb::dataset::GetEngineInstance()->SetActive(true);
  return vdb::app::demo::SetUpDemoEnvironment(options, std::cout, std::cerr);
}
