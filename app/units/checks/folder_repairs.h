// The repairs of the job folder tree that the job folders check and the
// user accounts check share: a folder moved under another parent, a user's
// root folder created at the top level, a root folder made a normal
// top-level folder. Each writes its own line (kind 6) one level below the
// current one. A failure cancels the pending change of its table and
// raises, which ends the calling check (TCheckScope): folder names are
// unique under one parent, and a move or a creation that would give a
// parent two folders of one name raises the name-clash text, so that the
// user knows which folder to rename.
#pragma once

#include "app/units/checks/check_context.h"

namespace vdb::app::checks {

// Folders: the open "Folders" table; TargetText names the new parent in the
// line ("Root level", "\SuperUser").
void MoveFolder(TCheckContext& Context, dataset::TVDBTable& Folders, Integer FolderID, Integer NewParentID,
                const String& TargetText);
// Appends a user's root folder (Folders, or a table component of its own
// when null) and adds it to the working folder lists; the new FolderID.
Integer CreateUserRootFolder(TCheckContext& Context, const String& Name, dataset::TVDBTable* Folders);
// The top-level folder of that name (compared without regard to case) is
// no longer a user's root folder.
void ConvertRootFolder(TCheckContext& Context, const String& Name);

}  // namespace vdb::app::checks
