// The signed-in user of the product, as this program knows it, and the
// level every job it creates gets. The product's sign-in is not part of
// this program: the current user has an empty name and level 0.
#pragma once

#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

String CurrentUserName();
Integer CurrentUserLevel();

// The level of a job created by a user of level Level: Level when it lies
// in 1 to 5, else 5 (the levels the jobs check accepts).
Integer NewJobLevel(Integer Level);

}  // namespace vdb::app
