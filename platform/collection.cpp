#include "platform/collection.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string>

namespace vdb::platform {

bool SameText(const String& A, const String& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I] && u_toupper(A[I]) != u_toupper(B[I])) return false;
  return true;
}

String SameTextKey(const String& Text) {
  String Key = Text;
  for (char16_t& C : Key) C = static_cast<char16_t>(u_toupper(C));
  return Key;
}

String ClassNameOf(const TObject* Object) {
  if (!Object) return u"nil";
  if (const auto* Item = dynamic_cast<const TCollectionItem*>(Object)) return Item->ClassName();
  return u"TObject";
}

// --- TCollectionItem ---------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (Value == FCollection) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& Items = FCollection->FItems;
  for (std::size_t I = 0; I < Items.size(); ++I)
    if (Items[I].get() == this) return static_cast<int>(I);
  return -1;
}

void TCollectionItem::SetIndex(int Value) {
  const int Current = Index();
  if (Current < 0 || Value == Current) return;
  auto& Items = FCollection->FItems;
  if (Value < 0 || Value >= static_cast<int>(Items.size()))
    throw EListError(u"List index out of bounds (" + AnsiToHost(std::to_string(Value)) + u")");
  std::unique_ptr<TCollectionItem> Self = std::move(Items[static_cast<std::size_t>(Current)]);
  Items.erase(Items.begin() + Current);
  Items.insert(Items.begin() + Value, std::move(Self));
  Changed(true);
}

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// --- TCollection -------------------------------------------------------------

TCollection::~TCollection() {
  ++FUpdateCount;  // no Update while the items go
  while (!FItems.empty()) {
    std::unique_ptr<TCollectionItem> Last = std::move(FItems.back());
    FItems.pop_back();
    Last->FCollection = nullptr;
  }
}

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(u"List index out of bounds (" + AnsiToHost(std::to_string(Index)) + u")");
  return FItems[static_cast<std::size_t>(Index)].get();
}

TCollectionItem* TCollection::CreateItem() { return new TCollectionItem(this); }

TCollectionItem* TCollection::Add() {
  TCollectionItem* Item = CreateItem();
  Added(Item);
  Changed();
  return Item;
}

TCollectionItem* TCollection::Insert(int Index) {
  BeginUpdate();
  TCollectionItem* Item = nullptr;
  try {
    Item = Add();
    Item->SetIndex(Index);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return Item;
}

void TCollection::Delete(int Index) {
  TCollectionItem* Item = Items(Index);
  std::unique_ptr<TCollectionItem> Owned = std::move(FItems[static_cast<std::size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  Item->FCollection = nullptr;
  Owned.reset();
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  while (!FItems.empty()) Delete(Count() - 1);
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (const auto& Item : FItems)
    if (Item->FID == ID) return Item.get();
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Added(TCollectionItem*) {}

void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.emplace_back(Item);
  Item->FCollection = this;
  Item->FID = FNextID++;
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  for (auto It = FItems.begin(); It != FItems.end(); ++It) {
    if (It->get() == Item) {
      (void)It->release();
      FItems.erase(It);
      break;
    }
  }
  Item->FCollection = nullptr;
  Changed();
}

// --- TNamedItem, TDefCollection ------------------------------------------------

void TNamedItem::SetName(const String& Value) {
  if (Value == FName) return;
  FName = Value;
  Changed(false);
}

TCollectionItem* TDefCollection::CreateItem() { return new TNamedItem(this); }

void TDefCollection::Update(TCollectionItem*) {
  FUpdated = false;
  if (OnUpdate) OnUpdate(this);
}

void TDefCollection::Added(TCollectionItem* Item) { SetItemName(Item); }

void TDefCollection::SetItemName(TCollectionItem* Item) {
  auto* Named = dynamic_cast<TNamedItem*>(Item);
  if (!Named || !Named->Name().empty() || !FDataSet || FDataSet->Name().empty()) return;
  const String Class = Named->ClassName();
  Named->SetName(FDataSet->Name() + (Class.size() > 1 ? Class.substr(1, 5) : String()) +
                 AnsiToHost(std::to_string(Named->ID() + 1)));
}

void TDefCollection::UpdateDefs(const std::function<void()>& Method) {
  if (FUpdated || FInternalUpdateCount > 0) return;
  ++FInternalUpdateCount;
  struct TLeave {
    int& Count;
    ~TLeave() { --Count; }
  } Leave{FInternalUpdateCount};
  BeginUpdate();
  try {
    Method();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();  // reports the change, which marks the definitions out of date
  FUpdated = true;
}

TNamedItem* TDefCollection::Find(const String& AName) const {
  const int Index = IndexOf(AName);
  return Index < 0 ? nullptr : static_cast<TNamedItem*>(Items(Index));
}

int TDefCollection::IndexOf(const String& AName) const {
  for (int I = 0; I < Count(); ++I) {
    auto* Named = dynamic_cast<TNamedItem*>(Items(I));
    if (Named && SameText(Named->Name(), AName)) return I;
  }
  return -1;
}

}  // namespace vdb::platform
