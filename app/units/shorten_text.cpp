#include "app/units/shorten_text.h"

namespace vdb::app {

namespace {
bool IsControlOrBlank(char16_t C) {
  return C < 33;
}
}  // namespace

String ShortenText(const String& Text, Integer MaxLength) {
  std::size_t Start = 0;
  while (Start < Text.size() && IsControlOrBlank(Text[Start])) ++Start;
  String Result = Text.substr(Start);
  if (const std::size_t Return = Result.find(u'\r'); Return != String::npos) Result.resize(Return);
  if (MaxLength <= 0 || Result.size() <= static_cast<std::size_t>(MaxLength)) return Result;

  std::size_t Cut = static_cast<std::size_t>(MaxLength);
  if (Result[Cut] != u' ') {
    // The last blank among the first MaxLength characters.
    const std::size_t Blank = Result.find_last_of(u' ', Cut - 1);
    if (Blank != String::npos) Cut = Blank + 1;
  }
  Result.resize(Cut);
  while (!Result.empty() && IsControlOrBlank(Result.back())) Result.pop_back();
  return Result + u"...";
}

}  // namespace vdb::app
