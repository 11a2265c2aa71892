// The answers a table cursor gives the expression evaluator about the
// columns it loads: the evaluator meets cursors only through the data-source
// hooks of vdb_expr_functions.h, which every cursor installs when it is
// created (the first install counts; the hooks live as long as the process).
#pragma once

namespace vdb::cursor {

// Installs the cursor's data-source hooks unless hooks are installed already.
void InstallCursorExpressionHooks();

}  // namespace vdb::cursor
