#include "engine/core/vdb_locale_string_list.h"

#include <gtest/gtest.h>

namespace vdb::core {
namespace {

constexpr Integer English = 1033;
constexpr Integer German = 1031;
constexpr Integer Swedish = 1053;

std::string Joined(const TVDBLocaleStringList& L) {
  std::string Result;
  for (int I = 0; I < L.Count(); ++I) Result += (I ? "|" : "") + L.Strings(I);
  return Result;
}

void AddAll(TVDBLocaleStringList& L, std::initializer_list<const char*> Items) {
  for (const char* S : Items) L.Add(S);
}

TEST(LocaleStringListTest, StartsSortedIgnoringDuplicates) {
  TVDBLocaleStringList L;
  EXPECT_TRUE(L.Sorted());
  EXPECT_EQ(L.Duplicates(), platform::dupIgnore);
  EXPECT_EQ(L.GetLocaleID(), 0);
  for (Integer Locale : {0, English}) {
    L.Clear();
    L.SetLocaleID(Locale);
    AddAll(L, {"pear", "apple", "APPLE", "Banana"});
    EXPECT_EQ(Joined(L), "apple|Banana|pear") << Locale;
    int Index = -1;
    EXPECT_TRUE(L.Find("Apple", Index)) << Locale;
    EXPECT_EQ(Index, 0);
    EXPECT_FALSE(L.Find("cherry", Index)) << Locale;
    EXPECT_EQ(Index, 2);
  }
}

// Umlaut a ("\xE4" in Windows-1252): a letter of its own after z in Swedish,
// an a with a mark in German.
TEST(LocaleStringListTest, SortsByEachLocalesCollation) {
  struct Case {
    Integer Locale;
    const char* Expected;
  } Cases[] = {
      {Swedish, "apfel|birne|zebra|\xE4rger"},
      {German, "apfel|\xE4rger|birne|zebra"},
      {0, "apfel|birne|zebra|\xE4rger"},  // bytes: 0xE4 after every ASCII letter
  };
  for (const Case& C : Cases) {
    TVDBLocaleStringList L;
    L.SetLocaleID(C.Locale);
    AddAll(L, {"zebra", "\xE4rger", "apfel", "birne"});
    EXPECT_EQ(Joined(L), C.Expected) << C.Locale;
  }
  // Changing the locale does not re-sort; Sort does.
  TVDBLocaleStringList L;
  L.SetLocaleID(Swedish);
  AddAll(L, {"zebra", "\xE4rger", "apfel", "birne"});
  L.SetLocaleID(German);
  EXPECT_EQ(Joined(L), "apfel|birne|zebra|\xE4rger");
  L.Sort();
  EXPECT_EQ(Joined(L), "apfel|\xE4rger|birne|zebra");
  int Index = -1;
  EXPECT_TRUE(L.Find("\xC4RGER", Index));  // upper-case umlaut, case ignored
  EXPECT_EQ(Index, 1);
  // Ignoring marks, German takes the plain spelling for the same word.
  EXPECT_TRUE(L.Find("arger", Index));
}

TEST(LocaleStringListTest, FindUsingPartials) {
  for (Integer Locale : {0, English}) {
    TVDBLocaleStringList L;
    L.SetLocaleID(Locale);
    AddAll(L, {"comp*", "zebra"});
    int Index = -1;
    EXPECT_TRUE(L.FindUsingPartials("computer", Index)) << Locale;
    EXPECT_EQ(Index, 0);
    EXPECT_TRUE(L.FindUsingPartials("COMPact", Index)) << Locale;
    EXPECT_TRUE(L.FindUsingPartials("zebra", Index)) << Locale;
    EXPECT_FALSE(L.FindUsingPartials("com", Index)) << Locale;
    EXPECT_FALSE(L.FindUsingPartials("zebras", Index)) << Locale;
    EXPECT_FALSE(L.Find("computer", Index)) << Locale;
  }
  // A lone asterisk begins every text.
  TVDBLocaleStringList L;
  L.Add("*");
  int Index = -1;
  EXPECT_TRUE(L.FindUsingPartials("anything", Index));
}

TEST(LocaleStringListTest, FindPartial) {
  TVDBLocaleStringList L;
  L.SetLocaleID(English);
  AddAll(L, {"abz", "abc", "aa", "abd", "b", "ac"});
  ASSERT_EQ(Joined(L), "aa|abc|abd|abz|ac|b");
  int Index = 0;
  EXPECT_TRUE(L.FindPartial("abc", Index, 2));
  EXPECT_EQ(Index, 1);  // the first entry starting with "ab"
  Index = 0;
  EXPECT_TRUE(L.FindPartial("ABQ", Index, 2));
  EXPECT_EQ(Index, 1);
  // The search starts at the position passed in.
  Index = 4;
  EXPECT_FALSE(L.FindPartial("abc", Index, 2));
  EXPECT_EQ(Index, 4);
  Index = 0;
  EXPECT_FALSE(L.FindPartial("ad", Index, 2));
  EXPECT_EQ(Index, 5);
}

}  // namespace
}  // namespace vdb::core
