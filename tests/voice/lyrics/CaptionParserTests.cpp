/*
 * Checks how a free-form music caption is cut at commas, sorted into noise and voices, cleaned,
 * and put together from separate parts. The tests climb from small steps to the whole: pieces does
 * the cutting, isNoise and isLeadVoice judge one piece, voiceParts cleans a full caption, and
 * compose joins the parts and merges the voice into a phrase that already describes one. Nothing
 * is kept between tests, so each can run alone.
 */
#include "voice/lyrics/CaptionParser.h"

namespace brevanto {
namespace {

// Whitespace around a piece goes, newlines and tabs included, and blank pieces vanish, while the
// space inside "c d" stays.
TEST(CaptionParser, PiecesAndTheirKinds) {
  EXPECT_EQ(CaptionParser::pieces(" a , ,b\n,\tc d ,"), (std::vector<std::string>{"a", "b", "c d"}));
  const struct {
    std::string_view piece;
    bool noise;
    bool lead;
  } cases[] = {
      {"non-stop drums", true, false},
      {"not too loud", true, false},
      {"without reverb", true, false},
      {"warm pads with no reverb", true, false},
      {"92 bpm", true, false},
      {"120BPM", true, false},
      {"C minor", true, false},
      {"F# major", true, false},
      {"a minor-key mood", true, false},
      {"after each line", true, false},
      {"chorus of strings", true, false},
      {"chorus vocals", false, true},
      {"bass drop", true, false},
      {"builds then explodes", true, false},
      {"lead guitar", false, false},
      {"lead synth", false, false},
      {"lead vocals", false, true},
      {"soprano sax", false, true},
      {"backing vocals", false, false},
      {"female vocals", false, true},
      {"dream pop", false, false},
  };
  // Both judgements run on every row because the same word can fall either way: "chorus of
  // strings" is noise while "chorus vocals" is a lead voice, and "lead guitar" is neither.
  for (const auto& c : cases) {
    EXPECT_EQ(CaptionParser::isNoise(c.piece), c.noise) << c.piece;
    EXPECT_EQ(CaptionParser::isLeadVoice(c.piece), c.lead) << c.piece;
  }
}

TEST(CaptionParser, VoicePartsCleansAFreeCaption) {
  const struct {
    std::string_view caption, cleaned;
  } cases[] = {
      {"dream pop, 92 bpm, female vocals, airy, C minor, male baritone, no drums, after each line",
       "dream pop, female vocals, airy"},
      {"lead guitar, lead vocals", "lead guitar, lead vocals"},
      {"backing vocals, soulful male vocals", "backing vocals, soulful male vocals"},
      {"Lo-fi  Beats, lo-fi beats, rain", "Lo-fi  Beats, rain"},
      {"", ""},
      {",,, ,", ""},
  };
  // A caption keeps its first lead voice, so "male baritone" goes after "female vocals", but
  // "backing vocals" is no lead and leaves room for one. Repeats are found despite case and
  // doubled spaces, and the first spelling stays.
  for (const auto& c : cases) EXPECT_EQ(CaptionParser::voiceParts(c.caption), c.cleaned) << c.caption;

  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "tag" + std::to_string(i) + ",";
  EXPECT_EQ(CaptionParser::pieces(CaptionParser::voiceParts(thirty)).size(), 25u);

  // A seventh tag would bring the text to 370 + 2 + 60 = 432, past the limit of 400, so whole tags
  // are left off rather than cut short.
  std::string longTags;
  for (int i = 0; i < 10; ++i) longTags += std::string(60, static_cast<char>('a' + i)) + ",";
  const std::string capped = CaptionParser::voiceParts(longTags);
  EXPECT_LE(capped.size(), 400u);
  EXPECT_EQ(CaptionParser::pieces(capped).size(), 6u);  // 6 × 60 + 5 × 2 = 370
  // One tag longer than the limit comes back uncut, since dropping it would leave nothing.
  const std::string single(500, 'x');
  EXPECT_EQ(CaptionParser::voiceParts(single), single);
}

TEST(CaptionParser, VoiceGenderAndMerging) {
  const struct {
    std::string_view text;
    std::optional<std::string> gender;
  } genders[] = {
      {"female vocals", "female"},        {"Male and female", "male and female duet"},
      {"a duet", "male and female duet"}, {"gospel choir", "choir"},
      {"women's voices", "female"},       {"a man singing", "male"},
      {"warm pads", std::nullopt},
  };
  // "female" contains "male" and "women" contains "men", so a plain substring search for the male
  // words would misjudge these rows.
  for (const auto& g : genders) EXPECT_EQ(CaptionParser::voiceGender(g.text), g.gender) << g.text;

  const struct {
    std::string_view phrase;
    std::optional<std::string> gender;
    std::string merged;
  } merges[] = {
      {"male and female duet with soulful tenor", "female", "female with soulful voice"},
      {"breathy tenor", "male", "breathy male tenor"},
      {"smooth baritone vocals", "female", "smooth female vocals"},
      {"warm", "female", "female warm vocals"},
      {"anything", std::nullopt, "anything"},
  };
  // The given gender wins over the phrase: "tenor" turns into "voice" for a female singer but
  // stays for a male one. Without a gender the phrase is returned as it is.
  for (const auto& m : merges) EXPECT_EQ(CaptionParser::mergeVoice(m.phrase, m.gender), m.merged) << m.phrase;
}

TEST(CaptionParser, ComposeFromParts) {
  SongCaption::Parts bolero;
  bolero.voice = "female vocals";
  bolero.tradition = "bolero, romantic, male and female duet with soulful tenor, requinto guitar";
  // The voice is merged into the duet phrase in its place, so no separate "female vocals" piece is
  // added.
  EXPECT_EQ(CaptionParser::compose(bolero), "bolero, romantic, female with soulful voice, requinto guitar");

  SongCaption::Parts breathy;
  breathy.voice = "male";
  breathy.tradition = "folk, breathy tenor, fingerpicked guitar";
  EXPECT_EQ(CaptionParser::compose(breathy), "folk, breathy male tenor, fingerpicked guitar");

  SongCaption::Parts instrumental;
  instrumental.voice = "instrumental";
  instrumental.genre = "ambient, lead vocals";
  instrumental.sound = "choir pads, warm analog synths";
  instrumental.extra = "gang shouts, tape hiss";
  // An instrumental song loses every piece that implies singing, here "lead vocals", "choir pads"
  // and "gang shouts".
  EXPECT_EQ(CaptionParser::compose(instrumental), "ambient, instrumental, warm analog synths, tape hiss");

  SongCaption::Parts mixed;
  mixed.voice = "male vocals, 90 bpm";
  mixed.tradition = "city pop, studio polish";
  mixed.extra = "radio-ready mix, bright, lead vocals, no drums";
  // The result follows the order tradition, voice, extra, whatever order the fields were set in.
  EXPECT_EQ(CaptionParser::compose(mixed), "city pop, studio polish, male vocals, bright");

  SongCaption::Parts plain;
  plain.genre = "synthwave, 80s";
  plain.sound = "gated drums, C major";
  plain.voice = "airy female vocals";
  EXPECT_EQ(CaptionParser::compose(plain), "synthwave, 80s, airy female vocals, gated drums");

  EXPECT_EQ(CaptionParser::compose({}), "");
}

}  // namespace
}  // namespace brevanto
