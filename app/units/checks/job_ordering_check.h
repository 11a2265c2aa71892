// The checks of the display orders of the records of each job in a table
// of the Jobs database: the items of each job ("Items", in its primary
// order) and the sub-jobs of each master job ("SubJobs", on its display
// order index). The table is limited to one job of the working list at a
// time, and each group is checked by CheckOrderingSequence.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

// What sets the two checks apart.
struct TJobOrdering {
  // The end of the heading ("Items").
  const char16_t* Title;
  const char16_t* TableName;
  // Empty: the primary index.
  const char16_t* IndexName;
  // The field that tells the records of a job apart.
  const char16_t* KeyFieldName;
};

class TCheckJobOrdering : public TLogicalCheck {
 public:
  explicit TCheckJobOrdering(const TJobOrdering& Ordering) : FOrdering(Ordering) {}
  bool Run(TCheckContext& Context) const override;

 private:
  const TJobOrdering& FOrdering;
};

class TCheckItemOrdering final : public TCheckJobOrdering {
 public:
  TCheckItemOrdering();
};

class TCheckSubJobOrdering final : public TCheckJobOrdering {
 public:
  TCheckSubJobOrdering();
};

}  // namespace vdb::app::checks
