// The check of the resource records of the Jobs database ("Material",
// "Labour", "Plant", "SubCon", in this order) against the items: a resource
// belongs to an item of its job. For an orphan the repair adds the missing
// item, last in its job's display order, so that the other resources of
// that item find it; a job that is missing too is made by the check of the
// orphan items that follows.
//
// An orphan whose JobID is null or not above 0 names no parent that could
// be made: it is reported and left in place.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckOrphanResources final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

// The resource tables of a job, in the order the checks walk them, and the
// index that keeps the resources of one item together in display order.
inline constexpr const char16_t* JobResourceTables[] = {u"Material", u"Labour", u"Plant", u"SubCon"};
inline constexpr char16_t DisplayOrderIndex[] = u"DisplayOrderIX";

}  // namespace vdb::app::checks
