#include "support/qt/qt_test_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/qt/qt_application.h"

namespace vdbtest {

namespace {

int Argc = 1;
char ArgvName[] = "vdb_test";
char* Argv[] = {ArgvName, nullptr};

std::unique_ptr<vdb::platform::ui::TApplication>& Application() {
  static std::unique_ptr<vdb::platform::ui::TApplication> Value;
  return Value;
}

class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Application().reset(); }
};

const bool Registered = (::testing::AddGlobalTestEnvironment(new ApplicationEnvironment), true);

}  // namespace

vdb::platform::ui::TApplication& QtTestApplication(const char* Platform) {
  (void)Registered;
  if (!Application()) {
    setenv("QT_QPA_PLATFORM", Platform, 1);
    Application() =
        std::make_unique<vdb::platform::ui::TApplication>(Argc, Argv, u"Vantyx Database Check and Repair");
  }
  return *Application();
}

}  // namespace vdbtest
