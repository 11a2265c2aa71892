// The working lists of the logical checks of one Jobs run: the folder ids
// and data that the job folders check reads from "Folders", the root folder
// of SuperUser, and the job ids that the jobs check reads from "Jobs" (and
// the repairs add to). The later checks of the run look up ids in them
// instead of searching a table per record.
//
// A list keeps its table's order and knows every id it holds at once. It
// also records whether the check that made it read its table to the end: a
// list that was cut short by an error is no ground for a repair.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::app::checks {

using platform::Integer;
using platform::String;

// The user whose root folder takes what has no other place.
inline constexpr char16_t SuperUserName[] = u"SuperUser";

// Ids in the order they were added, each found at once.
class TCheckIdList {
 public:
  void Add(Integer ID);
  bool Contains(Integer ID) const { return FPositions.contains(ID); }
  // The position of the first entry with ID, or -1.
  std::ptrdiff_t IndexOf(Integer ID) const;
  const std::vector<Integer>& Items() const { return FItems; }
  std::size_t Count() const { return FItems.size(); }

  // Every record of the table was read into the list.
  bool ReadToEnd() const { return FReadToEnd; }
  void SetReadToEnd() { FReadToEnd = true; }

 private:
  std::vector<Integer> FItems;
  std::unordered_map<Integer, std::size_t> FPositions;
  bool FReadToEnd = false;
};

// A folder as the job folders check read it, and as its repairs left it.
struct TJFolderData {
  String Name;
  // 0 for a top-level folder.
  Integer ParentID = 0;
  bool IsUserRootFolder = false;
  // Done by an earlier walk of the cycle search.
  bool Scanned = false;
};

// The lists of one Jobs run; each is null until the check that makes it
// has begun to read its table.
struct TJobCheckLists {
  // The FolderID of every record of "Folders", and the data of each folder
  // at the same position.
  std::unique_ptr<TCheckIdList> FJFolderIDs;
  std::unique_ptr<std::vector<TJFolderData>> FJFolderData;
  // The FolderID of SuperUser's root folder, 0 when there is none.
  Integer FSUfid = 0;
  // The JobID of every record of "Jobs", and of the jobs the repairs make.
  std::unique_ptr<TCheckIdList> FJobIDs;

  // Both folder lists made empty, FSUfid 0.
  void NewFolderLists();
  // A folder added to both folder lists.
  void AddFolder(Integer ID, TJFolderData Data);
  // The lists freed, each when it exists, and FSUfid 0.
  void FreeJobCheckLists();
};

}  // namespace vdb::app::checks
