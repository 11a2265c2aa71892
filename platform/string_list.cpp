#include "platform/string_list.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace vdb::platform {

namespace {

// Windows-1252 upper case of one byte, for comparisons without case.
unsigned FoldCase(char Char) {
  const auto C = static_cast<unsigned char>(Char);
  if (C >= 'a' && C <= 'z') return static_cast<unsigned char>(C - 32);
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return static_cast<unsigned char>(C - 32);
  switch (C) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return C;
  }
}

// Simple upper case of one host character.
unsigned FoldCase(char16_t C) {
  if (C < 0x80) return C >= u'a' && C <= u'z' ? C - 32u : C;
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  return static_cast<unsigned>(u_toupper(C));
}

// The code of a character, without sign.
unsigned Code(char C) { return static_cast<unsigned char>(C); }
unsigned Code(char16_t C) { return C; }

template <typename StringT>
bool NeedsQuotes(const StringT& S) {
  if (S.empty()) return true;
  for (auto C : S)
    if (Code(C) <= ' ' || C == ',' || C == '"') return true;
  return false;
}

}  // namespace

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::CheckIndex(int Index, int Limit) const {
  if (Index < 0 || Index > Limit)
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetCapacity(int Value) {
  if (Value > Capacity()) FItems.reserve(static_cast<std::size_t>(Value));
}

template <typename StringT, typename ListT>
const StringT& TStringListOf<StringT, ListT>::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return FItems[static_cast<std::size_t>(Index)].FString;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetString(int Index, const StringT& S) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index, Count() - 1);
  Changing();
  FItems[static_cast<std::size_t>(Index)].FString = S;
  Changed();
}

