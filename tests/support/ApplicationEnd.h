#pragma once
// A test program's application, made on the heap to last its whole run, is deleted
// after the program's last test (every repeat done), before the program exits. Left
// to the exit, what it runs goes on while the program's static objects are
// destroyed under it: the web engine's browser, network and compositor threads are
// only stopped when the application goes.

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brevanto::testing {

// For an application made with new; one made on the stack or as a static ends itself.
inline void endApplicationAfterTheTests() {
  struct Ending final : ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override { delete QCoreApplication::instance(); }
  };
  static const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Ending);
    return true;
  }();
  (void)registered;
}

}  // namespace brevanto::testing
