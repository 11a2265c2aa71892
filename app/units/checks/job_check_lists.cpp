#include "app/units/checks/job_check_lists.h"

namespace vdb::app::checks {

void TCheckIdList::Add(Integer ID) {
  FPositions.try_emplace(ID, FItems.size());
  FItems.push_back(ID);
}

std::ptrdiff_t TCheckIdList::IndexOf(Integer ID) const {
  const auto It = FPositions.find(ID);
  return It == FPositions.end() ? -1 : static_cast<std::ptrdiff_t>(It->second);
}

void TJobCheckLists::NewFolderLists() {
  FJFolderIDs = std::make_unique<TCheckIdList>();
  FJFolderData = std::make_unique<std::vector<TJFolderData>>();
  FSUfid = 0;
}

void TJobCheckLists::AddFolder(Integer ID, TJFolderData Data) {
  FJFolderIDs->Add(ID);
  FJFolderData->push_back(std::move(Data));
}

void TJobCheckLists::FreeJobCheckLists() {
  FJFolderIDs.reset();
  FJFolderData.reset();
  FJobIDs.reset();
  FSUfid = 0;
}

}  // namespace vdb::app::checks
