/*
 * Checks that reading a stored chroma key gives the whole key or nothing, and that a key which was
 * read survives being written and read again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/Json.h"
#include "model/looks/ChromaKey.h"

namespace brevanto {
namespace {

TEST(ChromaKeyRecordTest, TheStoredKeyIsReadStrictly) {
  struct Case {
    const char* json;
    std::optional<ChromaKey> expected;
  };
  // The screen text is case-sensitive, the three members are required and a quoted number is no
  // number. Unknown keys are ignored, and both ends, 0 and 1, are kept as given.
  const Case cases[] = {
      {R"({"screen":"blue","tolerance":0.3,"softness":0.5})", ChromaKey{ChromaKey::Screen::blue, 0.3, 0.5}},
      {R"({"screen":"green","tolerance":0,"softness":1,"extra":true})", ChromaKey{ChromaKey::Screen::green, 0, 1}},
      {R"({"screen":"Green","tolerance":0.3,"softness":0.5})", std::nullopt},
      {R"({"screen":"green","tolerance":0.3})", std::nullopt},
      {R"({"screen":"green","tolerance":"0.3","softness":0.5})", std::nullopt},
      {R"(["green",0.3,0.5])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<ChromaKey> read = ChromaKey::fromJson(parseJson(c.json));
    EXPECT_EQ(read, c.expected);
    // Only an accepted key can be written back; dereferencing an empty optional would be
    // undefined.
    if (read) {
      EXPECT_EQ(ChromaKey::fromJson(read->toJson()), *read);
    }
  }
}

}  // namespace
}  // namespace brevanto
