#include "platform/component.h"

#include <algorithm>
#include <exception>

namespace vdb::platform {

namespace {

char16_t FoldAscii(char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; }

bool SameName(const String& A, const String& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (FoldAscii(A[I]) != FoldAscii(B[I])) return false;
  return true;
}

void Erase(std::vector<TComponent*>& List, TComponent* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

}  // namespace

bool IsValidIdent(const String& Name) {
  auto IsAlpha = [](char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_'; };
  if (Name.empty() || !IsAlpha(Name[0])) return false;
  return std::all_of(Name.begin() + 1, Name.end(), [&](char16_t C) { return IsAlpha(C) || (C >= u'0' && C <= u'9'); });
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->Insert(this);
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  for (auto& C : FComponents) C->FComponentState |= csDestroying;
  // The last created first; each leaves the list before it is freed.
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> Last = std::move(FComponents.back());
    FComponents.pop_back();
    Last->NotifyRemoved();
    Last->FOwner = nullptr;
    Last.reset();
  }
  NotifyRemoved();
  if (FOwner) FOwner->Remove(this);
}

void TComponent::NotifyRemoved() {
  // Every listener hears of the removal once: the free-notification peers,
  // the owner and the owner's other components.
  std::vector<TComponent*> Listeners = FFreeNotifies;
  if (FOwner) {
    Listeners.push_back(FOwner);
    for (auto& C : FOwner->FComponents)
      if (C.get() != this) Listeners.push_back(C.get());
  }
  std::vector<TComponent*> Done;
  for (TComponent* L : Listeners) {
    if (std::find(Done.begin(), Done.end(), L) != Done.end()) continue;
    Done.push_back(L);
    L->Notification(this, opRemove);
  }
  for (TComponent* Peer : FFreeNotifies) Erase(Peer->FFreeNotifies, this);
  FFreeNotifies.clear();
}

void TComponent::NotifyInserted(TComponent* AComponent) {
  Notification(AComponent, opInsert);
  for (auto& C : FComponents)
    if (C.get() != AComponent) C->Notification(AComponent, opInsert);
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.emplace_back(AComponent);
  AComponent->FOwner = this;
  if (IsLoading()) AComponent->FComponentState |= csLoading;
  NotifyInserted(AComponent);
}

void TComponent::Remove(TComponent* AComponent) {
  // The component is being freed by itself: the list lets it go.
  for (auto It = FComponents.begin(); It != FComponents.end(); ++It) {
    if (It->get() == AComponent) {
      (void)It->release();
      FComponents.erase(It);
      break;
    }
  }
  AComponent->FOwner = nullptr;
}

void TComponent::SetName(const String& NewName) {
  if (NewName == FName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError(u"\"" + NewName + u"\" is not a valid component name");
  if (FOwner && !NewName.empty()) {
    TComponent* Other = FOwner->FindComponent(NewName);
    if (Other && Other != this) throw EComponentError(u"A component named " + NewName + u" already exists");
  }
  FName = NewName;
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EComponentError(u"List index out of bounds (" + AnsiToHost(std::to_string(Index)) + u")");
  return FComponents[static_cast<std::size_t>(Index)].get();
}

TComponent* TComponent::FindComponent(const String& AName) const {
  if (AName.empty()) return nullptr;
  for (const auto& C : FComponents)
    if (SameName(C->FName, AName)) return C.get();
  return nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  Erase(FFreeNotifies, AComponent);
  Erase(AComponent->FFreeNotifies, this);
}

void TComponent::BeginLoading() {
  FComponentState |= csLoading;
  for (auto& C : FComponents) C->FComponentState |= csLoading;
}

void TComponent::EndLoading() {
  std::vector<TComponent*> Loading;
  if (IsLoading()) Loading.push_back(this);
  for (auto& C : FComponents)
    if (C->IsLoading()) Loading.push_back(C.get());
  std::exception_ptr First;
  for (TComponent* C : Loading) {
    try {
      C->Loaded();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    C->FComponentState &= ~static_cast<TComponentState>(csLoading);
  }
  if (First) std::rethrow_exception(First);
}

void TComponent::Loaded() { FComponentState &= ~static_cast<TComponentState>(csLoading); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) RemoveFreeNotification(AComponent);
}

TDataModule::~TDataModule() {
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      // A destructor lets no exception out; the module goes regardless.
    }
  }
}

void TDataModule::EndLoading() {
  TComponent::EndLoading();
  if (OnCreate) OnCreate(this);
}

}  // namespace vdb::platform
