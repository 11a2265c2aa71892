// A data source: the component between one dataset and the data links that
// watch it, so that several links (the controls of a form, a detail's
// master link) follow the dataset together and can be switched off at once.
//
// A link joined to a source (TDataLink::SetDataSource) hears the source's
// dataset while the source is enabled, and nothing while it is disabled or
// has no dataset; moving the source to another dataset moves its links with
// it. State is the dataset's state while the links can hear it, else
// dsInactive.
//
// Lifetimes: a source freed first lets its links go (each becomes inactive
// and has no source); a dataset freed first leaves its sources without a
// dataset. The source watches its dataset by free notification for that.
//
// Datasets can follow a source (a detail table follows its master source,
// TDataSet::DataSource): a source may not be given a dataset that follows,
// directly or through further sources, this source ("Circular data links
// are not allowed"), so that a dataset never moves in answer to its own
// moves.
#pragma once

#include <vector>

#include "platform/component.h"
#include "platform/dataset.h"

namespace vdb::platform {

class TDataLink;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Moves the source and its links to ADataSet (null: none).
  void SetDataSet(TDataSet* ADataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TDataSetState State() const;

  // The links joined to the source, in the order they joined.
  int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }
  TDataLink* DataLinks(int Index) const { return FDataLinks[static_cast<std::size_t>(Index)]; }

  // Whether the chain from this source (its dataset, that dataset's own
  // data source, that source's dataset, ...) comes to DataSet.
  bool LeadsTo(const TDataSet* DataSet) const;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataLink;
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  // The dataset each link hears now: the source's while enabled, else none.
  TDataSet* HeardDataSet() const { return FEnabled ? FDataSet : nullptr; }
  void AttachLinks();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  std::vector<TDataLink*> FDataLinks;
};

}  // namespace vdb::platform
