#include "platform/string_list.h"

#include <gtest/gtest.h>

namespace vdb::platform {
namespace {

std::string Joined(const TStringList& L) {
  std::string Result;
  for (int I = 0; I < L.Count(); ++I) Result += (I ? "|" : "") + L.Strings(I);
  return Result;
}

TEST(StringListTest, UnsortedListKeepsInsertionOrder) {
  TStringList L;
  int Tag = 7;
  EXPECT_EQ(L.Add("beta"), 0);
  EXPECT_EQ(L.AddObject("Alpha", &Tag), 1);
  L.Insert(0, "gamma");
  L.Add("beta");  // duplicates only matter to a sorted list
  EXPECT_EQ(Joined(L), "gamma|beta|Alpha|beta");
  EXPECT_EQ(L.Objects(2), &Tag);
  EXPECT_EQ(L.Objects(0), nullptr);
  EXPECT_EQ(L.IndexOf("ALPHA"), 2);
  EXPECT_EQ(L.IndexOf("delta"), -1);
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf("ALPHA"), -1);
  L.SetString(1, "b2");
  L.Delete(0);
  EXPECT_EQ(Joined(L), "b2|Alpha|beta");
  EXPECT_THROW(L.Strings(3), EStringListError);
  EXPECT_THROW(L.Delete(-1), EStringListError);
  EXPECT_THROW(L.Insert(4, "x"), EStringListError);
  L.SetCapacity(100);
  EXPECT_GE(L.Capacity(), 100);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
}

TEST(StringListTest, CaseInsensitiveComparisonFoldsWindows1252Letters) {
  TStringList L;
  // e acute / E acute, s caron / S caron, y diaeresis / Y diaeresis.
  EXPECT_EQ(L.CompareStrings("caf\xE9", "CAF\xC9"), 0);
  EXPECT_EQ(L.CompareStrings("\x9A", "\x8A"), 0);
  EXPECT_EQ(L.CompareStrings("\xFF", "\x9F"), 0);
  EXPECT_EQ(L.CompareStrings("\xF7", "\xD7"), 1);  // division and multiplication signs
  EXPECT_LT(L.CompareStrings("ab", "abc"), 0);
  EXPECT_GT(L.CompareStrings("b", "A"), 0);
  L.SetCaseSensitive(true);
  EXPECT_GT(L.CompareStrings("a", "B"), 0);
}

TEST(StringListTest, SortedListPlacesByFindAndAppliesDuplicates) {
  struct Case {
    TDuplicates Dup;
    const char* Expected;
  } Cases[] = {{dupIgnore, "apple|Kiwi|pear"}, {dupAccept, "apple|KIWI|Kiwi|pear"}};
  for (const Case& C : Cases) {
    TStringList L;
    L.SetDuplicates(C.Dup);
    L.SetSorted(true);
    L.Add("pear");
    L.Add("Kiwi");
    L.Add("apple");
    L.Add("KIWI");
    EXPECT_EQ(Joined(L), C.Expected);
    int Index = -1;
    EXPECT_TRUE(L.Find("kiwi", Index));
    EXPECT_EQ(Index, 1);
    EXPECT_FALSE(L.Find("banana", Index));
    EXPECT_EQ(Index, 1);
    EXPECT_FALSE(L.Find("zebra", Index));
    EXPECT_EQ(Index, L.Count());
    EXPECT_THROW(L.Insert(0, "x"), EStringListError);
    EXPECT_THROW(L.SetString(0, "x"), EStringListError);
  }
  TStringList L;
  L.SetDuplicates(dupError);
  L.SetSorted(true);
  L.Add("one");
  EXPECT_THROW(L.Add("ONE"), EStringListError);
  EXPECT_EQ(L.Count(), 1);
}

TEST(StringListTest, SortingAndCustomSort) {
  TStringList L;
  L.SetCommaText("delta,Alpha,charlie,bravo,echo,alpha");
  auto ByLength = [](TStringList& List, int A, int B) {
    return static_cast<int>(List.Strings(A).size()) - static_cast<int>(List.Strings(B).size());
  };
  L.CustomSort(ByLength);
  EXPECT_EQ(L.Strings(0).size(), 4u);
  EXPECT_EQ(L.Strings(5).size(), 7u);
  L.SetSorted(true);  // sorts, keeping both alphas (they were added unsorted)
  EXPECT_EQ(Joined(L).substr(12), "bravo|charlie|delta|echo");
  L.CustomSort(ByLength);  // a sorted list keeps its order
  EXPECT_EQ(Joined(L).substr(12), "bravo|charlie|delta|echo");
  L.SetCaseSensitive(true);  // re-sorted: upper case first
  EXPECT_EQ(L.Strings(0), "Alpha");
  EXPECT_EQ(L.Strings(1), "alpha");
}

// A derived list changes the order of every search and sort.
class TReverseList : public TStringList {
 public:
  int CompareStrings(const std::string& S1, const std::string& S2) const override {
    return TStringList::CompareStrings(S2, S1);
  }
};

TEST(StringListTest, CompareHookGovernsSortedInsertion) {
  TReverseList L;
  L.SetSorted(true);
  for (const char* S : {"b", "d", "a", "c", "B"}) L.Add(S);
  EXPECT_EQ(Joined(L), "d|c|b|a");
  EXPECT_EQ(L.IndexOf("A"), 3);
}

TEST(StringListTest, TextAndCommaText) {
  TStringList L;
  L.SetText("one\r\ntwo\nthree\rfour\n\nsix");
  EXPECT_EQ(Joined(L), "one|two|three|four||six");
  EXPECT_EQ(L.Text(), "one\ntwo\nthree\nfour\n\nsix\n");
  L.SetText("");
  EXPECT_EQ(L.Count(), 0);

  struct Case {
    const char* Comma;
    const char* Items;
    const char* Back;
  } Cases[] = {
      {"a,b,c", "a|b|c", "a,b,c"},
      {"  a , b", "a|b", "a,b"},
      {"\"x y\",\"say \"\"hi\"\"\",plain", "x y|say \"hi\"|plain", "\"x y\",\"say \"\"hi\"\"\",plain"},
      {"a,,b", "a||b", "a,\"\",b"},
      {"a,", "a|", "a,\"\""},
      {"one two", "one|two", "one,two"},
      {"\"unterminated", "unterminated", "unterminated"},
      {"", "", ""},
  };
  for (const Case& C : Cases) {
    L.SetCommaText(C.Comma);
    EXPECT_EQ(Joined(L), C.Items) << C.Comma;
    EXPECT_EQ(L.CommaText(), C.Back) << C.Comma;
  }
}

TEST(StringListTest, NamesAndValues) {
  TStringList L;
  L.Add("Path=/data");
  L.Add("novalue");
  L.Add("Empty=");
  L.Add("Expr=a=b");
  EXPECT_EQ(L.Names(0), "Path");
  EXPECT_EQ(L.Names(1), "");
  EXPECT_EQ(L.ValueFromIndex(3), "a=b");
  EXPECT_EQ(L.Values("PATH"), "/data");
  EXPECT_EQ(L.Values("missing"), "");
  EXPECT_EQ(L.IndexOfName("expr"), 3);
  L.SetValue("path", "/other");
  EXPECT_EQ(L.Strings(0), "path=/other");
  L.SetValue("New", "1");
  EXPECT_EQ(L.Strings(4), "New=1");
  L.SetValue("Empty", "");
  EXPECT_EQ(L.IndexOfName("Empty"), -1);

  TStringList Sorted;
  Sorted.SetSorted(true);
  Sorted.Add("b=2");
  Sorted.Add("c=3");
  Sorted.SetValue("b", "9");
  EXPECT_EQ(Joined(Sorted), "b=9|c=3");
}

TEST(StringListTest, AssignFollowsTheTargetsRules) {
  TStringList Source;
  int Tag = 1;
  Source.AddObject("b", &Tag);
  Source.Add("a");
  Source.Add("B");
  TStringList Target;
  Target.SetSorted(true);
  Target.Add("old");
  Target.Assign(Source);
  EXPECT_EQ(Joined(Target), "a|b");
  EXPECT_EQ(Target.Objects(1), &Tag);
  Target.Assign(Target);
  EXPECT_EQ(Joined(Target), "a|b");
}

}  // namespace
}  // namespace vdb::platform
