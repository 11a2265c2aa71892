#include "platform/string_list.h"

#include <algorithm>

namespace vdb::platform {

namespace {

// Windows-1252 upper case of one byte, for comparisons without case.
unsigned char FoldCase(unsigned char C) {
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

bool NeedsQuotes(const std::string& S) {
  if (S.empty()) return true;
  for (unsigned char C : S)
    if (C <= ' ' || C == ',' || C == '"') return true;
  return false;
}

}  // namespace

void TStringList::CheckIndex(int Index, int Limit) const {
  if (Index < 0 || Index > Limit)
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TStringList::SetCapacity(int Value) {
  if (Value > Capacity()) FItems.reserve(static_cast<std::size_t>(Value));
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return FItems[static_cast<std::size_t>(Index)].FString;
}

void TStringList::SetString(int Index, const std::string& S) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index, Count() - 1);
  FItems[static_cast<std::size_t>(Index)].FString = S;
}

void* TStringList::Objects(int Index) const {
  CheckIndex(Index, Count() - 1);
  return FItems[static_cast<std::size_t>(Index)].FObject;
}

void TStringList::SetObject(int Index, void* Object) {
  CheckIndex(Index, Count() - 1);
  FItems[static_cast<std::size_t>(Index)].FObject = Object;
}

int TStringList::Add(const std::string& S) {
  return AddObject(S, nullptr);
}

int TStringList::AddObject(const std::string& S, void* Object) {
  int Index = Count();
  if (FSorted && Find(S, Index)) {
    if (FDuplicates == dupIgnore) return Index;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(Index, S, Object);
  return Index;
}

void TStringList::Insert(int Index, const std::string& S) {
  InsertObject(Index, S, nullptr);
}

void TStringList::InsertObject(int Index, const std::string& S, void* Object) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index, Count());
  InsertItem(Index, S, Object);
}

void TStringList::InsertItem(int Index, const std::string& S, void* Object) {
  FItems.insert(FItems.begin() + Index, TStringItem{S, Object});
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  FItems.erase(FItems.begin() + Index);
}

void TStringList::Clear() {
  FItems.clear();
}

void TStringList::Assign(const TStringList& Source) {
  if (&Source == this) return;
  Clear();
  for (const TStringItem& Item : Source.FItems) AddObject(Item.FString, Item.FObject);
}

int TStringList::IndexOf(const std::string& S) const {
  if (FSorted) {
    int Index;
    return Find(S, Index) ? Index : -1;
  }
  for (int I = 0; I < Count(); ++I)
    if (CompareStrings(FItems[static_cast<std::size_t>(I)].FString, S) == 0) return I;
  return -1;
}

