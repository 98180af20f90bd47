#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "foundation/Uuid.h"

namespace brevanto {
namespace {

TEST(RandomUUID, IsAVersionFourUuidInLowerCaseAndFreshEachTime) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = randomUUID();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace brevanto
