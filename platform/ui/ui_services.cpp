// The process's user-interface services and its exception handler.
#include "platform/ui/ui_services.h"

#include <algorithm>

namespace vdb::platform::ui {

TRect IntersectRect(const TRect& A, const TRect& B) {
  const long Left = std::max(A.Left, B.Left);
  const long Top = std::max(A.Top, B.Top);
  const long Right = std::min<long>(static_cast<long>(A.Left) + A.Width, static_cast<long>(B.Left) + B.Width);
  const long Bottom = std::min<long>(static_cast<long>(A.Top) + A.Height, static_cast<long>(B.Top) + B.Height);
  if (Right <= Left || Bottom <= Top) return TRect{static_cast<int>(Left), static_cast<int>(Top), 0, 0};
  return TRect{static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Right - Left),
               static_cast<int>(Bottom - Top)};
}

TMonitor TScreens::PrimaryMonitor() const {
  const std::vector<TMonitor> List = Monitors();
  for (const TMonitor& Monitor : List)
    if (Monitor.Primary) return Monitor;
  if (!List.empty()) return List.front();
  return TMonitor{TRect{0, 0, 1024, 768}, 96, true};
}

TMonitor TScreens::MonitorOf(const TRect& Rect) const {
  TMonitor Best = PrimaryMonitor();
  long BestArea = 0;
  for (const TMonitor& Monitor : Monitors()) {
    const TRect Common = IntersectRect(Rect, Monitor.Bounds);
    const long Area = static_cast<long>(Common.Width) * Common.Height;
    if (Area > BestArea) {
      BestArea = Area;
      Best = Monitor;
    }
  }
  return Best;
}

TMonitor MonitorOfRect(const TRect& Rect) {
  if (const TScreens* Screens = UIServices().Screens) return Screens->MonitorOf(Rect);
  return TMonitor{TRect{0, 0, 1024, 768}, 96, true};
}

TUIServices& UIServices() {
  static TUIServices Services;
  return Services;
}

TScopedUIServices::TScopedUIServices(const TUIServices& Services) : FPrevious(UIServices()) {
  UIServices() = Services;
}

TScopedUIServices::~TScopedUIServices() { UIServices() = FPrevious; }

TScopedBusyCursor::TScopedBusyCursor() : FCursor(UIServices().Cursor) {
  if (!FCursor) return;
  FWasBusy = FCursor->Busy();
  FCursor->SetBusy(true);
}

TScopedBusyCursor::~TScopedBusyCursor() {
  if (FCursor) FCursor->SetBusy(FWasBusy);
}

void RunEventHandler(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

bool ExceptionBoxText(std::exception_ptr Error, const String& DefaultCaption, String& Caption, String& Text) {
  Caption = DefaultCaption;
  if (!ExceptionText(Error, Text)) return false;
  try {
    std::rethrow_exception(Error);
  } catch (const TTitledException& Titled) {
    if (!Titled.Title().empty()) Caption = Titled.Title();
  } catch (...) {
  }
  return true;
}

}  // namespace vdb::platform::ui
