#include "support/report_fixtures.h"

#include <string>

namespace vdbtest {

using vdb::platform::String;

String CountingSource::FieldText(const String& FieldName) {
  const std::string Number = std::to_string(row_);
  return FieldName + u" " + String(Number.begin(), Number.end());
}

std::vector<String> CommandTexts(const vdb::app::reports::TReportPage& Page) {
  std::vector<String> Texts;
  for (const auto& Command : Page.Commands)
    if (Command.Kind == vdb::app::reports::TDrawCommandKind::dcText) Texts.push_back(Command.Text);
  return Texts;
}

}  // namespace vdbtest
