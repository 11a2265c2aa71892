// The lines a repair ("&6") writes for the logical damages of the demo
// set, as "(level,kind) text": each finding followed by its repair, and a
// finding that a repair before it mended not met again.
#pragma once

#include <string>
#include <vector>

namespace vdbtest {

// The logical checks' lines of the Jobs database.
const std::vector<std::string>& JobsLogicalRepairLines();
// The logical checks' lines of the Library database.
const std::vector<std::string>& LibraryLogicalRepairLines();

}  // namespace vdbtest
