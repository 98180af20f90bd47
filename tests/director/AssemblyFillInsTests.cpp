// What the assembly reads of a picked take's manifest, which of the story board's
// finds may cover a missing shot and where, what the stock library is searched for
// and which clips fit, and the lines that say what filled a gap.
#include <gtest/gtest.h>

#include "director/AssemblyFillIns.h"

namespace brevanto {
namespace {

Word said(std::string text, double startMs, double endMs) {
  Word w;
  w.text = std::move(text);
  w.startMs = startMs;
  w.endMs = endMs;
  return w;
}

using namespace ShootAssembly;

// The offset is given in seconds, as a manifest stores it, and stays empty when the camera has
// none.
Manifest::CameraInfo camera(std::string file, std::string device, std::optional<double> offset) {
  Manifest::CameraInfo out;
  out.file = std::move(file);
  out.deviceID = std::move(device);
  out.startOffset = offset;
  return out;
}

TEST(AssemblyTakeMedia, TheTakesCameraDecidesTheFileAndOffset) {
  Manifest both;
  both.duration = 4.5;
  both.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  // Two cameras share the device "side", so the test also shows that the first match wins:
  // camera-2.mov with 0.25 s, which becomes 250 ms, and not camera-3.mov with 0.75 s.
  both.cameras =
      std::vector<Manifest::CameraInfo>{camera("camera.mov", "front", std::nullopt),
                                        camera("camera-2.mov", "side", 0.25), camera("camera-3.mov", "side", 0.75)};
  Manifest noCameraTrack;
  noCameraTrack.duration = 2;
  noCameraTrack.tracks = {ProjectBundle::Track::screen};
  struct Case {
    const char* name;
    const Manifest& manifest;
    std::optional<std::string> take;
    std::optional<std::string> file;
    double offsetMs;
  };
  // When no device matches, a take with a camera track falls back to camera.mov with no offset.
  // Without a camera track there is no file at all.
  const Case cases[] = {
      {"the second camera matches", both, "side", "camera-2.mov", 250},
      {"the first camera matches, no offset", both, "front", "camera.mov", 0},
      {"no camera matches", both, "desk", "camera.mov", 0},
      {"the take names no camera", both, std::nullopt, "camera.mov", 0},
      {"no camera track, no match", noCameraTrack, "side", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const TakeMedia media = takeMedia("/takes/A.brevn", c.manifest, c.take, {});
    EXPECT_EQ(media.cameraFile, c.file) << c.name;
    EXPECT_EQ(media.cameraOffsetMs, c.offsetMs) << c.name;
    EXPECT_EQ(media.project, "/takes/A.brevn") << c.name;
  }
  const TakeMedia full = takeMedia("/takes/A.brevn", both, "side", {said("hi", 0, 100)});
  EXPECT_EQ(full.durationMs, 4500);
  EXPECT_TRUE(full.hasScreen);
  EXPECT_TRUE(full.hasMicrophone);
  EXPECT_EQ(full.words.size(), 1u);
  // The word is passed in and still dropped, because this manifest has no microphone track it
  // could have come from.
  const TakeMedia silent = takeMedia("/takes/B.brevn", noCameraTrack, std::nullopt, {said("hi", 0, 100)});
  EXPECT_FALSE(silent.hasMicrophone);
  EXPECT_TRUE(silent.words.empty()) << "a take without a microphone has no words";
  Manifest broken = noCameraTrack;
  // A duration that is not a number becomes 0, so it cannot spread into later sums and
  // comparisons, where NaN compares false.
  broken.duration = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(takeMedia("/takes/C.brevn", broken, std::nullopt, {}).durationMs, 0);
}

// The gap's start and length are in milliseconds, while the story board's candidates use seconds.
Gap gapOf(double durationMs, std::string query = "kitchen walkthrough") {
  return Gap{"s03", "Kitchen", "broll", 12000, durationMs, std::move(query), false};
}

// Wraps the candidates in the smallest answer that is still read: a list of beats, each with its
// own candidates. It is returned as text because footageCandidates does the parsing.
std::string board(const Json& candidates) {
  return Json{{"beats", Json::array({Json{{"beat", "x"}, {"candidates", candidates}}})}}.dump();
}

TEST(AssemblyOwnFootage, CandidatesInTheBoardsOrderSkippingTheCutsOwnAndShortOnes) {
  // Both paths are spelled differently among the candidates below, with "/./", "/../" or a closing
  // slash. They are left out only if paths are brought to one form before they are compared.
  const std::set<std::string> avoiding{"/videos/Cut.brevn", "/takes/Take 1.brevn"};
  const Json candidates = Json::array({
      Json{{"project", "/videos/./Cut.brevn"}, {"from_s", 0}, {"to_s", 10}},                  // the cut itself
      Json{{"project", "/takes/other/../Take 1.brevn/"}, {"from_s", 0}, {"to_s", 10}},        // a take in the cut
      Json{{"project", "/rec/Short.brevn"}, {"from_s", 2}, {"to_s", 2.9}},                    // 0.9 s
      Json{{"project", 7}, {"from_s", 0}, {"to_s", 10}},                                      // no text project
      Json{{"project", "/rec/Times.brevn"}, {"from_s", "0"}, {"to_s", 10}},                   // not a number
      Json{{"project", "/rec/Kitchen walkthrough.brevn"}, {"from_s", 4}, {"to_s", 16}},       // placed 4 to 7
      Json{{"project", "/rec/Desk.brevn"}, {"track", "camera"}, {"from_s", 1}, {"to_s", 2}},  // shorter than the gap
  });
  // The gap is 3 s long. The find from 4 to 16 s is cut to 4 to 7 s, while the one from 1 to 2 s
  // is kept whole although it fills a third of the gap. At 1 s it is just long enough, where 0.9 s
  // was not.
  const auto found = footageCandidates(board(candidates), gapOf(3000), avoiding);
  ASSERT_EQ(found.size(), 2u);
  // This candidate names no track, so it counts as a screen recording.
  EXPECT_EQ(found[0], (FootageCandidate{"/rec/Kitchen walkthrough.brevn", "screen", 4, 7}));
  EXPECT_EQ(found[1], (FootageCandidate{"/rec/Desk.brevn", "camera", 1, 2}));
  EXPECT_EQ(ownFootageLine(found[0]), "your footage: Kitchen walkthrough 4.0\u20137.0 s");
  // The name is the last part of the path without its extension, even with a closing slash. The
  // time 1.25 prints as 1.2 because it lies exactly between two tenths and goes to the even one.
  EXPECT_EQ(ownFootageLine({"/rec/Desk.brevn/", "camera", 1.25, 2}), "your footage: Desk 1.2\u20132.0 s");
}

TEST(AssemblyOwnFootage, AnAnswerOfAnotherShapeGivesNoCandidates) {
  const Json one = Json::array({Json{{"project", "/rec/A.brevn"}, {"from_s", 0}, {"to_s", 5}}});
  // An entry that is not an object voids the whole answer, even beside a good candidate. That is
  // stricter than a wrong field inside an object, which costs just that one candidate in the test
  // above.
  const std::string answers[] = {
      "not json",
      "[1, 2]",
      "\"text\"",
      Json{{"beats", Json::array()}}.dump(),
      Json{{"beats", "x"}}.dump(),
      Json{{"beats", Json::array({"x"})}}.dump(),
      Json{{"beats", Json::array({Json{{"candidates", "x"}}})}}.dump(),
      board(Json::array({one[0], "not an object"})),
      Json{{"scenes", Json::array({Json{{"candidates", one}}})}}.dump(),
  };
  for (const std::string& answer : answers) EXPECT_TRUE(footageCandidates(answer, gapOf(3000), {}).empty()) << answer;
  // The same candidate in the right shape is found, so the empty results above come from the shape
  // and not from the candidate.
  EXPECT_EQ(footageCandidates(board(one), gapOf(3000), {}).size(), 1u);
}

TEST(AssemblyStock, SearchTermsAreTheWholeQueryThenItsWords) {
  struct Case {
    const char* query;
    std::vector<std::string> terms;
  };
  // The query goes first as written, followed by its words in lower case. Text in brackets yields
  // no words of its own, and a one-word query appears twice because the whole and its word are the
  // same.
  const Case cases[] = {
      {"Drone shot [aerial]", {"Drone shot [aerial]", "drone", "shot"}},
      {"[aerial]", {"[aerial]"}},
      {"kitchen", {"kitchen", "kitchen"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(stockSearchTerms(c.query), c.terms) << c.query;
}

TEST(AssemblyStock, AClipFitsByAWordOrItsFirstFourLetters) {
  struct Case {
    const char* name;
    Json hit;
    std::vector<std::string> words;
    bool fits;
  };
  // A gap word fits when it equals a word of the clip or shares its first four letters, as "drone"
  // and "drones" share "dron". Shorter words need to be equal, so "sky" does not fit "skyline". A
  // field of the wrong type is ignored as a whole: one number among the tags discards all of them,
  // while a title that is a number leaves the tags in use.
  const Case cases[] = {
      {"a tag sharing four letters",
       Json{{"title", "Skyline at dusk"}, {"tags", Json::array({"drones"})}},
       {"drone", "shot"},
       true},
      {"four letters of the title", Json{{"title", "Skylight"}}, {"skyline"}, true},
      {"a short word is not a start", Json{{"title", "Sky"}}, {"skyline"}, false},
      {"the same short word", Json{{"title", "Sky"}}, {"sky"}, true},
      {"a dashed tag splits", Json{{"title", "Clip"}, {"tags", Json::array({"city-night"})}}, {"night"}, true},
      {"no words of the gap", Json{{"title", "Drone"}}, {}, false},
      {"a title that is not text", Json{{"title", 5}, {"tags", Json::array({"drone"})}}, {"drone"}, true},
      {"tags that are not all texts", Json{{"title", "Clip"}, {"tags", Json::array({"drone", 5})}}, {"drone"}, false},
      {"tags that are not a list", Json{{"title", "Clip"}, {"tags", "drone"}}, {"drone"}, false},
      {"upper case in the title", Json{{"title", "DRONE view"}}, {"drone"}, true},
      // Four letters, not four bytes: "caf\u00e9" is four letters and five bytes.
      {"four letters of more bytes", Json{{"title", "Caf\u00e9s"}}, {"caf\u00e9"}, true},
      {"three letters of four bytes", Json{{"title", "Caf\u00e9"}}, {"cafx"}, false},
      {"alike in four bytes only", Json{{"title", "\u00e9t\u00e9s"}}, {"\u00e9t\u00e9"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(clipMatches(c.hit, c.words), c.fits) << c.name;
}

TEST(AssemblyStock, TheLineNamesTheTitleElseTheId) {
  EXPECT_EQ(stockLine(Json{{"id", "ls:1"}, {"title", "Skyline at dusk"}}), "stock: Skyline at dusk");
  EXPECT_EQ(stockLine(Json{{"id", "ls:1"}}), "stock: ls:1");
  // A title that is not text counts as missing, so the id is used instead of a printed number.
  EXPECT_EQ(stockLine(Json{{"id", "ls:1"}, {"title", 3}}), "stock: ls:1");
}

TEST(AssemblyStock, OnlyAListOfObjectsIsAnObjectList) {
  EXPECT_EQ(jsonObjectList("[{\"id\":\"a\"},{}]")->size(), 2u);
  // An empty list is a valid answer with nothing in it, which callers can tell apart from the
  // failures below.
  EXPECT_EQ(jsonObjectList("[]")->size(), 0u);
  // One element that is not an object fails the whole list; the good one before it is not
  // returned.
  EXPECT_FALSE(jsonObjectList("[{\"id\":\"a\"}, 1]"));
  EXPECT_FALSE(jsonObjectList("{\"id\":\"a\"}"));
  EXPECT_FALSE(jsonObjectList("nope"));
  EXPECT_FALSE(jsonObjectList("[\"\xff\"]")) << "not UTF-8";
}

}  // namespace
}  // namespace brevanto
