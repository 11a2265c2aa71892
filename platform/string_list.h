// Lists of strings, each with an optional object pointer: one template over
// the string type serves the engine's 8-bit list (TStringList) and the
// host-string list (host::TStringList, also named host::TStrings).
//
// An unsorted list keeps the order of insertion. A sorted list keeps its
// strings in the order of CompareStrings, places every added string through
// Find and applies Duplicates to strings that compare equal. Classes that
// need another order override CompareStrings (and Find and Sort where their
// searches differ).
//
// Changes are announced by OnChanging before and OnChange after; inside a
// BeginUpdate ... EndUpdate bracket they are announced once, when the
// outermost bracket opens and when it closes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::platform {

class EStringListError : public Exception {
 public:
  explicit EStringListError(String Message) : Exception(std::move(Message)) {}
  // A message in 8-bit text (Windows-1252), converted here.
  explicit EStringListError(const std::string& AnsiMessage) : Exception(AnsiToHost(AnsiMessage)) {}
};

// What a sorted list does with a string equal to one it holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

// The list of strings of type StringT; ListT is the concrete list class,
// which the sort compare functions receive.
template <typename StringT, typename ListT>
class TStringListOf : public TObject {
 public:
  // Compares the strings at Index1 and Index2: negative, 0 or positive.
  using TSortCompare = std::function<int(ListT& List, int Index1, int Index2)>;
  using CharT = typename StringT::value_type;

  TStringListOf() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  int Capacity() const { return static_cast<int>(FItems.capacity()); }
  void SetCapacity(int Value);

  // Index from 0 to Count - 1, else EStringListError.
  const StringT& Strings(int Index) const;
  // Replaces a string; not allowed on a sorted list.
  void SetString(int Index, const StringT& S);
  void* Objects(int Index) const;
  void SetObject(int Index, void* Object);

  // Appends (unsorted) or places by Find (sorted); returns the position, or
  // the position of the equal string a sorted list ignored it for.
  int Add(const StringT& S);
  int AddObject(const StringT& S, void* Object);
  // Inserts at Index (0 to Count); not allowed on a sorted list.
  void Insert(int Index, const StringT& S);
  void InsertObject(int Index, const StringT& S, void* Object);
  void Delete(int Index);
  void Clear();
  // Clears, then adds every string and object of Source (by this list's
  // sorting and duplicate rules).
  void Assign(const TStringListOf& Source);

  // Position of the first string equal to S (by CompareStrings), or -1.
  int IndexOf(const StringT& S) const;
  // Binary search of a sorted list: true when found; Index is the position
  // found or the position where S would be inserted.
  virtual bool Find(const StringT& S, int& Index) const;

  bool Sorted() const { return FSorted; }
  // Switching sorting on sorts the list.
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list is sorted again under the new rule.
  void SetCaseSensitive(bool Value);

  // Sorts by CompareStrings.
  virtual void Sort();
  // Sorts an unsorted list by Compare; a sorted list keeps its order.
  void CustomSort(const TSortCompare& Compare);

  // The strings each followed by a line break ("\n"); setting splits at CR,
  // LF or CR LF.
  StringT Text() const;
  void SetText(const StringT& Value);
  // The strings separated by commas, quoted with '"' when they hold a
  // space, a comma, a quote or a control character, or are empty.
  StringT CommaText() const;
  void SetCommaText(const StringT& Value);

  // Name=value entries: the text before the first "=" (empty without one),
  // the text after it, and the value of the first entry with a given name.
  StringT Names(int Index) const;
  StringT ValueFromIndex(int Index) const;
  int IndexOfName(const StringT& Name) const;
  StringT Values(const StringT& Name) const;
  // Sets the value of Name, adding the entry when missing; an empty value
  // deletes the entry.
  void SetValue(const StringT& Name, const StringT& Value);

  // Update brackets: OnChanging fires when the outermost one opens and
  // OnChange when it closes; in between no change fires either.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }
  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

  // Order of two strings: negative, 0 or positive. By bytes when case
  // sensitive, else with letters compared without case (the Windows-1252
  // letters in the 8-bit list, the simple case mapping in the host list).
  virtual int CompareStrings(const StringT& S1, const StringT& S2) const;

 protected:
  // Sorts by Compare whether or not the list is sorted.
  void QuickSort(const TSortCompare& Compare);
  void CheckIndex(int Index, int Limit) const;
  void InsertItem(int Index, const StringT& S, void* Object);
  // An update bracket for one scope.
  struct TUpdateBracket {
    explicit TUpdateBracket(TStringListOf& AList) : List(AList) { List.BeginUpdate(); }
    ~TUpdateBracket() { List.EndUpdate(); }
    TStringListOf& List;
  };
  // Announce a change unless an update bracket is open.
  void Changing();
  void Changed();

 private:
  struct TStringItem {
    StringT FString;
    void* FObject = nullptr;
  };
  void QuickSortRange(int Lo, int Hi, const TSortCompare& Compare);

  std::vector<TStringItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  int FUpdateCount = 0;
};

// The engine's list of 8-bit (Windows-1252) strings.
class TStringList : public TStringListOf<std::string, TStringList> {};
using TStringListSortCompare = TStringList::TSortCompare;

// The list of host strings.
namespace host {
class TStringList : public TStringListOf<String, TStringList> {};
using TStrings = TStringList;
using TStringListSortCompare = TStringList::TSortCompare;
}  // namespace host

extern template class TStringListOf<std::string, TStringList>;
extern template class TStringListOf<String, host::TStringList>;

}  // namespace vdb::platform
