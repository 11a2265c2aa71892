#include "engine/core/vdb_object_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vdb::core {
namespace {

// An object that records its destruction in a shared log.
class TTracked : public TVDBBaseObject {
 public:
  TTracked(std::string Name, std::vector<std::string>& Freed) : FName(std::move(Name)), FFreed(Freed) {}
  ~TTracked() override { FFreed.push_back(FName); }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  std::vector<std::string>& FFreed;
};

class ObjectListTest : public ::testing::Test {
 protected:
  TTracked* Make(const std::string& Name) { return new TTracked(Name, Freed); }
  // Fills a list with objects named A, B, C, ... .
  void Fill(TVDBObjectList& List, int Count) {
    for (int I = 0; I < Count; ++I) List.Add(Make(std::string(1, static_cast<char>('A' + I))));
  }
  static std::string Names(const TVDBObjectList& List) {
    std::string Result;
    for (Integer I = 0; I < List.Count(); ++I)
      Result += List.GetObject(I) ? List.Get<TTracked>(I)->Name() : std::string("-");
    return Result;
  }
  std::vector<std::string> Freed;
};

TEST_F(ObjectListTest, OwningListFreesOnDeleteRemoveClearShrinkAndDestroy) {
  {
    TVDBObjectList List(true);
    Fill(List, 6);  // ABCDEF
    List.Delete(1);
    EXPECT_EQ(Freed, std::vector<std::string>{"B"});
    TVDBBaseObject* C = List.GetObject(1);
    EXPECT_TRUE(List.Remove(C));
    EXPECT_FALSE(List.Remove(C));
    EXPECT_EQ(Freed, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(Names(List), "ADEF");
    List.SetCount(2);  // drops F, then E
    EXPECT_EQ(Freed, (std::vector<std::string>{"B", "C", "F", "E"}));
    EXPECT_EQ(Names(List), "AD");
    List.Clear();
    EXPECT_EQ(Freed, (std::vector<std::string>{"B", "C", "F", "E", "D", "A"}));
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.Capacity(), 256);
    Fill(List, 2);
  }
  EXPECT_EQ(Freed.size(), 8u);  // destruction freed the last two, B first
  EXPECT_EQ(Freed[6], "B");
  EXPECT_EQ(Freed[7], "A");
}

TEST_F(ObjectListTest, ExtractExchangeAndWritesNeverFree) {
  TVDBObjectList List(true);
  Fill(List, 4);  // ABCD
  List.Exchange(0, 2);
  EXPECT_EQ(Names(List), "BCAD");
  List.Exchange(3, 0);
  EXPECT_EQ(Names(List), "DBCA");
  std::unique_ptr<TVDBBaseObject> Taken(List.Extract(1));
  EXPECT_EQ(Names(List), "DCA");
  EXPECT_EQ(List.GetObject(3), nullptr);  // vacated slot
  std::unique_ptr<TVDBBaseObject> Replaced(List.GetObject(0));
  List.SetObject(0, Make("X"));
  EXPECT_TRUE(Freed.empty());
  EXPECT_EQ(Names(List), "XCA");
}

TEST_F(ObjectListTest, NonOwningListFreesNothing) {
  std::vector<std::unique_ptr<TTracked>> Keep;
  {
    TVDBObjectList List(false);
    for (const char* N : {"A", "B", "C"}) {
      Keep.emplace_back(Make(N));
      List.Add(Keep.back().get());
    }
    List.Delete(0);
    List.SetCount(1);
    List.Clear();
    List.Add(Keep[0].get());
  }
  EXPECT_TRUE(Freed.empty());
}

TEST_F(ObjectListTest, InsertGrowthFindFirstLast) {
  TVDBObjectList List(true);
  EXPECT_EQ(List.First(), nullptr);
  EXPECT_EQ(List.Last(), nullptr);
  EXPECT_EQ(List.Find(nullptr), -1);
  Fill(List, 256);
  EXPECT_EQ(List.Capacity(), 256);
  TTracked* Extra = Make("Z");
  List.Insert(256, Extra);
  EXPECT_EQ(List.Capacity(), 512);
  List.Insert(0, Make("Y"));
  EXPECT_EQ(List.Find(Extra), 257);
  EXPECT_EQ(List.Get<TTracked>(0)->Name(), "Y");
  EXPECT_EQ(List.Get<TTracked>(1)->Name(), "A");
  EXPECT_EQ(List.Last(), Extra);
  TTracked Outside("O", Freed);
  EXPECT_EQ(List.Find(&Outside), -1);
  EXPECT_THROW(List.Insert(List.Count() + 1, nullptr), std::out_of_range);
  EXPECT_THROW(List.Delete(-1), std::out_of_range);

  TVDBObjectList Grown(false);
  Grown.SetCount(300);
  EXPECT_EQ(Grown.Capacity(), 512);
  EXPECT_EQ(Grown.GetObject(299), nullptr);
}

TEST_F(ObjectListTest, AssignSharesObjectsAndRefusesTwoOwners) {
  TVDBObjectList Owner(true);
  Fill(Owner, 3);
  TVDBObjectList View(false);
  View.Assign(Owner);
  EXPECT_EQ(Names(View), "ABC");
  View.Assign(View);
  EXPECT_EQ(Names(View), "ABC");

  TVDBObjectList Other(true);
  Fill(Other, 1);
  EXPECT_THROW(Other.Assign(Owner), std::logic_error);
  EXPECT_EQ(Names(Other), "A");
  Owner.Assign(Owner);
  EXPECT_EQ(Names(Owner), "ABC");
  EXPECT_TRUE(Freed.empty());

  // An owning list taking a view of its own objects frees only those that
  // leave it.
  View.Delete(1);  // view: A C
  Owner.Assign(View);
  EXPECT_EQ(Freed, std::vector<std::string>{"B"});
  EXPECT_EQ(Names(Owner), "AC");
}

Integer CompareByName(TVDBBaseObject* First, TVDBBaseObject* Second) {
  const std::string& A = static_cast<TTracked*>(First)->Name();
  const std::string& B = static_cast<TTracked*>(Second)->Name();
  return A < B ? -1 : (A == B ? 0 : 1);
}

TEST_F(ObjectListTest, SortOrdersByCompareFunction) {
  TVDBObjectList List(true);
  const std::string Input = "QWERTYUIOPASDFGHJKLZXCVBNMQAZ";
  for (char C : Input) List.Add(Make(std::string(1, C)));
  List.Sort(CompareByName);
  std::string Expected = Input;
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Names(List), Expected);

  // A compare function that is no order must not run the sort out of the list.
  List.Sort([](TVDBBaseObject*, TVDBBaseObject*) -> Integer { return -1; });
  List.Sort([](TVDBBaseObject*, TVDBBaseObject*) -> Integer { return 1; });
  List.Sort([](TVDBBaseObject*, TVDBBaseObject*) -> Integer { return 7; });
  EXPECT_EQ(List.Count(), static_cast<Integer>(Input.size()));
}

}  // namespace
}  // namespace vdb::core
