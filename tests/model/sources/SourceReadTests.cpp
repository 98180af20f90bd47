// The stored form of a read source: every key by its name, optional ones left out
// when absent, an empty look kept as an empty object.
#include <string>

#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/sources/SourceRead.h"

namespace brevanto {
namespace {

// Equality after a round trip cannot show a key that is misnamed in both directions, so the JSON
// is also compared with literal text.
TEST(SourceReadJson, RoundTripsWithAndWithoutTheOptionalKeys) {
  SourceRead full;
  full.source = "https://example.com/a/b";
  full.title = "A page";
  full.site = "Example";
  full.author = "Ana";
  full.hook = "A hook that opens a video well.";
  full.facts = {"It grew 40 percent in 2024."};
  full.asks = {"Sign up"};
  // Filled by position: background, text, accent, link, heading font, body font. All six values
  // differ, so two swapped fields would fail the comparison below.
  full.look = SourceRead::Look{"#FFFFFF", "#111111", "#0A141E", "#123456", "Playfair Display", "Inter"};
  full.frames = {"assets/source-ABCDEF12.png"};
  full.text = "Plain text.";
  const Json j = full.toJson();
  EXPECT_EQ(j["look"], Json::parse(R"({"accent":"#0A141E","background":"#FFFFFF","bodyFont":"Inter",
      "headingFont":"Playfair Display","link":"#123456","text":"#111111"})"));
  EXPECT_EQ(SourceRead::fromJson(j), full);

  SourceRead bare;
  bare.source = "/home/ana/notes.md";
  bare.title = "notes";
  // Empty lists and an empty text are still written, while site, author, hook and look vanish when
  // unset.
  const Json b = bare.toJson();
  EXPECT_EQ(
      b, Json::parse(R"({"asks":[],"facts":[],"frames":[],"source":"/home/ana/notes.md","text":"","title":"notes"})"));
  EXPECT_EQ(SourceRead::fromJson(b), bare);

  SourceRead emptyLook = bare;
  // A look that is present but has no values differs from no look at all. Dropping the empty
  // object on writing would make this source equal to bare after reading.
  emptyLook.look = SourceRead::Look{};
  EXPECT_EQ(emptyLook.toJson()["look"], Json::object());
  EXPECT_EQ(SourceRead::fromJson(emptyLook.toJson()), emptyLook);
  EXPECT_NE(SourceRead::fromJson(emptyLook.toJson()), bare);
}

TEST(SourceReadJson, RequiresItsListsAndTexts) {
  const Json good = Json::parse(R"({"asks":[],"facts":[],"frames":[],"source":"s","text":"","title":"t"})");
  for (const char* key : {"source", "title", "facts", "asks", "frames", "text"}) {
    SCOPED_TRACE(key);
    Json missing = good;
    missing.erase(key);
    // Caught by hand, since EXPECT_THROW alone would not check that the error's path names the
    // missing key.
    try {
      SourceRead::fromJson(missing);
      ADD_FAILURE() << "decoded without " << key;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.path(), key);
    }
  }
  Json wrong = good;
  // An optional key may be absent, but a value of the wrong type is an error and is not treated as
  // absent.
  wrong["look"] = "plain";
  EXPECT_THROW(SourceRead::fromJson(wrong), DecodingError);
}

}  // namespace
}  // namespace brevanto
