// The song traditions catalog: decoding (leniently, element by element), look-up
// by id or name, the prompt block and the shipped resource.

#include <gtest/gtest.h>

#include "voice/SongTradition.h"

namespace brevanto {
namespace {

// The id, name and language are all a tradition needs; the decoding cases break one of these or
// add a bad optional value.
constexpr std::string_view kA = R"({"id": "a", "name": "Alpha", "language": "en"})";
constexpr std::string_view kB = R"({"id": "b", "name": "Beta", "language": "fr", "stressModel": "syllable-timed"})";

std::vector<std::string> ids(const std::vector<SongTradition>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.id);
  return out;
}

TEST(SongTraditions, DecodeTable) {
  const std::string a(kA);
  const std::string b(kB);
  struct Case {
    std::string bytes;
    std::vector<std::string> ids;
  };
  // A bad element is dropped by itself and its neighbours stay in order: a missing id, a name that
  // is a number, an unknown stressModel or eMuet, or an element that is no object. The list may
  // stand alone or under \"traditions\". Any other root, and text that is not JSON, gives an empty
  // list and no exception.
  const std::vector<Case> cases{
      {R"({"traditions": [)" + a + "," + b + "]}", {"a", "b"}},
      {"[" + a + "," + b + "]", {"a", "b"}},
      {R"({"traditions": [)" + a + R"(, {"name": "only a name"}, )" + b + "]}", {"a", "b"}},
      {R"({"traditions": [{"id": "x", "name": "X", "language": "en", "stressModel": "loud"}, )" + b + "]}", {"b"}},
      {R"({"traditions": [{"id": "x", "name": 3, "language": "en"}, )" + a + "]}", {"a"}},
      {R"({"traditions": [{"id": "x", "name": "X", "language": "en", "eMuet": "silent"}, 7, )" + a + "]}", {"a"}},
      {R"({"songs": [)" + a + "]}", {}},
      {R"({"traditions": {"id": "a"}})", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(SongTraditions::decode(c.bytes)), c.ids) << c.bytes;
}

TEST(SongTraditions, ARoundTripKeepsAbsentFieldsAbsent) {
  // Optional fields are left out at three depths: in the tradition, in its careNotes and in a
  // section of its plan. Each must be missing from the written JSON, not null or empty, while the
  // empty secondaryBeats list has to survive for the last comparison to hold.
  const auto list = SongTraditions::decode(
      R"([{"id": "v", "name": "Valse", "language": "fr", "meter": {"name": "3/4", "beatsPerCycle": 3,
           "aceTimeSignature": "3", "strongBeats": [1], "secondaryBeats": []}, "eMuet": "mixed",
           "careNotes": {"register": "warm"}, "sectionPlan": [{"tag": "[Verse]", "lines": 4, "bars": 8}]}])");
  ASSERT_EQ(list.size(), 1u);
  const Json written = list[0].toJson();
  EXPECT_FALSE(written.contains("region"));
  EXPECT_FALSE(written["careNotes"].contains("avoid"));
  EXPECT_FALSE(written["sectionPlan"][0].contains("note"));
  EXPECT_EQ(written["eMuet"], "mixed");
  EXPECT_EQ(SongTradition::fromJson(written), list[0]);
}

TEST(SongTraditions, FindTable) {
  // The list is built to collide: the third tradition's id is the first one's name, and the second
  // one's id differs from the word \"Any\" only in case.
  const auto list = SongTraditions::decode(
      R"([{"id": "fado", "name": "Lisbon song", "language": "pt"},
          {"id": "any", "name": "Anything goes", "language": "en"},
          {"id": "lisbon song", "name": "Later by id", "language": "pt"}])");
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> id;
  };
  // \"Any\" spelt exactly so means no tradition and is settled before the look-up, which ignores
  // case; that is why \"any\" still finds the tradition with that id. Spaces and tabs around the
  // text are trimmed, and a text of nothing else finds nothing.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   \t ", std::nullopt},
      {"Any", std::nullopt},
      {"any", "any"},
      {"  LISBON song\t", "fado"},  // the earlier tradition, by name, beats the later one by id
      {"FADO", "fado"},
      {"fado\n", std::nullopt},  // line breaks are not trimmed
      {"samba", std::nullopt},
  };
  for (const Case& c : cases) {
    // The view points into the case's own string, which lives for the whole loop, so no temporary
    // is left behind.
    const auto found = SongTradition::find(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, list);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.text.value_or("(none)");
  }
  EXPECT_FALSE(SongTradition::find("fado", {}));
}

