#include "platform/component.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vdb::platform {
namespace {

// A component that writes what happens to it into a shared journal.
class TTraced : public TComponent {
 public:
  TTraced(TComponent* AOwner, std::string Tag, std::vector<std::string>& Journal)
      : TComponent(AOwner), FTag(std::move(Tag)), FJournal(Journal) {}
  ~TTraced() override { FJournal.push_back("free " + FTag); }

  void SetValue(int) { FJournal.push_back(FTag + (IsLoading() ? " set while loading" : " set")); }
  bool FRaiseInLoaded = false;

 protected:
  void Loaded() override {
    TComponent::Loaded();
    FJournal.push_back("loaded " + FTag);
    if (FRaiseInLoaded) throw std::runtime_error(FTag);
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) FJournal.push_back(FTag + " heard remove of " + HostToUtf8(AComponent->Name()));
  }

 private:
  std::string FTag;
  std::vector<std::string>& FJournal;
};

TEST(ComponentTest, OwnerFreesItsComponentsNewestFirstAndPeersHearOnce) {
  std::vector<std::string> Journal;
  auto Peer = std::make_unique<TTraced>(nullptr, "peer", Journal);
  {
    TComponent Owner(nullptr);
    TTraced* A = new TTraced(&Owner, "a", Journal);
    new TTraced(&Owner, "b", Journal);
    new TTraced(&Owner, "c", Journal);
    A->SetName(u"A");
    A->FreeNotification(Peer.get());
    EXPECT_EQ(Owner.ComponentCount(), 3);
    EXPECT_EQ(Owner.FindComponent(u"a"), A);
  }
  std::vector<std::string> Frees, PeerNotices;
  for (const std::string& Line : Journal) {
    if (Line.rfind("free ", 0) == 0) Frees.push_back(Line);
    if (Line.rfind("peer ", 0) == 0) PeerNotices.push_back(Line);
  }
  EXPECT_EQ(Frees, (std::vector<std::string>{"free c", "free b", "free a"}));
  EXPECT_EQ(PeerNotices, (std::vector<std::string>{"peer heard remove of A"}));
}

TEST(ComponentTest, FreeingAComponentLeavesItsOwnerAndTellsEachListenerOnce) {
  std::vector<std::string> Journal;
  TComponent Owner(nullptr);
  auto* A = new TTraced(&Owner, "a", Journal);
  auto* B = new TTraced(&Owner, "b", Journal);
  B->SetName(u"B");
  B->FreeNotification(A);  // a sibling that also asked
  delete B;
  EXPECT_EQ(Owner.ComponentCount(), 1);
  EXPECT_EQ(Journal, (std::vector<std::string>{"free b", "a heard remove of B"}));
  EXPECT_EQ(Owner.Components(0), A);
}

TEST(ComponentTest, RenamingKeepsTheOldNameWhenRefused) {
  TComponent Owner(nullptr);
  auto* A = new TComponent(&Owner);
  auto* B = new TComponent(&Owner);
  A->SetName(u"tblJobs");
  B->SetName(u"tblItems");
  struct Case {
    String NewName;
  } Refused[] = {{u"TBLJOBS"}, {u"tblJobs"}, {u"1st"}, {u"tbl Items2"}, {u"caf\u00E9"}, {u"a-b"}};
  for (const Case& C : Refused) {
    EXPECT_THROW(B->SetName(C.NewName), EComponentError) << HostToUtf8(C.NewName);
    EXPECT_EQ(B->Name(), u"tblItems");
  }
  B->SetName(u"_tbl2");
  EXPECT_EQ(B->Name(), u"_tbl2");
  B->SetName(u"");
  EXPECT_EQ(B->Name(), u"");
  A->SetName(u"TBLJOBS");  // its own name in another case
  EXPECT_EQ(A->Name(), u"TBLJOBS");
}

TEST(ComponentTest, LoadingBracketRunsLoadedOnceInCreationOrder) {
  struct Case {
    const char* Raising;  // the component whose Loaded raises, or ""
  } Cases[] = {{""}, {"b"}};
  for (const Case& C : Cases) {
    std::vector<std::string> Journal;
    TComponent Owner(nullptr);
    Owner.BeginLoading();
    TTraced* Made[3];
    const char* Tags[] = {"a", "b", "c"};
    for (int I = 0; I < 3; ++I) {
      Made[I] = new TTraced(&Owner, Tags[I], Journal);
      Made[I]->FRaiseInLoaded = std::string(Tags[I]) == C.Raising;
      Made[I]->SetValue(1);
    }
    if (*C.Raising) {
      try {
        Owner.EndLoading();
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), C.Raising);
      }
    } else {
      Owner.EndLoading();
    }
    EXPECT_EQ(Journal, (std::vector<std::string>{"a set while loading", "b set while loading", "c set while loading",
                                                 "loaded a", "loaded b", "loaded c"}));
    EXPECT_FALSE(Owner.IsLoading());
    for (TTraced* T : Made) EXPECT_FALSE(T->IsLoading());
    Made[0]->SetValue(2);
    EXPECT_EQ(Journal.back(), "a set");
  }
}

TEST(ComponentTest, DataModuleRunsItsHandlers) {
  std::vector<std::string> Journal;
  {
    TDataModule Module(nullptr);
    Module.OnCreate = [&](TObject* Sender) { Journal.push_back(Sender == &Module ? "create" : "?"); };
    Module.OnDestroy = [&](TObject*) { Journal.push_back("destroy"); };
    Module.BeginLoading();
    new TTraced(&Module, "t", Journal);
    Module.EndLoading();
  }
  EXPECT_EQ(Journal, (std::vector<std::string>{"loaded t", "create", "destroy", "free t"}));
}

}  // namespace
}  // namespace vdb::platform
