// A list of 8-bit strings, each with an optional object pointer.
//
// An unsorted list keeps the order of insertion. A sorted list keeps its
// strings in the order of CompareStrings, places every added string through
// Find and applies Duplicates to strings that compare equal. Classes that
// need another order override CompareStrings (and Find and Sort where their
// searches differ).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace vdb::platform {

class EStringListError : public Exception {
 public:
  explicit EStringListError(String Message) : Exception(std::move(Message)) {}
  // A message in 8-bit text (Windows-1252), converted here.
  explicit EStringListError(const std::string& AnsiMessage) : Exception(AnsiToHost(AnsiMessage)) {}
};

// What a sorted list does with a string equal to one it holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;

// Compares the strings at Index1 and Index2: negative, 0 or positive.
using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
  virtual ~TStringList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  int Capacity() const { return static_cast<int>(FItems.capacity()); }
  void SetCapacity(int Value);

  // Index from 0 to Count - 1, else EStringListError.
  const std::string& Strings(int Index) const;
  // Replaces a string; not allowed on a sorted list.
  void SetString(int Index, const std::string& S);
  void* Objects(int Index) const;
  void SetObject(int Index, void* Object);

  // Appends (unsorted) or places by Find (sorted); returns the position, or
  // the position of the equal string a sorted list ignored it for.
  int Add(const std::string& S);
  int AddObject(const std::string& S, void* Object);
  // Inserts at Index (0 to Count); not allowed on a sorted list.
  void Insert(int Index, const std::string& S);
  void InsertObject(int Index, const std::string& S, void* Object);
  void Delete(int Index);
  void Clear();
  // Clears, then adds every string and object of Source (by this list's
  // sorting and duplicate rules).
  void Assign(const TStringList& Source);

  // Position of the first string equal to S (by CompareStrings), or -1.
  int IndexOf(const std::string& S) const;
  // Binary search of a sorted list: true when found; Index is the position
  // found or the position where S would be inserted.
  virtual bool Find(const std::string& S, int& Index) const;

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
  void CustomSort(const TStringListSortCompare& Compare);

  // The strings each followed by a line break ("\n"); setting splits at CR,
  // LF or CR LF.
  std::string Text() const;
  void SetText(const std::string& Value);
  // The strings separated by commas, quoted with '"' when they hold a
  // space, a comma, a quote or a control character, or are empty.
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);

  // Name=value entries: the text before the first "=" (empty without one),
  // the text after it, and the value of the first entry with a given name.
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  int IndexOfName(const std::string& Name) const;
  std::string Values(const std::string& Name) const;
  // Sets the value of Name, adding the entry when missing; an empty value
  // deletes the entry.
  void SetValue(const std::string& Name, const std::string& Value);

  // Order of two strings: negative, 0 or positive. By bytes when case
  // sensitive, else with Windows-1252 letters compared without case.
  virtual int CompareStrings(const std::string& S1, const std::string& S2) const;

 protected:
  // Sorts by Compare whether or not the list is sorted.
  void QuickSort(const TStringListSortCompare& Compare);
  void CheckIndex(int Index, int Limit) const;
  void InsertItem(int Index, const std::string& S, void* Object);

 private:
  struct TStringItem {
    std::string FString;
    void* FObject = nullptr;
  };
  void QuickSortRange(int Lo, int Hi, const TStringListSortCompare& Compare);

  std::vector<TStringItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
};

}  // namespace vdb::platform
