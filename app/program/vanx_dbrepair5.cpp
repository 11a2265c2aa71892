// The check-and-repair tool.
#include "app/units/qt/program_main.h"

int main(int argc, char** argv) { return vdb::app::RunCheckAndRepairProgram(argc, argv); }
