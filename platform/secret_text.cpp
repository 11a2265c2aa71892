#include "platform/secret_text.h"

#include <string.h>

namespace vdb::platform {

namespace {

template <class TText>
void Wipe(TText& Text) {
  // Grown to its capacity, the text's buffer is one run of characters; the
  // write is one the compiler may not leave out.
  Text.resize(Text.capacity());
  ::explicit_bzero(Text.data(), Text.size() * sizeof(typename TText::value_type));
  Text.clear();
}

}  // namespace

void WipeText(std::string& Text) { Wipe(Text); }
void WipeText(std::u16string& Text) { Wipe(Text); }

}  // namespace vdb::platform
