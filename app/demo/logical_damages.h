// The logical damages of the demo set: records of a freshly built pair of
// demo databases changed through table components, so that every table
// still verifies clean and each logical check that a repair mends has a
// finding of its own.
//
// - Jobs folders: SuperUser's root folder deleted; AJones's root folder
//   moved under "Tenders"; a folder "Lost" whose parent does not exist; a
//   folder "Loop" that is its own parent; "Ring C", "Ring A" and "Ring B",
//   C under A, A under B and B under A.
// - Jobs users: the SuperUser account deleted; a user "Trainee" without a
//   root folder; a user root folder "Leaver" without an account.
// - Jobs: job 2 at level 0; folder entries of a missing folder (9999) and
//   of a missing job (9999); job 5's entry removed; two job locks.
// - Jobs records: two Material rows of job 1 of a missing item (99); two
//   items of a missing job (9001) and a sub-job entry of a missing master
//   job (9002); a Labour row of job 2 entered by hand at its job's rate
//   plus 1.5; job 3's item display orders 1, 2, 2, 4; the Plant rows of one
//   item numbered from 0; the master job's entries at 2 and 3.
// - Library: the second section deleted (its rows keep its id); a material
//   supplier of type "m"; the first item with Item_M rows (given an Item_L
//   row when it has none) deleted, its resources left.
//
// Made on the demo rows of either size; the databases must be closed by
// every other session.
#pragma once

#include <string>

#include "engine/core/vdb_types.h"

namespace vdb::app::demo {

// The folders with a trailing "/"; each password that of its database.
// Engine errors pass on.
void MakeLogicalDamages(const std::string& JobsFolder, const core::AnsiString& JobsPassword,
                        const std::string& LibraryFolder, const core::AnsiString& LibraryPassword);

// The lines the demo program writes for them.
inline constexpr const char* LogicalDamagesText =
    "Jobs folders, user accounts, jobs, folder contents, job locks, orphan records, a labour rate and display "
    "orders; Library sections, a supplier and an item";

}  // namespace vdb::app::demo
