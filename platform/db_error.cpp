#include "platform/db_error.h"

// EDatabaseError is defined in its header; this unit anchors the library.
namespace vdb::platform {}
