// Text tables the program fills when it starts: the two answers of the
// About box ("No", "Yes", indexed by a boolean) and the seven record-type
// captions. Nothing of this program reads them yet beyond their tests.
#pragma once

#include <array>

#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

const std::array<String, 2>& AboutNoYesTexts();
const std::array<String, 7>& RecordTypeTexts();

}  // namespace vdb::app
