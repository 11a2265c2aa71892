// The text of the execution plan: how one line is wrapped and how its
// sections are framed.
//
// A plan is a list of lines that the statement keeps; every line is added
// as one item, a long line wrapped into several rows of that item
// separated by CR LF.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::sql {

using core::AnsiString;
using core::Integer;

// The widest row of a plan.
inline constexpr Integer PlanLineWidth = 80;

// Line wrapped into rows of at most PlanLineWidth characters joined by
// CR LF. The line's own CR, LF and CR LF end rows where they stand. A row
// breaks after its last comma or hyphen, or at its last blank (the blanks
// there are dropped), whichever gives the longer row; a row without any of
// them breaks at the width. An empty line stays empty.
AnsiString WrapPlanLine(const AnsiString& Line);

// A rule of Count copies of Ch ("=" and "-" frame the sections).
AnsiString PlanRule(char Ch, Integer Count = PlanLineWidth);

}  // namespace vdb::sql
