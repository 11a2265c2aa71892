// Sorted string list whose order and searches follow a locale's collation.
//
// Every comparison is the engine's locale string comparison under the list's
// locale id, without regard to case. The list starts sorted with duplicates
// ignored, so a string equal (under the collation) to one already held is
// not added again.
#pragma once

#include <string>

#include "engine/core/vdb_types.h"
#include "platform/string_list.h"

namespace vdb::core {

class TVDBLocaleStringList : public platform::TStringList {
 public:
  TVDBLocaleStringList();

  Integer GetLocaleID() const { return FLocaleID; }
  // Changes the collation of later comparisons; the list is not re-sorted.
  void SetLocaleID(Integer Value) { FLocaleID = Value; }

  void Sort() override;
  bool Find(const std::string& S, int& Index) const override;
  // As Find, where an entry ending in "*" matches every S that begins with
  // the entry's text before the "*".
  virtual bool FindUsingPartials(const std::string& S, int& Index) const;
  // Binary search from the position passed in Index for an entry whose first
  // PartialLength characters equal those of S.
  virtual bool FindPartial(const std::string& S, int& Index, Word PartialLength) const;

  int CompareStrings(const std::string& S1, const std::string& S2) const override;

 private:
  Integer Compare(const std::string& S1, const std::string& S2, Word PartialLength) const;
  template <class CompareEntry>
  bool Search(int& Index, int Lo, CompareEntry CompareAt) const;

  Integer FLocaleID = 0;
};

}  // namespace vdb::core
