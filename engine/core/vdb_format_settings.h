// The engine's number, date and time format settings: the class library's
// format settings under the engine's name.
//
// Every conversion that the system describes as using "the host's" or "the
// global" format settings reads one explicit object of this type; the engine
// manager owns the object of the engine (guarded by its locale section).
#pragma once

#include "platform/format_settings.h"

namespace vdb::core {

using TVDBFormatSettings = platform::TFormatSettings;

}  // namespace vdb::core
