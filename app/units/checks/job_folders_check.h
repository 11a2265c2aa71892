// The check of the job folder tree ("Folders" of the Jobs database). It
// reads every folder into the working folder lists, and only when it has
// read them all does it judge the tree:
// - SuperUser must have a root folder (the folder named "SuperUser",
//   without regard to case; the last such folder counts);
// - a user's root folder lies at the top level;
// - every other parent a folder names exists (else the folder goes under
//   SuperUser's root folder);
// - no chain of parents comes back on itself. Each walk of the cycle
//   search follows the parents from one folder, marking its own path, and
//   ends at a folder without a listed parent or at one an earlier walk did;
//   a folder whose parent is on the path closes a cycle: that folder is
//   reported and goes under SuperUser's root folder, unless SuperUser's
//   root folder is on the cycle, which is then reported and goes to the top
//   level. Every cycle is reported once, whether the check repairs or not.
// The folder data in the lists follow the repairs.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckJobFolders final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

}  // namespace vdb::app::checks
