// The option rows, the memory image of the options file and the typed
// operations over it.
#include "app/units/options.h"

#include <charconv>
#include <memory>
#include <string>

#include "app/units/global_settings.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_engine_instance.h"

namespace vdb::app {

namespace {

using platform::TMemIniFile;
using platform::TVariant;

// The sections, by the index the rows give.
enum : Integer { secDefaults, secGeneral, secWarnings, secReports };

// A row as written below: its default is Number for the numeric and boolean
// types (0 false, else true) and Text for a text.
struct TRow {
  POptionID ID;
  Integer Section;
  const char16_t* Key;
  TOptionType OptType;
  double Number;
  const char16_t* Text;
};

constexpr TRow Rows[] = {
    {&optVATRate, secDefaults, u"VATRate", otFloat, 20, nullptr},
    {&optDefaultHoursPerDay, secDefaults, u"HoursPerDay", otFloat, 8, nullptr},
    {&optDefaultLabourRate, secDefaults, u"LabourRate", otFloat, 0, nullptr},
    {&optDefaultMarkupM, secDefaults, u"MarkupM", otFloat, 0, nullptr},
    {&optDefaultMarkupL, secDefaults, u"MarkupL", otFloat, 0, nullptr},
    {&optDefaultMarkupP, secDefaults, u"MarkupP", otFloat, 0, nullptr},
    {&optDefaultMarkupS, secDefaults, u"MarkupS", otFloat, 0, nullptr},
    {&optDefaultShowVAT, secDefaults, u"ShowVAT", otBoolean, 1, nullptr},
    {&optDefaultOverhead, secDefaults, u"Overhead", otFloat, 0, nullptr},
    {&optRecentJobs, secGeneral, u"RecentJobs", otString, 0, u""},
    {&optFlushBuffers, secGeneral, u"FlushBuffers", otBoolean, 1, nullptr},
    {&optUndoLevels, secGeneral, u"UndoLevels", otInteger, 20, nullptr},
    {&optReportPrinter, secReports, u"Printer", otString, 0, u""},
    {&optWarnSubJobMoved, secWarnings, u"SubJobMoved", otBoolean, 1, nullptr},
    {&optWarnSubJobRenamed, secWarnings, u"SubJobRenamed", otBoolean, 1, nullptr},
};

// Every id variable holds its row's position.
constexpr bool IDsMatchRows() {
  for (std::size_t I = 0; I < std::size(Rows); ++I)
    if (*Rows[I].ID != static_cast<Integer>(I)) return false;
  return true;
}
static_assert(IDsMatchRows(), "an option id variable does not hold its row's position");

TVariant DefaultOf(const TRow& Row) {
  switch (Row.OptType) {
    case otString:
      return TVariant(String(Row.Text));
    case otInteger:
      return TVariant(static_cast<Integer>(Row.Number));
    case otFloat:
      return TVariant(Row.Number);
    case otBoolean:
      return TVariant(Row.Number != 0);
  }
  return TVariant();
}

std::unique_ptr<TMemIniFile>& OptionsFile() {
  static std::unique_ptr<TMemIniFile> File;
  return File;
}

String DecimalText(Integer Value) {
  const std::string Text = std::to_string(Value);
  return String(Text.begin(), Text.end());
}

// Steps 1 and 2 of every operation: the id names a row, of the operation's
// type. Name and TypeName are the operation's names in the two messages.
const TOptionInfo& CheckedRow(Integer OptionID, const char16_t* Name, const char16_t* TypeName,
                              TOptionType OptType) {
  const std::vector<TOptionInfo>& Table = OptionTable();
  // A negative id is no row either.
  if (OptionID < 0 || static_cast<std::size_t>(OptionID) >= Table.size())
    throw platform::EAssertionFailed(String(Name) + u": Invalid OptionID " + DecimalText(OptionID),
                                     u"app/units/options.cpp");
  const TOptionInfo& Row = Table[static_cast<std::size_t>(OptionID)];
  if (Row.OptType != OptType)
    throw platform::EAssertionFailed(
        String(TypeName) + u": Invalid Option Type for ID " + DecimalText(OptionID),
        u"app/units/options.cpp");
  return Row;
}

const String& SectionOf(const TOptionInfo& Row) {
  return OptionSections()[static_cast<std::size_t>(Row.Section)];
}

// An integer as the options file holds it: decimal, or hexadecimal after
// "$" or "0x" (up to 32 bits, taken as the bit pattern), with an optional
// sign in front.
bool TryOptionTextToInt(const String& Value, Integer& Result) {
  const std::string Text = platform::HostToAnsi(Value);
  std::size_t At = 0;
  const bool Negative = !Text.empty() && Text[0] == '-';
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) ++At;
  int Base = 10;
  if (Text.compare(At, 1, "$") == 0) {
    Base = 16;
    At += 1;
  } else if (Text.compare(At, 2, "0x") == 0 || Text.compare(At, 2, "0X") == 0) {
    Base = 16;
    At += 2;
  }
  const char* Begin = Text.data() + At;
  const char* End = Text.data() + Text.size();
  if (Begin == End || *Begin == '-' || *Begin == '+') return false;
  std::uint64_t Magnitude = 0;
  const auto Parsed = std::from_chars(Begin, End, Magnitude, Base);
  if (Parsed.ec != std::errc() || Parsed.ptr != End) return false;
  std::int64_t Signed = 0;
  if (Base == 16) {
    if (Magnitude > 0xFFFFFFFFu) return false;
    Signed = static_cast<std::int32_t>(static_cast<std::uint32_t>(Magnitude));
  } else {
    if (Magnitude > 0x80000000u) return false;
    Signed = static_cast<std::int64_t>(Magnitude);
  }
  if (Negative) Signed = -Signed;
  if (Signed < INT32_MIN || Signed > INT32_MAX) return false;
  Result = static_cast<Integer>(Signed);
  return true;
}

Integer ReadIntegerValue(const TOptionInfo& Row, Integer Default) {
  const TMemIniFile& File = OpenOptionsFile();
  if (!File.ValueExists(SectionOf(Row), Row.Key)) return Default;
  Integer Value = 0;
  return TryOptionTextToInt(File.ReadString(SectionOf(Row), Row.Key, String()), Value) ? Value : Default;
}

// The process's format settings: the engine's object, or those of locale 0
// while there is no engine.
const platform::TFormatSettings& ProcessFormatSettings() {
  if (const dataset::TVDBEngineInstance* Instance = dataset::GetEngineInstance();
      Instance && Instance->Handle())
    return Instance->Handle()->FormatSettings();
  static const platform::TFormatSettings Locale0;
  return Locale0;
}

}  // namespace

