#include "app/reports/report_header_json.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/reports/report_errors.h"
#include "app/reports/report_file_reader.h"
#include "app/reports/report_file_writer.h"
#include "app/units/path_utils.h"
#include "engine/core/vdb_os_files.h"
#include "platform/db_error.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

using nlohmann::json;
using platform::HostToUtf8;
using platform::Utf8ToHost;

// Far deeper than a header file needs (the file, a report, its members),
// and shallow enough for the recursive copy and dump of the JSON library.
constexpr int MaxDepth = 16;

struct TTooDeep {};

// What the file holds: nothing, a reason it cannot be read, or its object.
struct THeaderFile {
  bool Exists = false;
  String Unreadable;
  json Root;
};

void Warn(const String& Text) {
  if (platform::ui::TMessageService* Messages = platform::ui::UIServices().Messages)
    Messages->ShowMessage(platform::ui::TMessageKind::mkWarning, String(), Text);
}

String UnreadableText(const String& Reason) {
  return platform::Format(u"The report header file %s cannot be read: %s",
                          {TBoQJSONPersist::FileName(), Reason});
}

// The file's text as UTF-8, by its byte-order mark; false for UTF-16 of an
// odd number of bytes.
bool DecodeText(const std::string& Bytes, std::string& Utf8) {
  const auto Starts = [&](const char* Mark, std::size_t Size) {
    return Bytes.compare(0, Size, Mark, Size) == 0;
  };
  const bool Little = Starts("\xFF\xFE", 2), Big = Starts("\xFE\xFF", 2);
  if (!Little && !Big) {
    Utf8 = Bytes.substr(Starts("\xEF\xBB\xBF", 3) ? 3 : 0);
    return true;
  }
  if (Bytes.size() % 2 != 0) return false;
  std::u16string Text;
  Text.reserve(Bytes.size() / 2 - 1);
  for (std::size_t I = 2; I < Bytes.size(); I += 2) {
    const auto First = static_cast<unsigned char>(Bytes[I]),
               Second = static_cast<unsigned char>(Bytes[I + 1]);
    Text.push_back(static_cast<char16_t>(Little ? First | Second << 8 : First << 8 | Second));
  }
  Utf8 = HostToUtf8(Text);
  return true;
}

// The message of a parse error without the library's prefix.
String ParseReason(const json::exception& Error) {
  std::string Reason = Error.what();
  const std::size_t End = Reason.find("] ");
  if (Reason.rfind("[json.exception.", 0) == 0 && End != std::string::npos) Reason.erase(0, End + 2);
  return u"the file is not valid JSON: " + Utf8ToHost(Reason);
}

THeaderFile ReadHeaderFile() {
  THeaderFile File;
  const TFileBytes Bytes = ReadFileBytes(TBoQJSONPersist::FileName(), TBoQJSONPersist::MaxFileSize);
  File.Exists = Bytes.Outcome != TFileReadOutcome::frMissing;
  switch (Bytes.Outcome) {
    case TFileReadOutcome::frMissing:
      return File;
    case TFileReadOutcome::frTooLarge:
      File.Unreadable = u"the file is larger than 16 MiB";
      return File;
    case TFileReadOutcome::frFailed:
      File.Unreadable = Bytes.Reason();
      return File;
    case TFileReadOutcome::frRead:
      break;
  }
  std::string Text;
  if (!DecodeText(Bytes.Bytes, Text)) {
    File.Unreadable = u"the file is not valid UTF-16";
    return File;
  }
  try {
    File.Root = json::parse(Text, [](int Depth, json::parse_event_t, json&) {
      if (Depth > MaxDepth) throw TTooDeep();
      return true;
    });
  } catch (const json::exception& Error) {
    File.Unreadable = ParseReason(Error);
    return File;
  } catch (const TTooDeep&) {
    File.Unreadable = u"the file nests deeper than a report header file can";
    return File;
  }
  if (!File.Root.is_object()) File.Unreadable = u"the file does not hold a JSON object";
  return File;
}

// The members of a header as stored; a missing member or one of another
// JSON type reads as 0, false or empty text.
class THeaderReader {
 public:
  explicit THeaderReader(const json& Header) : FHeader(Header) {}

  String Text(const char* Name) const {
    const auto It = FHeader.find(Name);
    return It != FHeader.end() && It->is_string() ? Utf8ToHost(It->get_ref<const std::string&>()) : String();
  }
  bool Flag(const char* Name) const {
    const auto It = FHeader.find(Name);
    return It != FHeader.end() && It->is_boolean() && It->get<bool>();
  }
  // An integer outside 32 bits reads as 0.
  Integer Number(const char* Name) const {
    const auto It = FHeader.find(Name);
    if (It == FHeader.end() || !It->is_number_integer()) return 0;
    constexpr auto Most = std::numeric_limits<Integer>::max(), Least = std::numeric_limits<Integer>::min();
    if (It->is_number_unsigned()) {
      const auto Value = It->get<std::uint64_t>();
      return Value <= static_cast<std::uint64_t>(Most) ? static_cast<Integer>(Value) : 0;
    }
    const auto Value = It->get<std::int64_t>();
    return Value >= Least && Value <= Most ? static_cast<Integer>(Value) : 0;
  }
  // An ordinal of an enumeration of Count values; one outside it reads as
  // Default.
  template <class E>
  E Ordinal(const char* Name, int Count, E Default) const {
    const auto It = FHeader.find(Name);
    if (It == FHeader.end() || !It->is_number_integer()) return E(0);
    if (It->is_number_unsigned() ? It->get<std::uint64_t>() >= static_cast<std::uint64_t>(Count)
                                 : It->get<std::int64_t>() < 0 || It->get<std::int64_t>() >= Count)
      return Default;
    return static_cast<E>(It->get<std::int64_t>());
  }

