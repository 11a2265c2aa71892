#include "engine/core/vdb_locale_string_list.h"

#include <algorithm>

#include "engine/core/vdb_os_locale.h"

namespace vdb::core {

TVDBLocaleStringList::TVDBLocaleStringList() {
  SetDuplicates(platform::dupIgnore);
  SetSorted(true);
}

Integer TVDBLocaleStringList::Compare(const std::string& S1, const std::string& S2,
                                      Word PartialLength) const {
  return LocaleCompareStr(FLocaleID, S1, S2, true, PartialLength);
}

int TVDBLocaleStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return Compare(S1, S2, 0);
}

void TVDBLocaleStringList::Sort() {
  QuickSort([](platform::TStringList& List, int Index1, int Index2) {
    auto& Self = static_cast<TVDBLocaleStringList&>(List);
    return static_cast<int>(Self.Compare(Self.Strings(Index1), Self.Strings(Index2), 0));
  });
}

// Binary search from Lo; CompareAt(I) orders the entry at I against the text
// searched for. An equal entry does not end the search: it goes on to the
// left, so that Index ends at the first of the entries that compare equal.
// A list without duplicates holds one such entry for a whole text, but a
// partial search can match a run of entries, and its callers walk on from
// the first of them.
template <class CompareEntry>
bool TVDBLocaleStringList::Search(int& Index, int Lo, CompareEntry CompareAt) const {
  bool Result = false;
  int L = std::max(Lo, 0);
  int H = Count() - 1;
  while (L <= H) {
    const int Mid = L + (H - L) / 2;
    const Integer C = CompareAt(Mid);
    if (C < 0) {
      L = Mid + 1;
    } else {
      H = Mid - 1;
      if (C == 0) Result = true;
    }
  }
  Index = L;
  return Result;
}

bool TVDBLocaleStringList::Find(const std::string& S, int& Index) const {
  return Search(Index, 0, [&](int I) { return Compare(Strings(I), S, 0); });
}

bool TVDBLocaleStringList::FindUsingPartials(const std::string& S, int& Index) const {
  return Search(Index, 0, [&](int I) -> Integer {
    const std::string& Entry = Strings(I);
    if (Entry.empty() || Entry.back() != '*') return Compare(Entry, S, 0);
    // "*" alone begins every text. (A partial length of 0 would compare the
    // whole texts instead.)
    const std::size_t Prefix = Entry.size() - 1;
    if (Prefix == 0) return 0;
    return Compare(Entry, S, static_cast<Word>(std::min<std::size_t>(Prefix, 0xFFFF)));
  });
}

bool TVDBLocaleStringList::FindPartial(const std::string& S, int& Index, Word PartialLength) const {
  return Search(Index, Index, [&](int I) { return Compare(Strings(I), S, PartialLength); });
}

}  // namespace vdb::core
