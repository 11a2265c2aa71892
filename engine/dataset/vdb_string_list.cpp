#include "engine/dataset/vdb_string_list.h"

namespace vdb::dataset {

bool TVDBStringList::FindUsingPartials(const std::string& S, int& Index) const {
  return core::TVDBLocaleStringList::FindUsingPartials(S, Index);
}

bool TVDBStringList::FindPartial(const std::string& S, int& Index, core::Word PartialLength) const {
  return core::TVDBLocaleStringList::FindPartial(S, Index, PartialLength);
}

}  // namespace vdb::dataset
