/*
 * Checks what a creator's answers turn into: a one-line summary, an export preset, a canvas shape,
 * cleanup settings and JSON. The values are worked out from the profile's fields when asked for,
 * so each test sets only the fields that matter and leaves the rest at their defaults. Making and
 * destinations behave as sets, so the order in which they are given never shows in a result.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/Json.h"
#include "memory/CreatorProfile.h"

namespace brevanto {
namespace {

using P = CreatorProfile;
using D = CreatorProfile::Destination;
using Aspect = CanvasStyle::Aspect;

TEST(CreatorProfile, TheSummaryNamesTheChoicesInCaseOrder) {
  struct Case {
    const char* name;
    CreatorProfile profile;
    std::string summary;
  };
  // The second row gives sales before tutorials and team before youtube, yet the summary follows
  // the order of the enum. An empty set drops its whole phrase, so the first row has neither
  // "makes" nor "posts to".
  for (const auto& c : {
           Case{"a new profile", P{}, "Profile: me and my screen; talks freely; likes edits clean but natural"},
           Case{"chosen out of order",
                P{{P::Making::sales, P::Making::tutorials}, {D::team, D::youtube}, P::Appearance::cameraAndScreen,
                  P::Delivery::script, P::Polish::tight},
                "Profile: makes tutorials, sales and pitches; posts to YouTube, Slack, email, docs; me and my screen; "
                "reads from a script; likes edits tight and snappy"},
           Case{"notes, on camera, untouched",
                P{{P::Making::lessons}, {}, P::Appearance::cameraOnly, P::Delivery::outline, P::Polish::untouched},
                "Profile: makes courses; just me, on camera; follows notes; likes edits leave it to me"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.profile.summary(), c.summary);
  }
}

TEST(CreatorProfile, WhereItIsWatchedGivesTheExportPresetAndTheShape) {
  struct Case {
    std::set<D> destinations;
    std::string preset;
    Aspect aspect;
  };
  // With several destinations one has to win. Youtube beside shorts decides both the preset and
  // the shape, while team gives the small preset only on its own: adding linkedin brings back
  // universal1080. Shorts alone changes the shape but not the preset.
  for (const auto& c : {
           Case{{}, "universal1080", Aspect::source},
           Case{{D::team}, "small1080", Aspect::source},
           Case{{D::team, D::linkedin}, "universal1080", Aspect::source},
           Case{{D::shorts}, "universal1080", Aspect::vertical},
           Case{{D::shorts, D::youtube}, "youtube4K", Aspect::wide},
           Case{{D::course}, "youtube4K", Aspect::wide},
           Case{{D::linkedin}, "universal1080", Aspect::source},
       }) {
    P profile;
    profile.destinations = c.destinations;
    // The rows have no names, so the profile's JSON tells which one failed.
    SCOPED_TRACE(dumpCompact(profile.toJson()));
    EXPECT_EQ(profile.exportPreset(), c.preset);
    EXPECT_EQ(profile.canvasAspect(), c.aspect);
  }
}

TEST(CreatorProfile, ThePolishGivesTheCleanup) {
  struct Case {
    P::Polish polish;
    CreatorCleanup cleanup;
  };
  // Tight has a threshold of 400 ms and natural 900, with the same switches on. Untouched turns
  // the three switches off but still carries a threshold of 600.
  for (const auto& c : {
           Case{P::Polish::tight, {true, true, 400, true}},
           Case{P::Polish::natural, {true, true, 900, true}},
           Case{P::Polish::untouched, {false, false, 600, false}},
       }) {
    P profile;
    profile.polish = c.polish;
    EXPECT_EQ(profile.cleanup(), c.cleanup) << toText(c.polish);
  }
}

TEST(CreatorProfile, ReadsSetsInAnyOrderAndRefusesWhatNamesNoCase) {
  // The list names youtube twice and the object has a key that the profile does not know. Neither
  // is an error.
  const P read = P::fromJson(parseJson(
      R"({"appearance":"screenOnly","delivery":"script","destinations":["youtube","team","youtube"],
          "making":["sales","demos"],"polish":"tight","unknown":1})"));
  EXPECT_EQ(read, (P{{P::Making::demos, P::Making::sales}, {D::youtube, D::team}, P::Appearance::screenOnly,
                     P::Delivery::script, P::Polish::tight}));
  EXPECT_EQ(P::fromJson(read.toJson()), read);
  EXPECT_EQ(read.toJson()["destinations"], Json({"youtube", "team"})) << "written in case order, once each";

  // A missing key, an unknown name, a name in the wrong case, and a string or an array in the
  // wrong place must all throw. The store's load, by contrast, answers a bad profile with an empty
  // memory.
  for (const char* broken : {
           R"({"delivery":"script","destinations":[],"making":[],"polish":"tight"})",
           R"({"appearance":"screenOnly","delivery":"script","destinations":["tiktok"],"making":[],"polish":"tight"})",
           R"({"appearance":"screenOnly","delivery":"Script","destinations":[],"making":[],"polish":"tight"})",
           R"({"appearance":"screenOnly","delivery":"script","destinations":"youtube","making":[],"polish":"tight"})",
           R"(["screenOnly"])",
       }) {
    EXPECT_THROW(P::fromJson(parseJson(broken)), JsonError) << broken;
  }
}

}  // namespace
}  // namespace brevanto
