// The leak suppressions of the window tests name system libraries only: a
// leak in a function of ours, in a program that starts the same Qt stack
// under the same suppression file, is still reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/ui_test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool LeakChecks = true;
#else
constexpr bool LeakChecks = false;
#endif

int* volatile Planted = nullptr;

__attribute__((noinline)) void VdbPlantedLeakOfOurs() {
  Planted = new int[64];
  Planted[0] = 1;
  Planted = nullptr;
}

const bool Registered = vdbtest::RegisterChild("planted-leak", [](const std::vector<std::string>&) {
  int Argc = 1;
  char Name[] = "planted-leak";
  char* Argv[] = {Name, nullptr};
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  {
    QApplication App(Argc, Argv);
    QWidget Window;
    Window.show();
    QApplication::processEvents();
  }
  VdbPlantedLeakOfOurs();
  return 0;
});

std::string ReadFile(const std::string& Path) {
  std::ifstream File(Path);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

TEST(LeakSuppressionsTest, ALeakOfOursIsStillReported) {
  (void)Registered;
  VDB_NEED_DISPLAY();
  if (!LeakChecks) GTEST_SKIP() << "built without the leak checker";
  const char* Options = std::getenv("LSAN_OPTIONS");
  ASSERT_NE(Options, nullptr);
  ASSERT_NE(std::string(Options).find("suppressions="), std::string::npos);
  vdbtest::TempDir Dir;
  vdbtest::Child Child("planted-leak", {}, Dir / "stderr");
  const int Status = Child.Wait();
  const std::string Errors = ReadFile(Dir / "stderr");
  EXPECT_NE(Status, 0);
  EXPECT_NE(Errors.find("detected memory leaks"), std::string::npos) << Errors;
  EXPECT_NE(Errors.find("VdbPlantedLeakOfOurs"), std::string::npos) << Errors;
}

}  // namespace
