// The check of the display orders of the resources of each item, in the
// four resource tables of the Jobs database in turn: each table is limited,
// on its display order index, to one item of one job of the working list
// at a time, and each group is checked by CheckOrderingSequence.
//
// Each table is a pass of its own, with its heading and level: a failure
// ends that table's pass only, and the next table is still checked. The
// check stands for four steps of the overall bar and advances it once
// after each table; a stop ends the whole check at once, without that
// table's step.
#pragma once

#include <vector>

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckResourceOrdering final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

// The items of one job in their primary order: their ids and display
// orders.
struct TJobItems {
  std::vector<Integer> IDs;
  std::vector<Integer> DisplayOrders;
};

// The items of job JobID, read through Items (an open component on "Items"
// in its primary order), which is left without a range.
void LoadJobItems(dataset::TVDBTable& Items, Integer JobID, TJobItems& JobItems);

}  // namespace vdb::app::checks
