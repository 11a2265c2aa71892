#include "platform/data_source.h"

#include <algorithm>

#include "platform/data_link.h"
#include "platform/db_error.h"

namespace vdb::platform {

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  const std::vector<TDataLink*> Links = std::move(FDataLinks);
  FDataLinks.clear();
  for (TDataLink* Link : Links) {
    Link->FDataSource = nullptr;
    try {
      Link->Attach(nullptr);
    } catch (...) {
      // Nothing can be reported from a destructor; the link is let go.
    }
  }
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  for (const TDataSet* DataSet = ADataSet; DataSet != nullptr;) {
    const TDataSource* Source = DataSet->DataSource();
    if (Source == nullptr) break;
    if (Source == this) DatabaseError(u"Circular data links are not allowed", this);
    DataSet = Source->FDataSet;
  }
  if (FDataSet) RemoveFreeNotification(FDataSet);
  FDataSet = ADataSet;
  if (FDataSet) FreeNotification(FDataSet);
  AttachLinks();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  AttachLinks();
}

TDataSetState TDataSource::State() const {
  const TDataSet* DataSet = HeardDataSet();
  return DataSet ? DataSet->State() : dsInactive;
}

bool TDataSource::LeadsTo(const TDataSet* DataSet) const {
  for (const TDataSource* Source = this; Source != nullptr;) {
    const TDataSet* Next = Source->FDataSet;
    if (Next == nullptr) return false;
    if (Next == DataSet) return true;
    Source = Next->DataSource();
  }
  return false;
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The dataset has let its links go already.
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

void TDataSource::AddDataLink(TDataLink* Link) {
  FDataLinks.push_back(Link);
  Link->Attach(HeardDataSet());
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
}

void TDataSource::AttachLinks() {
  // A link may leave while it hears of the move: those told are the ones
  // joined at the start and still joined.
  const std::vector<TDataLink*> Links = FDataLinks;
  for (TDataLink* Link : Links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), Link) != FDataLinks.end()) Link->Attach(HeardDataSet());
}

}  // namespace vdb::platform
