// Events of the class library: an event is a std::function, "assigned" when
// it is not empty. TObject is the root of the classes that are senders.
#pragma once

#include <functional>

namespace vdb::platform {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

template <typename Signature>
bool Assigned(const std::function<Signature>& Event) {
  return static_cast<bool>(Event);
}

}  // namespace vdb::platform
