// The check of the Library's suppliers ("Supplier"): a supplier's ResType
// is one of the four resource type codes, "M", "L", "P" or "S", compared
// with regard to case. A repair groups a supplier of any other type under
// the material suppliers ("M").
//
// A supplier whose new type gives it the key of another supplier in the
// unique index of name and type is refused by the engine: the check ends
// there, the supplier as it was, and the suppliers after it unchecked.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckSuppliers final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

// Whether Text is one of the four resource type codes (letter case counts).
bool IsValidResType(const String& Text);

}  // namespace vdb::app::checks
