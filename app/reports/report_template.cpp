#include "app/reports/report_template.h"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/reports/report_errors.h"
#include "app/reports/report_file_reader.h"

namespace vdb::app::reports {

namespace {

using nlohmann::json;
using platform::Utf8ToHost;

// A template's deepest nesting: objects, an object, its font.
constexpr int MaxDepth = 4;
constexpr double MaxLength = 10000;

[[noreturn]] void Refuse(const std::string& Reason) {
  throw EReportTemplateError(Utf8ToHost(Reason));
}

double Number(const json& Value, const std::string& Where, double Least, double Most, bool LeastExcluded) {
  if (!Value.is_number()) Refuse(Where + " is not a number");
  const double Result = Value.get<double>();
  if (!std::isfinite(Result) || Result < Least || (LeastExcluded && Result == Least) || Result > Most)
    Refuse(Where + " is out of range");
  return Result;
}

bool Flag(const json& Value, const std::string& Where) {
  if (!Value.is_boolean()) Refuse(Where + " is not true or false");
  return Value.get<bool>();
}

String Text(const json& Value, const std::string& Where) {
  if (!Value.is_string()) Refuse(Where + " is not a text");
  return Utf8ToHost(Value.get<std::string>());
}

TReportColor Colour(const json& Value, const std::string& Where) {
  const std::string Hex = Value.is_string() ? Value.get<std::string>() : std::string();
  if (Hex.size() != 7 || Hex[0] != '#' ||
      Hex.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    Refuse(Where + " is not a colour of the form \"#RRGGBB\"");
  return static_cast<TReportColor>(std::stoul(Hex.substr(1), nullptr, 16));
}

TReportAlignment Alignment(const json& Value, const std::string& Where) {
  const std::string Name = Value.is_string() ? Value.get<std::string>() : std::string();
  if (Name == "taLeftJustify") return TReportAlignment::taLeftJustify;
  if (Name == "taRightJustify") return TReportAlignment::taRightJustify;
  if (Name == "taCenter") return TReportAlignment::taCenter;
  Refuse(Where + " is not \"taLeftJustify\", \"taRightJustify\" or \"taCenter\"");
}

using TChange = std::function<void()>;

void ReadFont(const json& Value, const std::string& Where, TReportFont& Font) {
  if (!Value.is_object()) Refuse(Where + " is not an object");
  for (const auto& [Key, Member] : Value.items()) {
    const std::string At = Where + "." + Key;
    if (Key == "Name") {
      Font.Name = Text(Member, At);
      if (Font.Name.empty()) Refuse(At + " is empty");
    } else if (Key == "Size") {
      Font.Size = Number(Member, At, 1, 500, false);
    } else if (Key == "Bold") {
      Font.Bold = Flag(Member, At);
    } else if (Key == "Italic") {
      Font.Italic = Flag(Member, At);
    } else if (Key == "Underline") {
      Font.Underline = Flag(Member, At);
    } else if (Key == "Color") {
      Font.Color = Colour(Member, At);
    } else {
      Refuse(At + " is not a property of a font");
    }
  }
}

// The changes of one object's overrides, checked, not yet made.
void ReadObject(const json& Value, const std::string& Where, TReportObject& Object,
                std::vector<TChange>& Changes) {
  if (!Value.is_object()) Refuse(Where + " is not an object");
  TReportObject* Target = &Object;
  for (const auto& [Key, Member] : Value.items()) {
    const std::string At = Where + "." + Key;
    if (Key == "Visible") {
      Changes.push_back([Target, V = Flag(Member, At)] { Target->Visible = V; });
    } else if (Key == "Left" || Key == "Top") {
      const double V = Number(Member, At, 0, MaxLength, false);
      Changes.push_back([Target, V, Left = Key == "Left"] { (Left ? Target->Left : Target->Top) = V; });
    } else if (Key == "Width" || Key == "Height") {
      const double V = Number(Member, At, 0, MaxLength, true);
      Changes.push_back(
          [Target, V, Width = Key == "Width"] { (Width ? Target->Width : Target->Height) = V; });
    } else if (Key == "Font") {
      TReportFont Font = Object.Font;
      ReadFont(Member, At, Font);
      Changes.push_back([Target, Font] { Target->Font = Font; });
    } else if (Key == "Alignment") {
      Changes.push_back([Target, V = Alignment(Member, At)] { Target->Alignment = V; });
    } else if (Key == "Caption") {
      if (Object.Kind() != TReportObjectKind::okLabel) Refuse(At + ": the object is not a label");
      Changes.push_back([Target, V = Text(Member, At)] { static_cast<TReportLabel*>(Target)->Caption = V; });
    } else {
      Refuse(At + " is not a property a template may set");
    }
  }
}

// The message of a parse error without the library's prefix.
std::string ParseReason(const json::exception& Error) {
  std::string Reason = Error.what();
  const std::size_t End = Reason.find("] ");
  if (Reason.rfind("[json.exception.", 0) == 0 && End != std::string::npos) Reason.erase(0, End + 2);
  return "the template is not valid JSON: " + Reason;
}

}  // namespace

void ApplyReportTemplate(TReport& Report, const std::string& Text) {
  if (Text.size() > MaxTemplateSize) Refuse("the template is larger than 1 MiB");
  json Root;
  try {
    Root = json::parse(Text, [](int Depth, json::parse_event_t, json&) {
      if (Depth > MaxDepth) Refuse("the template nests deeper than a template can");
      return true;
    });
  } catch (const json::exception& Error) {
    Refuse(ParseReason(Error));
  }
  if (!Root.is_object()) Refuse("the template is not a JSON object");
  std::vector<TChange> Changes;
  for (const auto& [Key, Member] : Root.items()) {
    if (Key != "objects") Refuse("\"" + Key + "\" is not a part of a template");
    if (!Member.is_object()) Refuse("\"objects\" is not an object");
    for (const auto& [Name, Overrides] : Member.items()) {
      TReportObject* Object = Report.FindUserObject(Utf8ToHost(Name));
      if (!Object) Refuse("the report has no object \"" + Name + "\"");
      ReadObject(Overrides, "\"" + Name + "\"", *Object, Changes);
    }
  }
  for (const TChange& Change : Changes) Change();
}

void LoadReportTemplate(TReport& Report, const String& FileName) {
  const TFileBytes File = ReadFileBytes(FileName, MaxTemplateSize);
  switch (File.Outcome) {
    case TFileReadOutcome::frRead:
      break;
    case TFileReadOutcome::frTooLarge:
      Refuse("the template is larger than 1 MiB");
    case TFileReadOutcome::frMissing:
      Refuse("the template cannot be opened: " + platform::HostToUtf8(File.Reason()));
    case TFileReadOutcome::frFailed:
      Refuse("the template cannot be read: " + platform::HostToUtf8(File.Reason()));
  }
  ApplyReportTemplate(Report, File.Bytes);
}

}  // namespace vdb::app::reports
