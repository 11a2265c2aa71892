// The text forms of enumeration and set values, as the class library's type
// information gives them: a value by its name, a set by its members' names
// joined by "," (inside "[" and "]" where the caller wants them). Names
// compare without regard to case.
#pragma once

#include <vector>

#include "platform/host_string.h"

namespace vdb::platform {

// The position of Name in Names, or -1.
int IndexOfValueName(const std::vector<String>& Names, const String& Name);
// EConvertError "'<Text>' is not a valid <TypeName> value": a text that
// names none of a type's values.
[[noreturn]] void RaiseInvalidValueName(const String& Text, const String& TypeName);

// The members' names joined by ",", without blanks.
String SetToText(const std::vector<String>& MemberNames, bool Brackets);
// The names a set's text holds, blanks around each removed; the brackets
// may be there or not, and "", "[]" and blanks give none.
std::vector<String> SetTextNames(const String& Text);

}  // namespace vdb::platform
