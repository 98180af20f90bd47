// The test programs' main: GoogleTest's, ended without the process's exit handlers.
// A test program keeps the application object its tests made until it ends, and with
// it the threads of Qt's network, D-Bus and the keyring, which the program itself
// ends with its application before it returns. Left running into exit, those threads
// race the static destructors and exit handlers of the same libraries, and a run that
// passed could end in a double free. Every result is written by the time the tests
// return; a sanitizer build ends the usual way, so that its leak and exit checks run.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  return failed;
#else
  std::fflush(nullptr);
  std::_Exit(failed);
#endif
}
