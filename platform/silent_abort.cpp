// The silent abort exception (see the header).
#include "platform/silent_abort.h"

namespace vdb::platform {

void Abort() { throw EAbort(); }

}  // namespace vdb::platform
