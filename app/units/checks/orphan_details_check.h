// The checks of the records of the Jobs database that belong to a job:
// the items ("Items") and the sub-job entries of master jobs ("SubJobs").
// A record whose JobID is not among the jobs of the working list is an
// orphan; the repair makes the missing job (a master job for sub-job
// entries) with the new-job defaults (new_job_defaults.h) and adds it to
// the list. The job made is in no folder: the folder contents check, later
// in the run, files it under SuperUser.
//
// Both run on a complete job list only: when the jobs check raised before
// it had read its whole table, each writes why it skips instead, since it
// would make jobs that exist. An orphan whose JobID is null or not above 0
// names no job that could be made: it is reported and left in place.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

// What sets the two checks apart: their table and texts.
struct TOrphanDetails {
  const char16_t* Heading;
  const char16_t* SkipText;
  const char16_t* TableName;
  // The field of the record's text in the finding.
  const char16_t* TextField;
  // "<FindingStart><text><FindingIDText><JobID>".
  const char16_t* FindingStart;
  const char16_t* FindingIDText;
  // "Unable to restore <CorruptName> ID <JobID>: ...".
  const char16_t* CorruptName;
  // The job made: "(Ref <n>)<JobText>"; its kind 6 line "<MadeStart>
  // (ref <n>)<MadeEnd>".
  const char16_t* JobText;
  const char16_t* MadeStart;
  const char16_t* MadeEnd;
  bool MasterJob;
  // The reference of the first job made; each one made takes the next.
  Integer FirstReference;
};

class TCheckOrphanDetails : public TLogicalCheck {
 public:
  explicit TCheckOrphanDetails(const TOrphanDetails& Details) : FDetails(Details) {}
  bool Run(TCheckContext& Context) const override;

 private:
  const TOrphanDetails& FDetails;
};

class TCheckOrphanItems final : public TCheckOrphanDetails {
 public:
  TCheckOrphanItems();
};

class TCheckOrphanSubJobs final : public TCheckOrphanDetails {
 public:
  TCheckOrphanSubJobs();
};

}  // namespace vdb::app::checks
