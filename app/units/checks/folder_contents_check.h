// The check of the folder contents ("FolderContents" of the Jobs database)
// against the working lists: an entry names a folder and a job that exist
// (a bad entry is deleted), and every job lies in a folder (an orphan job
// goes into SuperUser's root folder, its comment saying so). Membership is
// looked up in the lists and in the set of jobs the entries hold, never by
// a search of a table per job.
//
// The check runs on complete lists only: when the job folders check or the
// jobs check raised before it had read its whole table, it writes why it
// skips instead.
#pragma once

#include "app/units/checks/logical_check.h"

namespace vdb::app::checks {

class TCheckFolderContents final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

}  // namespace vdb::app::checks
