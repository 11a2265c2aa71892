// The check-and-repair tool. Its memory holds the database passwords, so
// it writes no core file, whatever the limits it was started with.
#include "app/units/qt/program_main.h"
#include "engine/core/vdb_os_system.h"

int main(int argc, char** argv) {
  vdb::core::OSDisableCoreDumps();
  return vdb::app::RunCheckAndRepairProgram(argc, argv);
}
