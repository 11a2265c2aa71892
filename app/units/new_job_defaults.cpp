#include "app/units/new_job_defaults.h"

#include "app/units/current_user.h"
#include "app/units/options.h"
#include "platform/date_time.h"
#include "platform/field.h"

namespace vdb::app {

namespace {

constexpr double FewestHoursPerDay = 1;
constexpr double MostHoursPerDay = 24;
constexpr double UsualHoursPerDay = 8;

}  // namespace

double NewJobHoursPerDay() {
  const double Hours = ReadFloat(optDefaultHoursPerDay);
  return Hours >= FewestHoursPerDay && Hours <= MostHoursPerDay ? Hours : UsualHoursPerDay;
}

void SetNewJobDefaults(platform::TDataSet& Jobs) {
  Jobs.FieldByName(u"Level")->SetAsInteger(NewJobLevel(CurrentUserLevel()));
  Jobs.FieldByName(u"LabourRate")->SetAsFloat(ReadFloat(optDefaultLabourRate));
  Jobs.FieldByName(u"HoursPerDay")->SetAsFloat(NewJobHoursPerDay());
  Jobs.FieldByName(u"CreateDate")->SetAsDateTime(platform::CurrentDate());
  Jobs.FieldByName(u"CreateUser")->SetAsString(CurrentUserName());
}

}  // namespace vdb::app
