#include "platform/db_error.h"

#include "platform/component.h"
#include "platform/convert_error.h"

namespace vdb::platform {

String Format(const String& FormatText, std::initializer_list<TFormatArg> Args) {
  auto Invalid = [&]() -> EConvertError {
    return EConvertError(u"Format '" + FormatText + u"' invalid or incompatible with argument");
  };
  String Out;
  const TFormatArg* Next = Args.begin();
  for (std::size_t I = 0; I < FormatText.size(); ++I) {
    const char16_t C = FormatText[I];
    if (C != u'%') {
      Out += C;
      continue;
    }
    if (I + 1 >= FormatText.size()) throw Invalid();
    const char16_t D = FormatText[++I];
    if (D == u'%') {
      Out += u'%';
      continue;
    }
    if (Next == Args.end()) throw Invalid();
    if (D == u's') {
      const String* S = std::get_if<String>(Next);
      if (!S) throw Invalid();
      Out += *S;
    } else if (D == u'd' || D == u'u') {
      const std::int64_t* N = std::get_if<std::int64_t>(Next);
      if (!N) throw Invalid();
      Out += AnsiToHost(std::to_string(*N));
    } else {
      throw Invalid();
    }
    ++Next;
  }
  return Out;
}

void DatabaseError(const String& Message, const TComponent* Component) {
  if (Component && !Component->Name().empty()) throw EDatabaseError(Component->Name() + u": " + Message);
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const String& FormatText, std::initializer_list<TFormatArg> Args,
                      const TComponent* Component) {
  DatabaseError(Format(FormatText, Args), Component);
}

}  // namespace vdb::platform