bool TStringList::Find(const std::string& S, int& Index) const {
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

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

void TStringList::Sort() {
  QuickSort([](TStringList& List, int Index1, int Index2) {
    return List.CompareStrings(List.FItems[static_cast<std::size_t>(Index1)].FString,
                               List.FItems[static_cast<std::size_t>(Index2)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // A sorted list must keep the order its searches rely on.
  if (!FSorted) QuickSort(Compare);
}

void TStringList::QuickSort(const TStringListSortCompare& Compare) {
  if (Count() > 1) QuickSortRange(0, Count() - 1, Compare);
}

// Middle-pivot quick sort by positions. The pivot entry is followed through
// the swaps; the scans also stop at the ends of the part, so an inconsistent
// compare function cannot run them out of the list.
void TStringList::QuickSortRange(int Lo, int Hi, const TStringListSortCompare& Compare) {
  int I;
  do {
    I = Lo;
    int J = Hi;
    int P = (Lo + Hi) >> 1;
    do {
      while (I < Hi && Compare(*this, I, P) < 0) ++I;
      while (J > Lo && Compare(*this, J, P) > 0) --J;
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

std::string TStringList::Text() const {
  std::string Result;
  for (const TStringItem& Item : FItems) {
    Result += Item.FString;
    Result += '\n';
  }
  return Result;
}

void TStringList::SetText(const std::string& Value) {
  Clear();
  std::size_t Start = 0;
  while (Start < Value.size()) {
    std::size_t End = Value.find_first_of("\r\n", Start);
    if (End == std::string::npos) End = Value.size();
    Add(Value.substr(Start, End - Start));
    if (End < Value.size() && Value[End] == '\r') ++End;
    if (End < Value.size() && Value[End] == '\n') ++End;
    Start = End;
  }
}

std::string TStringList::CommaText() const {
  std::string Result;
  for (int I = 0; I < Count(); ++I) {
    if (I > 0) Result += ',';
    const std::string& S = FItems[static_cast<std::size_t>(I)].FString;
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

void TStringList::SetCommaText(const std::string& Value) {
  Clear();
  const std::size_t N = Value.size();
  std::size_t P = 0;
  auto IsBlank = [&](std::size_t At) {
    const auto C = static_cast<unsigned char>(Value[At]);
    return C >= 1 && C <= ' ';
  };
  auto SkipBlanks = [&] {
    while (P < N && IsBlank(P)) ++P;
  };
  SkipBlanks();
  while (P < N && Value[P] != '\0') {
    std::string S;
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
      while (P<N&& static_cast<unsigned char>(Value[P])> ' ' && Value[P] != ',') ++P;
      S = Value.substr(Start, P - Start);
    }
    Add(S);
    SkipBlanks();
    if (P < N && Value[P] == ',') {
      // A comma at the very end stands for a last, empty string.
      if (P + 1 == N) Add(std::string());
      ++P;
      SkipBlanks();
    }
  }
}

std::string TStringList::Names(int Index) const {
  const std::string& S = Strings(Index);
  const std::size_t Eq = S.find('=');
  return Eq == std::string::npos ? std::string() : S.substr(0, Eq);
}

std::string TStringList::ValueFromIndex(int Index) const {
  const std::string& S = Strings(Index);
  const std::size_t Eq = S.find('=');
  return Eq == std::string::npos ? std::string() : S.substr(Eq + 1);
}

int TStringList::IndexOfName(const std::string& Name) const {
  for (int I = 0; I < Count(); ++I) {
    const std::string& S = FItems[static_cast<std::size_t>(I)].FString;
    const std::size_t Eq = S.find('=');
    if (Eq != std::string::npos && CompareStrings(S.substr(0, Eq), Name) == 0) return I;
  }
  return -1;
}

std::string TStringList::Values(const std::string& Name) const {
  const int Index = IndexOfName(Name);
  return Index < 0 ? std::string() : ValueFromIndex(Index);
}

void TStringList::SetValue(const std::string& Name, const std::string& Value) {
  const int Index = IndexOfName(Name);
  if (Value.empty()) {
    if (Index >= 0) Delete(Index);
    return;
  }
  const std::string Entry = Name + "=" + Value;
  if (Index < 0) {
    Add(Entry);
  } else if (FSorted) {
    // The new entry may sort elsewhere.
    void* Object = FItems[static_cast<std::size_t>(Index)].FObject;
    Delete(Index);
    AddObject(Entry, Object);
  } else {
    FItems[static_cast<std::size_t>(Index)].FString = Entry;
  }
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  const std::size_t N = std::min(S1.size(), S2.size());
  for (std::size_t I = 0; I < N; ++I) {
    auto A = static_cast<unsigned char>(S1[I]);
    auto B = static_cast<unsigned char>(S2[I]);
    if (!FCaseSensitive) {
      A = FoldCase(A);
      B = FoldCase(B);
    }
    if (A != B) return A < B ? -1 : 1;
  }
  if (S1.size() == S2.size()) return 0;
  return S1.size() < S2.size() ? -1 : 1;
}

}  // namespace vdb::platform
