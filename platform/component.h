// Components: objects with an owner, a name and the objects they own.
//
// An owner frees its components when it is freed, the last created first; a
// component freed by itself leaves its owner's list. A name is empty or a
// valid identifier, unique (without regard to case) among the components of
// one owner. Components hear of each other by Notification: the owner and its
// other components when a component is inserted or removed, and the peers
// that asked by FreeNotification when it is freed, each exactly once.
//
// A loading bracket on an owner (BeginLoading ... EndLoading) stands for
// reading a stored form: meanwhile the owner and its components carry the
// loading state; closing the bracket runs Loaded once per component, the
// owner first and then in creation order. The designing state is never set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/events.h"
#include "platform/exception.h"

namespace vdb::platform {

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

enum TComponentStateFlag : unsigned { csLoading = 1, csDestroying = 2, csDesigning = 4 };
using TComponentState = unsigned;

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  // Inserts the new component into AOwner's list (AOwner may be null).
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const String& Name() const { return FName; }
  // Raises EComponentError and keeps the old name when NewName is not a
  // valid identifier or another component of the owner has it.
  virtual void SetName(const String& NewName);
  // A number of the program's own for the component; 0 when new.
  std::intptr_t Tag() const { return FTag; }
  void SetTag(std::intptr_t Value) { FTag = Value; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // Index from 0 to ComponentCount - 1, else EComponentError.
  TComponent* Components(int Index) const;
  // The owned component of that name (without regard to case), or null.
  TComponent* FindComponent(const String& AName) const;

  TComponentState ComponentState() const { return FComponentState; }
  bool IsLoading() const { return (FComponentState & csLoading) != 0; }
  bool IsDestroying() const { return (FComponentState & csDestroying) != 0; }

  // AComponent gets Notification(this, opRemove) when this component is
  // freed, and this one when AComponent is.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // The loading bracket, on an owner. A component inserted meanwhile gets
  // the loading state. EndLoading clears the state on every component even
  // when a Loaded raises; the first exception propagates once every
  // component has had its Loaded.
  void BeginLoading();
  virtual void EndLoading();

 protected:
  // Marks the component as being destroyed; a derived destructor calls it
  // before the work that others must see as part of the destruction.
  void Destroying() { FComponentState |= csDestroying; }
  // Runs once when loading ends; the base clears the loading state.
  virtual void Loaded();
  // Another component was inserted or is about to be removed.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void NotifyInserted(TComponent* AComponent);
  void NotifyRemoved();

  TComponent* FOwner = nullptr;
  String FName;
  std::intptr_t FTag = 0;
  TComponentState FComponentState = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

// An owner of components with handlers that run after it is loaded
// (OnCreate, at the end of its loading bracket) and as it is freed.
class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
  ~TDataModule() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  void EndLoading() override;
};

// True for a valid identifier: a letter or "_", then letters, digits or "_".
bool IsValidIdent(const String& Name);

}  // namespace vdb::platform
