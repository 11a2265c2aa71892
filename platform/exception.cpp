#include "platform/exception.h"

#include "platform/convert_error.h"

namespace vdb::platform {

Exception::Exception(String Message) : FMessage(std::move(Message)), FWhat(HostToUtf8(FMessage)) {}

void Exception::SetMessage(String Value) {
  std::string What = HostToUtf8(Value);
  FMessage = std::move(Value);
  FWhat = std::move(What);
}

EInvalidCast::EInvalidCast() : Exception(u"Invalid class typecast") {}

void RaiseCannotAssign(const String& SourceClass, const String& TargetClass) {
  throw EConvertError(u"Cannot assign a " + SourceClass + u" to a " + TargetClass);
}

}  // namespace vdb::platform