TEST(SongTraditions, PromptBlockTable) {
  struct Case {
    std::string json;
    std::string block;
  };
  // The shared fields come without their braces, so each case can add its own fields and close the
  // object.
  const std::string base = R"("id": "c", "name": "Chanson", "language": "fr")";
  // The block's lines have a fixed order whatever the order in the JSON: meterFeel comes late in
  // the last case but leads its block. A field that is present but empty still gets its line, as
  // with \"Rhyme: \" and the line length without numbers. Secondary beats, stressModel, cliches
  // and styleTagRecipe don't show up. Section tags are sorted, so [Chorus] comes before [Verse],
  // and whole numbers lose their decimals while 0.5 keeps them.
  const std::vector<Case> cases{
      {"{" + base + R"(, "region": "France", "form": "verse and refrain", "meter": {"name": "4/4", "beatsPerCycle": 4,
        "aceTimeSignature": "4", "strongBeats": [1, 3], "secondaryBeats": [2, 4]}})",
       "Tradition: Chanson (fr, France).\nForm: verse and refrain\nMeter: 4/4, 4 beats, strong 1, 3"},
      {"{" + base + R"(, "rhymeRules": {"checkerMode": "french"}})", "Tradition: Chanson (fr).\nRhyme: "},
      {"{" + base + R"(, "lineSyllables": []})", "Tradition: Chanson (fr).\nLine length:  syllables"},
      {"{" + base + R"(, "lineSyllables": [7, 10], "pace": {"bpmRange": [60, 90], "syllablesPerBeat": [0.5, 2.5],
        "barsPerLine": [1, 2]}})",
       "Tradition: Chanson (fr).\nPace: 0.5\u20132.5 syllables a beat, 1\u20132 cycles a line, 60\u201390 BPM\n"
       "Line length: 7\u201310 syllables"},
      {"{" + base + R"(, "vocalTags": ["airy vocal"], "instrumentsTags": ["accordion"]})",
       "Tradition: Chanson (fr).\nCaption vocabulary: airy vocal, accordion"},
      {"{" + base + R"(, "sacred": false, "sectionMap": {"[Verse]": "couplet", "[Chorus]": "refrain"}})",
       "Tradition: Chanson (fr).\nSection tags: [Chorus] \u2192 refrain, [Verse] \u2192 couplet"},
      {"{" + base + R"(, "sacred": true, "careNotes": {"avoid": ["a", "b"], "register": "r", "sacredNotes": "s"},
        "dialectOptions": ["Paris", "Quebec"], "toneRules": {"rules": ["level"]}, "romanizationAdvice": "Latin",
        "hookDevices": ["h1", "h2"], "prosodyRules": ["p"], "lengthRules": "short", "meterFeel": "swing",
        "stressModel": "stress-fixed-final", "cliches": ["x"], "styleTagRecipe": "genre first"})",
       "Tradition: Chanson (fr).\nMeter feel: swing\nLength: short\nHooks: h1; h2\nProsody: p\nTones: level\n"
       "Script: Latin\nDialects (first is the default): Paris, Quebec\nRegister: r\nAvoid: a; b\nCare: s\n"
       "This is a sacred form: write respectfully; no parody, party or ad framing unless asked."},
  };
  for (const Case& c : cases) {
    const auto list = SongTraditions::decode("[" + c.json + "]");
    // Decoding drops a bad element silently, so a slip in a case's JSON would leave the list empty
    // and list[0] out of range.
    ASSERT_EQ(list.size(), 1u) << c.json;
    EXPECT_EQ(list[0].promptBlock(), c.block);
  }
}

TEST(SongTraditions, TheShippedCatalogLoadsWhole) {
  const auto& all = SongTraditions::all();
  EXPECT_GE(all.size(), 5u);
  // The same address both times shows that the catalog is kept and handed out by reference, not
  // built anew for each call.
  EXPECT_EQ(&all, &SongTraditions::all());
  for (const SongTradition& t : all) {
    // Each language has to be a code that the language list knows and gives back unchanged.
    EXPECT_EQ(SongLanguage::find(t.language).code, t.language) << t.id;
    // A tradition with this name couldn't be found by it, as the look-up takes \"Any\" for no
    // choice.
    EXPECT_NE(t.name, "Any");
  }
  const auto fado = SongTradition::find("fado");
  ASSERT_TRUE(fado);
  EXPECT_EQ(fado->language, "pt");
}

}  // namespace
}  // namespace brevanto
