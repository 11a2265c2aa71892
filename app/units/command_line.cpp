#include "app/units/command_line.h"

#include <cctype>
#include <charconv>

namespace vdb::app {

namespace {

TCommandLineValues Values;

bool HasPrefix(const std::string& Argument, const char* Switch) {
  for (std::size_t I = 0; Switch[I]; ++I)
    if (I >= Argument.size() ||
        std::tolower(static_cast<unsigned char>(Argument[I])) != static_cast<unsigned char>(Switch[I]))
      return false;
  return true;
}

// Characters 3 to 101.
std::string ValueOf(const std::string& Argument) { return Argument.size() > 2 ? Argument.substr(2, 99) : std::string(); }

// 0 when Text is not a whole integer.
int IntegerOf(const std::string& Text) {
  int Result = 0;
  const char* End = Text.data() + Text.size();
  auto [Ptr, Error] = std::from_chars(Text.data(), End, Result);
  return Error == std::errc() && Ptr == End ? Result : 0;
}

}  // namespace

const TCommandLineValues& CommandLineValues() { return Values; }

void ReadCommandLine(const std::vector<std::string>& Args) {
  Values = TCommandLineValues();
  for (std::size_t I = 1; I < Args.size(); ++I) {
    const std::string& Argument = Args[I];
    if (HasPrefix(Argument, "-u"))
      Values.User = platform::Utf8ToHost(ValueOf(Argument));
    else if (HasPrefix(Argument, "-p"))
      continue;  // a password: consumed, never kept
    else if (HasPrefix(Argument, "-j"))
      Values.JobID = IntegerOf(ValueOf(Argument));
    else if (HasPrefix(Argument, "-m"))
      Values.M = IntegerOf(ValueOf(Argument));
    else if (HasPrefix(Argument, "-s"))
      Values.S = IntegerOf(ValueOf(Argument));
    else if (HasPrefix(Argument, "-ns"))
      Values.NS = true;
  }
}

}  // namespace vdb::app
