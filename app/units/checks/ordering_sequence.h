// The display orders of one group of records (the current range of a table
// of the Jobs database: the items of a job, the resources of an item, the
// sub-jobs of a master job), which the user can change: the records of a
// group, sorted by display order, are numbered 1, 2, 3 and so on.
//
// A wrong sequence is a finding in every mode. When repairing, each record
// out of place is found by its key field inside the range and given its
// position; records with equal display orders keep the order of their key
// values, so that every run numbers them the same way.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

// Checks the group of Table's current range and renumbers it when
// repairing; Description names the group in the finding ("for job <...>").
// A failure is logged (kind 3) and sets the check's flag, and the check
// goes on with its next group. A stop ends the routine at once.
void CheckOrderingSequence(TCheckScope& Scope, dataset::TVDBTable& Table, const String& Description,
                           const String& KeyFieldName);

// The heading of an ordering check of Title ("Items").
String OrderingHeading(const String& Title);

}  // namespace vdb::app::checks
