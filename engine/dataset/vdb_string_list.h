// The string list the dataset layer hands to the engine's full-text word
// splitter: the engine's locale-sorted list with its two searches.
#pragma once

#include <string>

#include "engine/core/vdb_locale_string_list.h"

namespace vdb::dataset {

class TVDBStringList : public core::TVDBLocaleStringList {
 public:
  // The base list's searches, unchanged.
  bool FindUsingPartials(const std::string& S, int& Index) const override;
  bool FindPartial(const std::string& S, int& Index, core::Word PartialLength) const override;
};

}  // namespace vdb::dataset
