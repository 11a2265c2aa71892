#include "platform/exception_handler.h"

#include <cstdio>
#include <utility>

#include "platform/exception.h"
#include "platform/silent_abort.h"

namespace vdb::platform {

namespace {

TExceptionHandler& Handler() {
  static TExceptionHandler Value;
  return Value;
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler Value) { Handler() = std::move(Value); }

void HandleApplicationException(std::exception_ptr Error) {
  if (!Error) return;
  if (Handler()) {
    Handler()(Error);
    return;
  }
  String Text;
  if (ExceptionText(Error, Text)) std::fprintf(stderr, "%s\n", HostToUtf8(Text).c_str());
}

bool ExceptionText(std::exception_ptr Error, String& Text) {
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    return false;
  } catch (const Exception& E) {
    Text = E.Message();
  } catch (const std::exception& E) {
    Text = Utf8ToHost(E.what());
  } catch (...) {
    Text = u"Unknown exception";
  }
  return true;
}

}  // namespace vdb::platform