const std::vector<TOptionInfo>& OptionTable() {
  static const std::vector<TOptionInfo> Table = [] {
    std::vector<TOptionInfo> Result;
    for (const TRow& Row : Rows) Result.push_back({Row.Section, Row.Key, Row.OptType, DefaultOf(Row)});
    return Result;
  }();
  return Table;
}

const std::vector<String>& OptionSections() {
  static const std::vector<String> Sections{u"Defaults", u"General", u"Warnings", u"Reports"};
  return Sections;
}

TMemIniFile& OpenOptionsFile() {
  std::unique_ptr<TMemIniFile>& File = OptionsFile();
  if (!File) {
    // Only the defaults are needed when the file cannot be read.
    try {
      File = std::make_unique<TMemIniFile>(platform::HostToPath(GetOptionsIniFileName()));
    } catch (const platform::EIniFileException&) {
      File = std::make_unique<TMemIniFile>(std::string());
    }
  }
  return *File;
}

void CloseOptionsFile() {
  OptionsFile().reset();
}

String ReadString(Integer OptionID) {
  return ReadString(OptionID,
                    CheckedRow(OptionID, u"ReadString", u"ReadString", otString).Default.AsString());
}

String ReadString(Integer OptionID, const String& Default) {
  const TOptionInfo& Row = CheckedRow(OptionID, u"ReadString", u"ReadString", otString);
  return OpenOptionsFile().ReadString(SectionOf(Row), Row.Key, Default);
}

void WriteString(Integer OptionID, const String& Value) {
  const TOptionInfo& Row = CheckedRow(OptionID, u"WriteString", u"WriteString", otString);
  OpenOptionsFile().WriteString(SectionOf(Row), Row.Key, Value);
}

Integer ReadInteger(Integer OptionID) {
  return ReadInteger(OptionID,
                     CheckedRow(OptionID, u"ReadInteger", u"ReadInteger", otInteger).Default.AsInteger());
}

Integer ReadInteger(Integer OptionID, Integer Default) {
  return ReadIntegerValue(CheckedRow(OptionID, u"ReadInteger", u"ReadInteger", otInteger), Default);
}

double ReadFloat(Integer OptionID) {
  return ReadFloat(OptionID, CheckedRow(OptionID, u"ReadFloat", u"ReadFloat", otFloat).Default.AsDouble());
}

double ReadFloat(Integer OptionID, double Default) {
  const TOptionInfo& Row = CheckedRow(OptionID, u"ReadFloat", u"ReadFloat", otFloat);
  return OpenOptionsFile().ReadFloat(SectionOf(Row), Row.Key, Default, ProcessFormatSettings());
}

bool ReadBool(Integer OptionID) {
  return ReadBool(OptionID, CheckedRow(OptionID, u"ReadBool", u"ReadBoolean", otBoolean).Default.AsBoolean());
}

bool ReadBool(Integer OptionID, bool Default) {
  return ReadIntegerValue(CheckedRow(OptionID, u"ReadBool", u"ReadBoolean", otBoolean), Default ? 1 : 0) != 0;
}

}  // namespace vdb::app
