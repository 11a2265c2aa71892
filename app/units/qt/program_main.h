// The check-and-repair program from its arguments to its exit status: the
// command line, the application object, the jobs and library data
// modules, the settings and database folders, the databases opened, the
// check window and its message loop, then the shut-down. An exception of
// the start-up shows an error box (its text also on standard error) and
// ends the program with status 1 before the window exists; one of the
// close after the message loop is shown the same way and ends it with
// status 1.
#pragma once

namespace vdb::app {

int RunCheckAndRepairProgram(int& Argc, char** Argv);

}  // namespace vdb::app
