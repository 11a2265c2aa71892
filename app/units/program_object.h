// The program-wide object slot and its predicate.
#pragma once

namespace vdb::app {

// The program-wide object: a slot this program never fills, so that every
// caller that asks it (the databases module before its schema updates)
// finds it empty. Its predicate is true when its two values are equal.
struct TProgramObject {
  int FirstValue = 0;
  int SecondValue = 0;
};
const TProgramObject* ProgramObject();
bool ProgramObjectValuesEqual(const TProgramObject& Object);

}  // namespace vdb::app
