// Collections: ordered lists of items that the collection owns.
//
// An item belongs to one collection, which frees it; an item freed by itself
// leaves its collection. Each item has an ID, given once from a counter of
// the collection and never reused, and an Index, its position, which a
// deletion renumbers. A change to an item or to the list calls Update, once
// at the end of the outermost BeginUpdate ... EndUpdate bracket when one is
// open. TDefCollection is the collection of definitions of a dataset: named
// items found by name without regard to case, and an "updated" flag.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/component.h"
#include "platform/events.h"
#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::platform {

class TCollection;

class TCollectionItem : public TObject {
 public:
  // Adds the item at the end of Collection (which may be null).
  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to another collection (or none).
  void SetCollection(TCollection* Value);
  int ID() const { return FID; }
  // Position in the collection, -1 without one; setting moves the item.
  int Index() const;
  void SetIndex(int Value);
  // The text that names the item for the user; by default the class name.
  virtual String DisplayName() const { return ClassName(); }
  virtual String ClassName() const { return u"TCollectionItem"; }

 protected:
  // Reports a change of this item (AllItems: of every item) to the
  // collection.
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

class TCollection : public TObject {
 public:
  TCollection() = default;
  ~TCollection() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Index from 0 to Count - 1, else EListError.
  TCollectionItem* Items(int Index) const;
  // A new item (CreateItem) at the end, or at Index.
  TCollectionItem* Add();
  TCollectionItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  TCollectionItem* FindItemID(int ID) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

 protected:
  // A new item of the collection's item class, added to this collection.
  virtual TCollectionItem* CreateItem();
  // Called for every change outside update brackets: Item is the changed
  // item, or null when the list or every item changed.
  virtual void Update(TCollectionItem* Item);
  // Add made an item (before Update runs).
  virtual void Added(TCollectionItem* Item);
  // Reports a change of the list.
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);

  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};

// The class name of an object for an assignment error: an item's
// ClassName, "TObject" for any other object, "nil" for none.
String ClassNameOf(const TObject* Object);

// Holds the update bracket of a collection (none for a null one) for a
// scope, closing it on every exit.
class TCollectionUpdate {
 public:
  explicit TCollectionUpdate(TCollection* Collection) : FCollection(Collection) {
    if (FCollection) FCollection->BeginUpdate();
  }
  ~TCollectionUpdate() {
    if (FCollection) FCollection->EndUpdate();
  }
  TCollectionUpdate(const TCollectionUpdate&) = delete;
  TCollectionUpdate& operator=(const TCollectionUpdate&) = delete;

 private:
  TCollection* FCollection;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A collection with an owner (a component, or null).
class TOwnedCollection : public TCollection {
 public:
  explicit TOwnedCollection(TComponent* AOwner) : FOwner(AOwner) {}
  TComponent* Owner() const { return FOwner; }

 private:
  TComponent* FOwner;
};

// An item with a name.
class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  const String& Name() const { return FName; }
  virtual void SetName(const String& Value);
  String DisplayName() const override { return FName; }
  String ClassName() const override { return u"TNamedItem"; }

 private:
  String FName;
};

// The definitions of a dataset.
class TDefCollection : public TOwnedCollection {
 public:
  TDefCollection(TComponent* ADataSet, TComponent* AOwner) : TOwnedCollection(AOwner), FDataSet(ADataSet) {}

  TComponent* DataSet() const { return FDataSet; }
  // False after any change, until the dataset sets it again.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  TNotifyEvent OnUpdate;

  // The first item of that name without regard to case, or null / -1.
  TNamedItem* Find(const String& AName) const;
  int IndexOf(const String& AName) const;

  // When the definitions are out of date: runs Method, which fills them
  // from the dataset, inside an update bracket, then marks them up to date.
  // A Method that raises leaves them out of date (the bracket is closed);
  // a call from inside Method does nothing.
  void UpdateDefs(const std::function<void()>& Method);

 protected:
  TCollectionItem* CreateItem() override;
  void Update(TCollectionItem* Item) override;
  void Added(TCollectionItem* Item) override;
  // Names an unnamed item when the dataset has a name: the dataset's name,
  // the second to sixth letters of the item's class name and its ID plus 1.
  virtual void SetItemName(TCollectionItem* Item);

 private:
  TComponent* FDataSet;
  bool FUpdated = false;
  int FInternalUpdateCount = 0;
};

// Host strings equal without regard to case (simple case mapping).
bool SameText(const String& A, const String& B);
// The text as SameText compares it: each character by its simple upper
// case. Two texts are SameText exactly when their keys are equal.
String SameTextKey(const String& Text);

}  // namespace vdb::platform
