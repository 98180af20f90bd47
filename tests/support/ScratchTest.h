#pragma once
// A test fixture with a scratch folder of its own, `dir`, made before the test and
// removed after it.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/ScratchFolder.h"

namespace brevanto::testing {

class ScratchTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::filesystem::path dir = scratch.path();
};

}  // namespace brevanto::testing
