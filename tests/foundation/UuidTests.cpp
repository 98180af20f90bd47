/*
 * Covers two sources of UUIDs: a function giving random lower-case text, and a Uuid value that
 * reads either case, writes upper case and survives a trip through JSON. Bad text makes parse
 * return nothing, while fromJson throws DecodingError.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "foundation/Uuid.h"

namespace brevanto {
namespace {

TEST(RandomUUID, IsAVersionFourUuidInLowerCaseAndFreshEachTime) {
  // The fixed 4 is the version digit; [89ab] is the variant, a digit whose top two bits are 10.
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

namespace brevanto {
namespace {

TEST(Uuid, ReadsEitherCaseAndWritesUpperCase) {
  const auto u = Uuid::parse("00000000-0000-0000-0000-00000000ec0d");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->text(), "00000000-0000-0000-0000-00000000EC0D");
  EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-00000000EC0D"), u);
  EXPECT_EQ(Uuid::fromJson(u->toJson()), *u);
  EXPECT_EQ(Uuid(), *Uuid::parse("00000000-0000-0000-0000-000000000000"));
  EXPECT_NE(Uuid::random(), Uuid::random());
  // One digit short, a G, an overlong first group and braces must each fail both ways.
  for (const char* bad :
       {"", "not-a-uuid", "00000000-0000-0000-0000-00000000EC0", "00000000-0000-0000-0000-00000000EC0G",
        "000000000-000-0000-0000-00000000EC0D", "{00000000-0000-0000-0000-00000000EC0D}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Uuid::parse(bad));
    EXPECT_THROW(Uuid::fromJson(Json(bad)), DecodingError);
  }
  EXPECT_THROW(Uuid::fromJson(Json(5)), DecodingError);
}

}  // namespace
}  // namespace brevanto
