#include "app/units/qt/program_main.h"

#include <QApplication>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/units/command_line.h"
#include "app/units/global_settings.h"
#include "app/units/job_dm.h"
#include "app/units/lib_dm.h"
#include "app/units/path_utils.h"
#include "app/units/program_startup.h"
#include "app/units/qt/admin_check_n_repair_form.h"
#include "app/units/trace_log_dump.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "platform/ui/qt/qt_application.h"

namespace vdb::app {

namespace {

// Shows the exception on its way in an error box, its text also on standard
// error.
void ReportException(platform::ui::TApplication& Application) {
  const std::exception_ptr Error = std::current_exception();
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    std::cerr << E.what() << std::endl;
  } catch (...) {
  }
  Application.HandleException(Error);
}

}  // namespace

int RunCheckAndRepairProgram(int& Argc, char** Argv) {
  // The default engine and session first, gone last.
  const dataset::TVDBDataSetLayer Layer;
  ReadCommandLine(std::vector<std::string>(Argv, Argv + Argc));
  platform::ui::TApplication Application(Argc, Argv, GetInstallationTitle());
  // An unexpected exception also leaves the trace log's recent lines in a
  // dump, when the data modules wrote any.
  platform::SetApplicationExceptionHandler(
      WithTraceLogDump([&Application](std::exception_ptr Error) { Application.HandleException(Error); }));
  int Status = 0;
  {
    TJobDM JobDM(nullptr);
    TLibDM LibDM(nullptr);
    try {
      InitSettingsPaths();
      ResolveDatabaseFolders();
      OpenDatabasesAtStartup();
    } catch (...) {
      ReportException(Application);
      try {
        CloseDatabasesAtShutdown();
      } catch (...) {
      }
      return 1;
    }
    {
      TfmAdminCheckNRepair Form;
      Form.SetStartupFindings(DatabasesDM()->LockTableFindings());
      Application.SetMainForm(&Form);
      Status = Application.Run();
      Application.SetMainForm(nullptr);
    }
    // A failure of the close is shown like any other, and ends the program
    // with status 1: it never leaves the program as an exception.
    try {
      CloseDatabasesAtShutdown();
    } catch (...) {
      ReportException(Application);
      if (Status == 0) Status = 1;
    }
  }
  return Status;
}

}  // namespace vdb::app
