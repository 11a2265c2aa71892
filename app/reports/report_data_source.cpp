#include "app/reports/report_data_source.h"

#include "platform/field.h"

namespace vdb::app::reports {

String TDataSetReportSource::FieldText(const String& FieldName) {
  platform::TField* Field = FDataSet.FieldByName(FieldName);
  return Field->IsNull() ? String() : Field->AsString();
}

}  // namespace vdb::app::reports