 private:
  const json& FHeader;
};

}  // namespace

String TBoQJSONPersist::FileName() {
  return GetUserSettingsFolder() + u"report-header.json";
}

void TBoQJSONPersist::SetDefaults(TBoQReportHeader& ABoQReportHeader) {
  ABoQReportHeader = TBoQReportHeader();
}

bool TBoQJSONPersist::LoadBoQReportHeader(const String& AJSONReportID, TBoQReportHeader& ABoQReportHeader) {
  THeaderFile File = ReadHeaderFile();
  if (!File.Exists) {
    SetDefaults(ABoQReportHeader);
    return false;
  }
  if (!File.Unreadable.empty()) {
    Warn(UnreadableText(File.Unreadable));
    SetDefaults(ABoQReportHeader);
    return true;
  }
  const auto Member = File.Root.find(HostToUtf8(AJSONReportID));
  if (Member == File.Root.end()) {
    SetDefaults(ABoQReportHeader);
    return true;
  }
  const THeaderReader Read(*Member);
  const TBoQReportHeader Defaults;
  TBoQReportHeader& H = ABoQReportHeader;
  H.ImageFilename = Read.Text("ImageFilename");
  if (!IsBlankText(H.ImageFilename)) {
    if (core::OSFileExists(platform::HostToPath(H.ImageFilename))) {
      H.ImageVisible = Read.Flag("ImageVisible");
    } else {
      Warn(platform::Format(u"The image file '%s' used in the report does not exist.", {H.ImageFilename}));
      H.ImageVisible = false;
    }
  }
  H.ImageIndent = Read.Number("ImageIndent");
  H.ImagePosition = Read.Ordinal("ImagePosition", 3, Defaults.ImagePosition);
  H.HeaderText = Read.Text("HeaderText");
  H.HeaderTextVisible = Read.Flag("HeaderTextVisible");
  H.HeaderTextAlign = Read.Ordinal("HeaderTextAlign", 3, Defaults.HeaderTextAlign);
  H.HeaderTextBelowImage = Read.Flag("TextBelowImage");
  H.HeaderTextLeftIndent = Read.Number("HeaderTextLeftIndent");
  H.HeaderTextRightIndent = Read.Number("HeaderTextRightIndent");
  H.HeaderFontName = Read.Text("HeaderFontName");
  H.HeaderFontSize = Read.Number("HeaderFontSize");
  H.HeaderFontBold = Read.Flag("HeaderFontBold");
  H.HeaderFontItalic = Read.Flag("HeaderFontItalic");
  H.ShowOnFirstPageOnly = Read.Flag("ShowOnFirstPageOnly");
  return true;
}

void TBoQJSONPersist::SaveBoQReportHeader(const String& AJSONReportID,
                                          const TBoQReportHeader& ABoQReportHeader) {
  THeaderFile File = ReadHeaderFile();
  if (!File.Unreadable.empty()) throw EReportError(UnreadableText(File.Unreadable));
  json Root = File.Exists ? std::move(File.Root) : json::object();
  json& Header = Root[HostToUtf8(AJSONReportID)];
  if (!Header.is_object()) Header = json::object();
  const TBoQReportHeader& H = ABoQReportHeader;
  Header["ImageFilename"] = HostToUtf8(H.ImageFilename);
  Header["ImageVisible"] = H.ImageVisible;
  Header["ImageIndent"] = H.ImageIndent;
  Header["ImagePosition"] = static_cast<int>(H.ImagePosition);
  Header["HeaderText"] = HostToUtf8(H.HeaderText);
  Header["HeaderTextVisible"] = H.HeaderTextVisible;
  Header["HeaderTextAlign"] = static_cast<int>(H.HeaderTextAlign);
  Header["TextBelowImage"] = H.HeaderTextBelowImage;
  Header["HeaderTextLeftIndent"] = H.HeaderTextLeftIndent;
  Header["HeaderTextRightIndent"] = H.HeaderTextRightIndent;
  Header["HeaderFontName"] = HostToUtf8(H.HeaderFontName);
  Header["HeaderFontSize"] = H.HeaderFontSize;
  Header["HeaderFontBold"] = H.HeaderFontBold;
  Header["HeaderFontItalic"] = H.HeaderFontItalic;
  Header["ShowOnFirstPageOnly"] = H.ShowOnFirstPageOnly;
  const std::string Text = Root.dump(-1, ' ', true);
  TReportFileWriter Writer(FileName());
  Writer.Write(Text.data(), Text.size());
  Writer.Commit();
}

}  // namespace vdb::app::reports
