#include "app/reports/report_presenters.h"

#include <utility>

namespace vdb::app::reports {

namespace {

// The process's presenter of type T.
template <class T>
T& Installed() {
  static T Value;
  return Value;
}

template <class T>
T Install(T Presenter) {
  T Previous = std::move(Installed<T>());
  Installed<T>() = std::move(Presenter);
  return Previous;
}

}  // namespace

const TPrintDialogPresenter& PrintDialogPresenter() {
  return Installed<TPrintDialogPresenter>();
}
TPrintDialogPresenter SetPrintDialogPresenter(TPrintDialogPresenter Presenter) {
  return Install(std::move(Presenter));
}
const TPreviewFormClass& PreviewFormClass() {
  return Installed<TPreviewFormClass>();
}
TPreviewFormClass SetPreviewFormClass(TPreviewFormClass FormClass) {
  return Install(std::move(FormClass));
}

}  // namespace vdb::app::reports
