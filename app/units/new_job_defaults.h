// The values every job this program creates starts with: the access level
// of its creator's level (NewJobLevel), the default labour rate and hours
// per day of the option table, today's date of the platform clock as its
// creation date and the current user as its creator.
#pragma once

#include "platform/dataset.h"

namespace vdb::app {

// The hours per day of a new job: the option when it lies in 1 to 24,
// else 8.
double NewJobHoursPerDay();

// Sets the fields Level, LabourRate, HoursPerDay, CreateDate and CreateUser
// of the record of Jobs being appended.
void SetNewJobDefaults(platform::TDataSet& Jobs);

}  // namespace vdb::app
