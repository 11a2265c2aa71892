// The update object of a dataset: a component that would apply a dataset's
// changes in its own way. The dataset holds at most one (its UpdateObject)
// and an object belongs to at most one dataset; no kind of update object
// exists in this system, so UpdateObject has no effect on updates.
#pragma once

#include "platform/component.h"

namespace vdb::dataset {

class TVDBDataSet;

// What an update applies: a changed, a new or a deleted row.
enum TUpdateKind { ukModify, ukInsert, ukDelete };

class TVDBDataSetUpdateObject : public platform::TComponent {
 public:
  explicit TVDBDataSetUpdateObject(platform::TComponent* AOwner) : TComponent(AOwner) {}

  // The dataset the object belongs to (null: none), and its store; the
  // dataset's UpdateObject setter keeps both sides in step.
  virtual TVDBDataSet* GetDataSet() = 0;
  virtual void SetDataSet(TVDBDataSet* ADataSet) = 0;
  // Applies the dataset's current change of kind UpdateKind.
  virtual void Apply(TUpdateKind UpdateKind) = 0;
};

}  // namespace vdb::dataset
