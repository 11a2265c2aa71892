// Host strings and the conversions between them and the engine's 8-bit text.
//
// A host string is UTF-16 (std::u16string). The engine's text is Windows-1252:
// all 256 bytes convert to host characters and back unchanged (the five bytes
// the code page leaves undefined become the C1 control characters of the
// same value); a host character the code page lacks becomes "?". Folder and
// file paths are not text of the engine: they are the file system's own
// bytes, read as UTF-8, and a byte that is not part of valid UTF-8 becomes
// the lone surrogate U+DC80 plus the byte, so that the path converts back to
// the very bytes it came from. Text for messages and for the user interface
// is UTF-8. These routines keep no state beyond the code page tables, which
// are built once from ICU's converter and only read afterwards.
#pragma once

#include <string>
#include <string_view>

namespace vdb::platform {

using String = std::u16string;

// Windows-1252 bytes as a host string, and back ("?" for a character the code
// page lacks, one per character, a surrogate pair being one character).
String AnsiToHost(std::string_view Text);
std::string HostToAnsi(std::u16string_view Text);

// The file system's bytes of a path as a host string and back, with the
// surrogate escape for bytes that are not valid UTF-8.
String PathToHost(std::string_view Path);
std::string HostToPath(std::u16string_view Path);

// UTF-8 text as a host string (a byte that is not valid UTF-8 becomes
// U+FFFD), and a host string as UTF-8 (a lone surrogate becomes U+FFFD).
String Utf8ToHost(std::string_view Text);
std::string HostToUtf8(std::u16string_view Text);

// True when every byte of Text is valid UTF-8.
bool IsValidUtf8(std::string_view Text);

// Host text from plain ASCII (a literal of the program); bytes above 127 are
// read as Windows-1252.
inline String HostText(std::string_view Ascii) { return AnsiToHost(Ascii); }

}  // namespace vdb::platform
