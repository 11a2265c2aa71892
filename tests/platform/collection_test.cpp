#include "platform/collection.h"

#include <gtest/gtest.h>

#include <vector>

namespace vdb::platform {
namespace {

class TCountingCollection : public TDefCollection {
 public:
  using TDefCollection::TDefCollection;
  std::vector<const TCollectionItem*> Updates;

 protected:
  void Update(TCollectionItem* Item) override {
    TDefCollection::Update(Item);
    Updates.push_back(Item);
  }
};

TNamedItem* AddNamed(TDefCollection& C, const String& Name) {
  auto* Item = static_cast<TNamedItem*>(C.Add());
  Item->SetName(Name);
  return Item;
}

TEST(CollectionTest, NamesAreFoundWithoutCase) {
  TDefCollection Defs(nullptr, nullptr);
  AddNamed(Defs, u"JobNo");
  AddNamed(Defs, u"Caf\u00E9");
  struct Case {
    String Name;
    int Index;
  } Cases[] = {{u"jobno", 0}, {u"JOBNO", 0}, {u"CAF\u00C9", 1}, {u"Job", -1}, {u"", -1}};
  for (const Case& C : Cases) {
    EXPECT_EQ(Defs.IndexOf(C.Name), C.Index) << HostToUtf8(C.Name);
    EXPECT_EQ(Defs.Find(C.Name), C.Index < 0 ? nullptr : Defs.Items(C.Index));
  }
}

// Keys are equal exactly when the texts are SameText, so that a map by key
// finds a name as SameText would.
TEST(CollectionTest, TheKeyOfATextMatchesItsCaseInsensitiveComparison) {
  const String Texts[] = {u"SuperUser", u"SUPERUSER", u"superuser", u"SuperUser ", u"SuperÜser",
                          u"SUPERüSER", u"", u"Straße", u"STRASSE"};
  for (const String& A : Texts)
    for (const String& B : Texts)
      EXPECT_EQ(SameTextKey(A) == SameTextKey(B), SameText(A, B))
          << HostToUtf8(A) << " / " << HostToUtf8(B);
}

TEST(CollectionTest, DeletionRenumbersIndexAndKeepsID) {
  TCollection C;
  TCollectionItem* Items[4];
  for (auto*& Item : Items) Item = C.Add();
  C.Delete(1);
  delete Items[2];  // an item freed by itself leaves the collection
  ASSERT_EQ(C.Count(), 2);
  struct Case {
    TCollectionItem* Item;
    int Index, ID;
  } Cases[] = {{Items[0], 0, 0}, {Items[3], 1, 3}};
  for (const Case& K : Cases) {
    EXPECT_EQ(K.Item->Index(), K.Index);
    EXPECT_EQ(K.Item->ID(), K.ID);
    EXPECT_EQ(C.FindItemID(K.ID), K.Item);
  }
  EXPECT_EQ(C.Add()->ID(), 4);  // IDs are never reused
  Items[3]->SetIndex(0);
  EXPECT_EQ(C.Items(0), Items[3]);
  EXPECT_THROW(C.Items(3), EListError);
  EXPECT_THROW(C.Delete(-1), EListError);
}

TEST(CollectionTest, UpdateWaitsForTheOutermostBracket) {
  TCountingCollection Defs(nullptr, nullptr);
  Defs.SetUpdated(true);
  Defs.BeginUpdate();
  Defs.BeginUpdate();
  TNamedItem* A = AddNamed(Defs, u"A");
  AddNamed(Defs, u"B");
  Defs.EndUpdate();
  EXPECT_TRUE(Defs.Updates.empty());
  EXPECT_TRUE(Defs.Updated());
  Defs.EndUpdate();
  EXPECT_EQ(Defs.Updates, (std::vector<const TCollectionItem*>{nullptr}));
  EXPECT_FALSE(Defs.Updated());
  A->SetName(u"A2");  // outside a bracket: at once, naming the item
  EXPECT_EQ(Defs.Updates.back(), A);
}

TEST(CollectionTest, UnnamedItemsTakeTheDataSetsName) {
  TComponent Owner(nullptr);
  TComponent* DataSet = new TComponent(&Owner);
  DataSet->SetName(u"tblJobs");
  TOwnedCollection Plain(&Owner);
  EXPECT_EQ(Plain.Owner(), &Owner);
  TDefCollection Defs(DataSet, DataSet);
  Defs.Add();
  auto* Second = static_cast<TNamedItem*>(Defs.Add());
  EXPECT_EQ(Second->Name(), u"tblJobsNamed2");
  EXPECT_EQ(Second->DisplayName(), u"tblJobsNamed2");
  DataSet->SetName(u"");
  EXPECT_EQ(static_cast<TNamedItem*>(Defs.Add())->Name(), u"");
}

}  // namespace
}  // namespace vdb::platform
