#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/string_list.h"

namespace vdb::platform {
namespace {

// One table of cases, run against the 8-bit list and the host list: each
// case builds a list from ASCII texts and reads back its strings and the
// number of change events.
struct TListCase {
  const char* Name;
  std::function<void(std::function<void(const char*)> Add, std::function<void(bool, bool, TDuplicates)> Configure,
                     std::function<void(int)> Bracket)>
      Build;
  std::vector<std::string> Expected;
  int Changes;  // OnChange calls
};

template <typename ListT>
void RunCase(const TListCase& C) {
  using StringT = typename std::remove_cvref_t<decltype(std::declval<ListT>().Strings(0))>;
  ListT L;
  int Changing = 0, Changed = 0;
  auto Convert = [](const char* S) {
    if constexpr (std::is_same_v<StringT, std::string>) return std::string(S);
    else return AnsiToHost(S);
  };
  auto Add = [&](const char* S) { L.Add(Convert(S)); };
  auto Configure = [&](bool Sorted, bool CaseSensitive, TDuplicates Dup) {
    L.SetDuplicates(Dup);
    L.SetCaseSensitive(CaseSensitive);
    L.SetSorted(Sorted);
  };
  auto Bracket = [&](int Open) {
    if (Open > 0) L.BeginUpdate();
    else L.EndUpdate();
  };
  L.OnChanging = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &L);
    ++Changing;
  };
  L.OnChange = [&](TObject*) { ++Changed; };
  C.Build(Add, Configure, Bracket);
  std::vector<std::string> Got;
  for (int I = 0; I < L.Count(); ++I) {
    if constexpr (std::is_same_v<StringT, std::string>) Got.push_back(L.Strings(I));
    else Got.push_back(HostToAnsi(L.Strings(I)));
  }
  EXPECT_EQ(Got, C.Expected) << C.Name;
  EXPECT_EQ(Changed, C.Changes) << C.Name;
  EXPECT_EQ(Changing, C.Changes) << C.Name;
}

const TListCase Cases[] = {
    {"thousand adds in one bracket",
     [](auto Add, auto, auto Bracket) {
       Bracket(1);
       for (int I = 0; I < 1000; ++I) Add("x");
       Bracket(-1);
     },
     std::vector<std::string>(1000, "x"), 1},
    {"nested brackets announce once",
     [](auto Add, auto, auto Bracket) {
       Bracket(1);
       Add("a");
       Bracket(1);
       Add("b");
       Bracket(-1);
       Add("c");
       Bracket(-1);
     },
     {"a", "b", "c"}, 1},
    {"each add outside a bracket",
     [](auto Add, auto, auto) {
       Add("a");
       Add("b");
     },
     {"a", "b"}, 2},
    {"sorted, without case, ignoring duplicates",
     [](auto Add, auto Configure, auto) {
       Configure(true, false, dupIgnore);
       Add("B");
       Add("a");
       Add("b");
     },
     {"a", "B"}, 2},
    {"sorted, with case, accepting duplicates",
     [](auto Add, auto Configure, auto) {
       Configure(true, true, dupAccept);
       Add("b");
       Add("B");
       Add("a");
       Add("b");
     },
     {"B", "a", "b", "b"}, 4},
    {"accented letters sort without case",
     [](auto Add, auto Configure, auto) {
       Configure(true, false, dupIgnore);
       Add("\xC9t\xE9");
       Add("\xE9T\xC9");
       Add("Zoo");
     },
     {"Zoo", "\xC9t\xE9"}, 2},
};

TEST(StringListsTest, BothListsBehaveAlike) {
  for (const TListCase& C : Cases) {
    RunCase<TStringList>(C);
    RunCase<host::TStringList>(C);
  }
}

TEST(StringListsTest, HostListKeepsCharactersBeyondTheCodePage) {
  host::TStringList L;
  L.SetCommaText(u"\u0142\u00F3d\u017A,\"a b\",");
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L.Strings(0), u"\u0142\u00F3d\u017A");
  EXPECT_EQ(L.CommaText(), u"\u0142\u00F3d\u017A,\"a b\",\"\"");
  EXPECT_EQ(L.IndexOf(u"\u0141\u00D3D\u0179"), 0);  // upper case
  L.SetText(u"k=v\r\nx");
  EXPECT_EQ(L.Values(u"K"), u"v");
  EXPECT_THROW(L.Strings(2), EStringListError);
}

}  // namespace
}  // namespace vdb::platform
