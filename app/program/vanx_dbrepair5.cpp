// The check-and-repair tool. Its memory holds the database passwords, so
// it writes no core file, whatever the limits it was started with. Every
// report it previews shows in the application's print preview, registered
// from the program's start to its end.
#include "app/reports/qt/print_preview_form.h"
#include "app/units/qt/program_main.h"
#include "engine/core/vdb_os_system.h"

int main(int argc, char** argv) {
  vdb::core::OSDisableCoreDumps();
  const vdb::app::reports::TPrintPreviewRegistration PrintPreview;
  return vdb::app::RunCheckAndRepairProgram(argc, argv);
}
