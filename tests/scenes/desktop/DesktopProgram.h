#pragma once
// The whole program on the desktop session CTest starts for these tests: skipped
// without it, with one application on the X11 platform for the test program's life.

#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>

#include "../ProgramFixture.h"

namespace brevanto {

class DesktopProgramFixture : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_scenes_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    ProgramFixture::SetUp();
  }
};

}  // namespace brevanto
