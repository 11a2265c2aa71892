// The check of the records of the Library that belong to a section: every
// SectionID of the sectioned tables ("Material", "Labour", "Plant",
// "SubCon", the four resource category tables, "Supplier", "Items" and
// "ItemCats", the Library's table list but for "Sections" and the item
// resource tables) names a record of "Sections", which the check reads
// through the run's lock table tblLibSections.
//
// The missing ids are kept in the order first met. A repair gives each
// back its section, named "(Ref <n>) Check&Repair Added" from 700 on; a
// number whose name a section already has (without regard to case) is
// passed over, so that a second restore never collides with the first.
// An id that is null, not above 0 or above the sections' last
// auto-increment value cannot be a section's: it is reported and left.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckSections final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

}  // namespace vdb::app::checks
