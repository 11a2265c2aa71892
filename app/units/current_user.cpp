#include "app/units/current_user.h"

namespace vdb::app {

String CurrentUserName() {
  return String();
}

Integer CurrentUserLevel() {
  return 0;
}

Integer NewJobLevel(Integer Level) {
  return Level >= 1 && Level <= 5 ? Level : 5;
}

}  // namespace vdb::app