template <typename StringT, typename ListT>
void* TStringListOf<StringT, ListT>::Objects(int Index) const {
  CheckIndex(Index, Count() - 1);
  return FItems[static_cast<std::size_t>(Index)].FObject;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetObject(int Index, void* Object) {
  CheckIndex(Index, Count() - 1);
  Changing();
  FItems[static_cast<std::size_t>(Index)].FObject = Object;
  Changed();
}

template <typename StringT, typename ListT>
int TStringListOf<StringT, ListT>::Add(const StringT& S) {
  return AddObject(S, nullptr);
}

template <typename StringT, typename ListT>
int TStringListOf<StringT, ListT>::AddObject(const StringT& S, void* Object) {
  int Index = Count();
  if (FSorted && Find(S, Index)) {
    if (FDuplicates == dupIgnore) return Index;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(Index, S, Object);
  return Index;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Insert(int Index, const StringT& S) {
  InsertObject(Index, S, nullptr);
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::InsertObject(int Index, const StringT& S, void* Object) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index, Count());
  InsertItem(Index, S, Object);
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::InsertItem(int Index, const StringT& S, void* Object) {
  Changing();
  FItems.insert(FItems.begin() + Index, TStringItem{S, Object});
  Changed();
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  Changing();
  FItems.erase(FItems.begin() + Index);
  Changed();
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Clear() {
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Assign(const TStringListOf& Source) {
  if (&Source == this) return;
  BeginUpdate();
  try {
    Clear();
    for (const TStringItem& Item : Source.FItems) AddObject(Item.FString, Item.FObject);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

template <typename StringT, typename ListT>
int TStringListOf<StringT, ListT>::IndexOf(const StringT& S) const {
  if (FSorted) {
    int Index;
    return Find(S, Index) ? Index : -1;
  }
  for (int I = 0; I < Count(); ++I)
    if (CompareStrings(FItems[static_cast<std::size_t>(I)].FString, S) == 0) return I;
  return -1;
}

template <typename StringT, typename ListT>
bool TStringListOf<StringT, ListT>::Find(const StringT& S, int& Index) const {
  bool Result = false;
  int L = 0;
  int H = Count() - 1;
  while (L <= H) {
    const int Mid = L + (H - L) / 2;
    const int C = CompareStrings(FItems[static_cast<std::size_t>(Mid)].FString, S);
    if (C < 0) {
      L = Mid + 1;
    } else {
      H = Mid - 1;
      if (C == 0) {
        Result = true;
        if (FDuplicates != dupAccept) L = Mid;
      }
    }
  }
  Index = L;
  return Result;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Sort() {
  QuickSort([](ListT& List, int Index1, int Index2) {
    return List.CompareStrings(List.FItems[static_cast<std::size_t>(Index1)].FString,
                               List.FItems[static_cast<std::size_t>(Index2)].FString);
  });
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::CustomSort(const TSortCompare& Compare) {
  // A sorted list must keep the order its searches rely on.
  if (!FSorted) QuickSort(Compare);
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::QuickSort(const TSortCompare& Compare) {
  if (Count() <= 1) return;
  Changing();
  QuickSortRange(0, Count() - 1, Compare);
  Changed();
}

// Middle-pivot quick sort by positions. The pivot entry is followed through
// the swaps; the scans also stop at the ends of the part, so an inconsistent
// compare function cannot run them out of the list.
template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::QuickSortRange(int Lo, int Hi, const TSortCompare& Compare) {
  int I;
  do {
    I = Lo;
    int J = Hi;
    int P = (Lo + Hi) >> 1;
    do {
      while (I < Hi && Compare(static_cast<ListT&>(*this), I, P) < 0) ++I;
      while (J > Lo && Compare(static_cast<ListT&>(*this), J, P) > 0) --J;
      if (I <= J) {
        if (I != J) {
          std::swap(FItems[static_cast<std::size_t>(I)], FItems[static_cast<std::size_t>(J)]);
          if (P == I)
            P = J;
          else if (P == J)
            P = I;
        }
        ++I;
        --J;
      }
    } while (I <= J);
    if (Lo < J) QuickSortRange(Lo, J, Compare);
    Lo = I;
  } while (I < Hi);
}

template <typename StringT, typename ListT>
StringT TStringListOf<StringT, ListT>::Text() const {
  StringT Result;
  for (const TStringItem& Item : FItems) {
    Result += Item.FString;
    Result += '\n';
  }
  return Result;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetText(const StringT& Value) {
  TUpdateBracket Bracket(*this);
  Clear();
  static constexpr CharT LineBreaks[] = {'\r', '\n', 0};
  std::size_t Start = 0;
  while (Start < Value.size()) {
    std::size_t End = Value.find_first_of(LineBreaks, Start);
    if (End == StringT::npos) End = Value.size();
    Add(Value.substr(Start, End - Start));
    if (End < Value.size() && Value[End] == '\r') ++End;
    if (End < Value.size() && Value[End] == '\n') ++End;
    Start = End;
  }
}

template <typename StringT, typename ListT>
StringT TStringListOf<StringT, ListT>::CommaText() const {
  StringT Result;
  for (int I = 0; I < Count(); ++I) {
    if (I > 0) Result += ',';
    const StringT& S = FItems[static_cast<std::size_t>(I)].FString;
    if (!NeedsQuotes(S)) {
      Result += S;
      continue;
    }
    Result += '"';
    for (char C : S) {
      if (C == '"') Result += '"';
      Result += C;
    }
    Result += '"';
  }
  return Result;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetCommaText(const StringT& Value) {
  TUpdateBracket Bracket(*this);
  Clear();
  const std::size_t N = Value.size();
  std::size_t P = 0;
  auto IsBlank = [&](std::size_t At) {
    const unsigned C = Code(Value[At]);
    return C >= 1 && C <= ' ';
  };
  auto SkipBlanks = [&] {
    while (P < N && IsBlank(P)) ++P;
  };
  SkipBlanks();
  while (P < N && Value[P] != 0) {
    StringT S;
    if (Value[P] == '"') {
      // Quoted: a doubled quote stands for one quote; the text ends at the
      // closing quote or at the end of the value.
      ++P;
      while (P < N) {
        if (Value[P] == '"') {
          if (P + 1 < N && Value[P + 1] == '"') {
            S += '"';
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        S += Value[P++];
      }
    } else {
      const std::size_t Start = P;
      while (P<N&& Code(Value[P]) > ' ' && Value[P] != ',') ++P;
      S = Value.substr(Start, P - Start);
    }
    Add(S);
    SkipBlanks();
    if (P < N && Value[P] == ',') {
      // A comma at the very end stands for a last, empty string.
      if (P + 1 == N) Add(StringT());
      ++P;
      SkipBlanks();
    }
  }
}

template <typename StringT, typename ListT>
StringT TStringListOf<StringT, ListT>::Names(int Index) const {
  const StringT& S = Strings(Index);
  const std::size_t Eq = S.find('=');
  return Eq == StringT::npos ? StringT() : S.substr(0, Eq);
}

template <typename StringT, typename ListT>
StringT TStringListOf<StringT, ListT>::ValueFromIndex(int Index) const {
  const StringT& S = Strings(Index);
  const std::size_t Eq = S.find('=');
  return Eq == StringT::npos ? StringT() : S.substr(Eq + 1);
}

template <typename StringT, typename ListT>
int TStringListOf<StringT, ListT>::IndexOfName(const StringT& Name) const {
  for (int I = 0; I < Count(); ++I) {
    const StringT& S = FItems[static_cast<std::size_t>(I)].FString;
    const std::size_t Eq = S.find('=');
    if (Eq != StringT::npos && CompareStrings(S.substr(0, Eq), Name) == 0) return I;
  }
  return -1;
}

template <typename StringT, typename ListT>
StringT TStringListOf<StringT, ListT>::Values(const StringT& Name) const {
  const int Index = IndexOfName(Name);
  return Index < 0 ? StringT() : ValueFromIndex(Index);
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::SetValue(const StringT& Name, const StringT& Value) {
  const int Index = IndexOfName(Name);
  if (Value.empty()) {
    if (Index >= 0) Delete(Index);
    return;
  }
  const StringT Entry = Name + CharT('=') + Value;
  if (Index < 0) {
    Add(Entry);
  } else if (FSorted) {
    // The new entry may sort elsewhere.
    void* Object = FItems[static_cast<std::size_t>(Index)].FObject;
    Delete(Index);
    AddObject(Entry, Object);
  } else {
    Changing();
    FItems[static_cast<std::size_t>(Index)].FString = Entry;
    Changed();
  }
}

template <typename StringT, typename ListT>
int TStringListOf<StringT, ListT>::CompareStrings(const StringT& S1, const StringT& S2) const {
  const std::size_t N = std::min(S1.size(), S2.size());
  for (std::size_t I = 0; I < N; ++I) {
    unsigned A = Code(S1[I]);
    unsigned B = Code(S2[I]);
    if (!FCaseSensitive) {
      A = FoldCase(S1[I]);
      B = FoldCase(S2[I]);
    }
    if (A != B) return A < B ? -1 : 1;
  }
  if (S1.size() == S2.size()) return 0;
  return S1.size() < S2.size() ? -1 : 1;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::BeginUpdate() {
  if (FUpdateCount == 0) Changing();
  ++FUpdateCount;
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Changed();
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

template <typename StringT, typename ListT>
void TStringListOf<StringT, ListT>::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

template class TStringListOf<std::string, TStringList>;
template class TStringListOf<String, host::TStringList>;

}  // namespace vdb::platform
