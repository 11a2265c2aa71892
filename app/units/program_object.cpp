#include "app/units/program_object.h"

namespace vdb::app {

const TProgramObject* ProgramObject() { return nullptr; }

bool ProgramObjectValuesEqual(const TProgramObject& Object) { return Object.FirstValue == Object.SecondValue; }

}  // namespace vdb::app
