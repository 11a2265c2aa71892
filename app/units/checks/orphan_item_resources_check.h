// The check of the item resource records of the Library ("Item_M",
// "Item_L", "Item_P", "Item_S", in this order) against the library items:
// a resource belongs to the item of its LibItemID, found by an exact Locate
// on the items' primary index. For an orphan the repair adds the missing
// item with that id, so that the other resources of the item find it.
//
// The item added is filed in the section named "Main" (without regard to
// case), else in the one of the lowest SectionID, so that the sections
// check finds nothing to say of it; a Library without sections gets no
// item. An id that is null, not above 0 or above the items' last
// auto-increment value cannot be an item's: it is reported and left.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckOrphanItemResources final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

// The item resource tables, in the order the check walks them.
inline constexpr const char16_t* ItemResourceTables[] = {u"Item_M", u"Item_L", u"Item_P", u"Item_S"};

// Whether Name is one of the item resource tables (the exact name).
bool IsItemResourceTable(const String& Name);

}  // namespace vdb::app::checks
