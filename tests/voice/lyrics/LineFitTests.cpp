/*
 * Checks how well one lyric line can be sung: a score out of 100 and a list of findings on
 * density, stress, weak runs, the opening, the line end, tones and the match with a partner line.
 * Most tests build made-up syllables with line and a language setting with contextFor, then pass
 * both to LineFit::fit; the mora tests scan real text first. Which rules apply depends on the
 * language and on whether the stress is known. Messages are compared word for word, so the fixture
 * fixes the locale around each test.
 */
#include "voice/lyrics/LineFit.h"
#include "voice/lyrics/Scansion.h"

#include <unicode/locid.h>

namespace brevanto {
namespace {

using LineFit::Context;

// One syllable per weight, each its own word "w0", "w1" ...; tones when given.
std::vector<Syllable> line(const std::vector<int>& weights, const std::vector<int>& tones = {}) {
  // A tones list shorter than the weights leaves the later syllables without a tone, which the
  // pitch step test at the end relies on.
  std::vector<Syllable> out;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    Syllable s;
    s.text = "w" + std::to_string(i);
    s.weight = weights[i];
    s.wordStart = true;
    if (i < tones.size()) s.tone = tones[i];
    out.push_back(s);
  }
  return out;
}

// Every test starts from this pace: 0.75 to 2 syllables a beat and one or two bars a line. The
// meter is left at its default of four beats a bar, so a line is measured against 4 or 8 beats.
Context contextFor(std::string_view language) {
  Context c;
  c.language = SongLanguage::find(language);
  c.pace.syllablesPerBeat = {0.75, 2};
  c.pace.barsPerLine = {1, 2};
  return c;
}

// Keeps the rule names in the order found, so a comparison with a full list also proves that no
// other rule spoke up.
std::vector<std::string> rules(const LineFit::Result& r) {
  std::vector<std::string> out;
  for (const auto& d : r.defects) out.push_back(d.rule);
  return out;
}

// The messages are written for an English reader in these tests.
class LineFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale belongs to the whole process. It has to be copied before it is
    // replaced, or TearDown would have nothing to give back and later tests would run under en_US.
    saved_ = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }
  icu::Locale saved_;
};

TEST_F(LineFitTest, EmptyLineScoresNothing) {
  const auto r = LineFit::fit({}, true, std::nullopt, "Chorus 2 line 3", contextFor("en"));
  // With nothing to sing the score is 0 and density is the sole finding; the other rules add
  // nothing about stress or line end.
  EXPECT_EQ(r.score, 0);
  ASSERT_EQ(r.defects.size(), 1u);
  EXPECT_EQ(r.defects[0], (Defect{"density", "Chorus 2 line 3 has no sung syllables."}));
}

TEST_F(LineFitTest, BarsAndDensity) {
  const Context en = contextFor("en");
  // Eight syllables, four stressed: two bars (four strong beats) fit best.
  const auto eight = LineFit::fit(line({0, 2, 0, 2, 0, 2, 0, 2}), true, std::nullopt, "Line 1", en);
  // Eight syllables over eight beats is one a beat, inside the range, and the four stresses meet
  // the four strong beats. One bar would offer just two strong beats for them.
  EXPECT_EQ(eight.score, 100);
  EXPECT_TRUE(eight.defects.empty());

  // Twenty syllables take the longest line, 8 beats, which holds 2 × 8 = 16, so 4 must go. Two
  // syllables take the shortest, 4 beats, which wants 0.75 × 4 = 3, so 1 is missing. Five over 4
  // beats is 1.25 a beat and fits.
  const struct {
    std::size_t syllables;
    int score;
    std::string message;  // empty: no density finding
  } cases[] = {
      {20, 88,
       "Line 1 has 20 syllables for 8 beats (2.5 a beat); this style wants 0.75\u20132. Cut about 4 syllables."},
      {2, 83,
       "Line 1 has 2 syllables for 4 beats (0.5 a beat); this style wants 0.75\u20132. Add about 1 syllable or hold "
       "fewer notes."},
      {5, 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.syllables);
    // Stress is passed as unknown, so these equal weights bring no stress or line-end findings and
    // density stands alone.
    const auto r = LineFit::fit(line(std::vector<int>(c.syllables, 1)), false, std::nullopt, "Line 1", en);
    EXPECT_EQ(r.score, c.score);
    if (c.message.empty()) {
      EXPECT_TRUE(r.defects.empty());
    } else {
      ASSERT_EQ(r.defects.size(), 1u);
      EXPECT_EQ(r.defects[0], (Defect{"density", c.message}));
    }
  }

  // Optional syllables count one half when mixed: 4 + 2 optional is 5 sung.
  Context mixed = en;
  mixed.eMuet = EMuet::mixed;
  auto withOptional = line({1, 1, 1, 1, 1, 1});
  withOptional[1].optional = withOptional[3].optional = true;
  // Fixing the line at two bars forces 8 beats. The 4 + 2 × 0.5 = 5 sung syllables are then 0.625
  // a beat, shown as 0.6, and a minimum of 1 a beat asks for 8, so 3 more.
  mixed.pace.barsPerLine = {2, 2};
  mixed.pace.syllablesPerBeat = {1, 2};
  EXPECT_EQ(LineFit::fit(withOptional, false, std::nullopt, "L", mixed).defects.at(0).message,
            "L has 5 syllables for 8 beats (0.6 a beat); this style wants 1\u20132. Add about 3 syllables or hold "
            "fewer notes.");
}

TEST_F(LineFitTest, PaceWithoutValidBarsCountsTwoBars) {
  Context c = contextFor("en");
  c.pace.barsPerLine = {0.2, 0.3};
  // The range 0.2 to 0.3 holds no whole bar. Two bars are 8 beats, three syllables are 0.375 a
  // beat, and the minimum of 0.75 × 8 = 6 leaves 3 to add.
  const auto r = LineFit::fit(line({1, 1, 1}), false, std::nullopt, "Line 1", c);
  ASSERT_FALSE(r.defects.empty());
  EXPECT_EQ(r.defects[0].message,
            "Line 1 has 3 syllables for 8 beats (0.4 a beat); this style wants 0.75\u20132. Add about 3 syllables or "
            "hold fewer notes.");
  // A meter with no beats and a syllable range of zero are measured by the defaults.
  c.meter.beatsPerCycle = 0;
  c.pace.syllablesPerBeat = {0, 0};
  const auto odd = LineFit::fit(line({1, 1, 1}), false, std::nullopt, "Line 1", c);
  // Zero beats or a zero range could end in a division by zero, so the score just has to stay
  // within its bounds.
  EXPECT_GE(odd.score, 0);
  EXPECT_LE(odd.score, 100);
}

TEST_F(LineFitTest, StressesAgainstStrongBeats) {
  Context c = contextFor("en");
  c.pace.barsPerLine = {2, 2};  // K = 4
  // A syllable counts as stressed at weight 2; a weight of 1 doesn't. Against four strong beats
  // three stresses still pass, two or one are too few, and seven are too many.
  const struct {
    std::vector<int> weights;
    std::string message;
  } cases[] = {
      {{2, 0, 1, 0, 2, 0, 1, 2}, ""},
      {{2, 0, 1, 0, 1, 0, 1, 2},
       "Only 2 stressed syllables for 4 strong beats; the line will float. Add content words."},
      {{2, 1, 1, 0, 1, 1, 1, 1},
       "Only 1 stressed syllable for 4 strong beats; the line will float. Add content words."},
      {{2, 2, 2, 2, 2, 2, 1, 2},
       "7 stressed syllables for 4 strong beats; some will fall between beats. Cut a content word or lighten the "
       "line."},
  };
  for (const auto& k : cases) {
    const auto r = LineFit::fit(line(k.weights), true, std::nullopt, "Line 1", c);
    std::vector<std::string> stress;
    // These lines may also break other rules, such as the one on line ends, so the findings on
    // stress are picked out before comparing.
    for (const auto& d : r.defects)
      if (d.rule == "stress") stress.push_back(d.message);
    EXPECT_EQ(stress, k.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.message});
  }
  // Two stresses for four strong beats: 15 of 20 points (the line is otherwise whole).
  EXPECT_EQ(LineFit::fit(line({2, 0, 1, 0, 1, 0, 1, 2}), true, std::nullopt, "L", c).score, 95);
  // Hindi counts long syllables.
  Context es = contextFor("hi");
  // Here es holds the Hindi context and spanish its result. For this language the message speaks
  // of long syllables and long vowels instead of stressed ones.
  es.pace.barsPerLine = {2, 2};
  const auto spanish = LineFit::fit(line({2, 1, 1, 1, 1, 1, 1, 1}), true, std::nullopt, "L", es);
  ASSERT_FALSE(spanish.defects.empty());
  EXPECT_EQ(spanish.defects[0].message,
            "Only 1 long syllable for 4 strong beats; the line will float. Add content words with long vowels.");
}

TEST_F(LineFitTest, WeakRunsAndDownbeat) {
  const Context en = contextFor("en");
  // The line has two weak runs, w1 to w5 and w7 to w10. The second has four syllables, so four in
  // a row are already reported; the run of three in the opening test below is not.
  const auto r = LineFit::fit(line({2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}), true, std::nullopt, "Line 1", en);
  std::vector<std::string> runs;
  for (const auto& d : r.defects)
    if (d.rule == "weak-run") runs.push_back(d.message);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0],
            "'w1 w2 w3 w4 w5' is 5 weak syllables in a row; they will be crammed. Put a stressed word among them.");

  // One word over several syllables shows once.
  auto spread = line({0, 0, 0, 0, 2});
  // The first three syllables carry the word "every" and the fourth has no word, so its own text
  // stands in.
  spread[0].word = spread[1].word = spread[2].word = std::string("every");
  EXPECT_EQ(LineFit::runWords(std::vector<Syllable>(spread.begin(), spread.begin() + 4)), "every w3");

  // The first stress is the fourth syllable, one too late for the downbeat rule, while the three
  // weak ones before it are still too few for a weak run.
  auto late = line({0, 0, 0, 2, 0, 2});
  // Giving the second syllable the text of the first shows that neighbours with equal text are
  // named once: 'w0 w2', not 'w0 w0 w2'.
  late[1].text = "w0";
  const auto opening = LineFit::fit(late, true, std::nullopt, "Verse 1 line 2", en);
  EXPECT_EQ(rules(opening), std::vector<std::string>{"downbeat"});
  EXPECT_EQ(opening.defects[0].message,
            "Verse 1 line 2 opens on 'w0 w2' with no stressed syllable in the first three syllables; the downbeat "
            "lands on a weak word. Start nearer a strong word or move the weak words into a pickup.");
  // A missed downbeat costs 10 points.
  EXPECT_EQ(opening.score, 90);
}

TEST_F(LineFitTest, LineEnds) {
  const Context en = contextFor("en");
  const Context fr = contextFor("fr");
  // The same line is judged under two languages below. Its last syllable is weak and reduced, and
  // its last stress is the second of four, so two syllables trail after it.
  auto reduced = line({1, 2, 1, 0});
  reduced.back().reduced = true;
  reduced.back().word = std::string("monde");

  // French: fixed final stress, so a short end is judged and the downbeat is not.
  const auto french = LineFit::fit(reduced, true, std::nullopt, "Line 1", fr);
  EXPECT_EQ(rules(french), std::vector<std::string>{"line-end"});
  EXPECT_EQ(french.defects[0].message,
            "Line 1 ends on a short unstressed 'monde'; the held note will sound clipped. End on a long vowel.");
  // English with known stress: the trailing weak count decides (two: 10 points).
  const auto english = LineFit::fit(reduced, true, std::nullopt, "Line 1", en);
  EXPECT_TRUE(english.defects.empty());
  // Two trailing weak syllables lose 5 points without a finding, so a score below 100 doesn't
  // imply that there is a defect to show.
  EXPECT_EQ(english.score, 95);

  // Three weak syllables after the last stress are where the lost points turn into a finding.
  const auto three = LineFit::fit(line({2, 0, 0, 0}), true, std::nullopt, "Line 1", en);
  ASSERT_EQ(rules(three), std::vector<std::string>{"line-end"});
  EXPECT_EQ(three.defects[0].message,
            "Line 1 ends with 3 weak syllables after its last stress ('w3'); end on a stressed word.");

  const ScannedLine partner{"", line({0, 2, 0, 2}), true};
  // One weak syllable after the stress is no finding by itself; it becomes one here because the
  // partner line ends on its stress.
  const auto after = LineFit::fit(line({2, 0, 2, 0}), true, partner, "Line 1", en);
  ASSERT_EQ(rules(after), std::vector<std::string>{"line-end"});
  EXPECT_EQ(after.defects[0].message,
            "Line 1 ends after the stress but its partner line ends on the stress; the melody's last note won't fit "
            "both.");
  EXPECT_EQ(after.score, 95);  // 10 line-end points: 15 less 5

  // Syllable-counting: a light end.
  const auto light = LineFit::fit(line({2, 1, 1, 1}), true, std::nullopt, "Line 1", contextFor("ta"));
  ASSERT_FALSE(light.defects.empty());
  // Other rules may speak first for this line, so the line-end finding is looked up as the last
  // one.
  EXPECT_EQ(light.defects.back().message,
            "Line 1 ends on light syllables ('w3'); end on a long vowel or closed syllable for the held note.");
}

TEST_F(LineFitTest, PartnerShape) {
  const Context en = contextFor("en");
  const ScannedLine partner{"", line({2, 0, 2, 0, 2, 0}), true};
  // Dropping the first weak syllable and adding one at the end turns one shape into the other,
  // which makes the distance 2.
  const auto near = LineFit::fit(line({0, 2, 0, 2, 0, 2}), true, partner, "L", en);
  // Distance 2: no finding on the shape (the ends differ, which the line-end rule tells).
  EXPECT_EQ(rules(near), std::vector<std::string>{"line-end"});

  const ScannedLine other{"", line({0, 0, 0, 0, 2, 2}), true};
  const auto far = LineFit::fit(line({2, 2, 0, 0, 1, 1}), true, other, "L", en);
  ASSERT_FALSE(far.defects.empty());
  EXPECT_EQ(far.defects.back(),
            (Defect{"parallel",
                    "L has the stress shape //xx\\\\ but its partner line is xxxx//; the same melody won't "
                    "fit both. Match its stresses."}));
  // Changing the first two and the last two places takes four edits, and so does removing the
  // leading pair and adding it at the end.
  EXPECT_EQ(LineFit::editDistance({2, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 2}), 4u);
  // Against an empty line the distance is the length of the other one.
  EXPECT_EQ(LineFit::editDistance({}, {0, 2}), 2u);

  // Without stress: lengths 8 and 12 give half the partner points.
  const ScannedLine twelve{"", line(std::vector<int>(12, 1)), false};
  const ScannedLine eight{"", line(std::vector<int>(8, 1)), false};
  // Half of the 15 partner points is 7.5, and 100 less 7.5 is 92.5, which rounds up to 93.
  EXPECT_EQ(LineFit::fit(line(std::vector<int>(8, 1)), false, twelve, "L", en).score, 93);  // 92.5
  EXPECT_EQ(LineFit::fit(line(std::vector<int>(8, 1)), false, eight, "L", en).score, 100);
}

// Japanese and Korean count morae, not stresses: their lines are not told to add
// stressed syllables, open on a strong word or end on a stress, and their partner
// lines are compared by length. The same weights in a stressed language are.
TEST_F(LineFitTest, MoraTimedLinesAreNotJudgedByStress) {
  const struct {
    std::string text, code;
    SongScript script;
    std::string partner;  // "" for none
    int score;
    std::vector<std::string> rules;
  } cases[] = {
      {"\u3088\u308b\u306e\u307e\u3061\u3092\u3042\u308b\u304f", "ja", SongScript::kana, "", 100, {}},
      {"\u6771\u4eac\u306e\u591c\u306b\u541b\u3092\u60f3\u3046", "ja", SongScript::kana, "", 100, {}},
      // 9 morae against 16: lengths seven apart leave no partner points and no finding.
      {"\u3088\u308b\u306e\u307e\u3061\u3092\u3042\u308b\u304f",
       "ja",
       SongScript::kana,
       "\u3088\u308b\u306e\u307e\u3061\u3092\u3042\u308b\u304f\u3088\u308b\u306e\u307e\u3061\u3092",
       85,
       {}},
      {"\uc0ac\ub791\ud574\uc694 \ub098\uc758 \ub108", "ko", SongScript::hangul, "", 100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The scan decides whether the stress is known, and that flag goes on to fit unchanged, so the
    // test covers both steps together.
    const ScannedLine scan = Scansion::scan(c.text, c.code, c.script, std::nullopt);
    const std::optional<ScannedLine> partner =
        c.partner.empty() ? std::nullopt
                          : std::optional<ScannedLine>(Scansion::scan(c.partner, c.code, c.script, std::nullopt));
    const auto r = LineFit::fit(scan.syllables, scan.stressKnown, partner, "L", contextFor(c.code));
    // The row with a partner loses the full 15 points for its length and yet names no rule, as
    // morae lines are compared without a message here.
    EXPECT_EQ(r.score, c.score);
    EXPECT_EQ(rules(r), c.rules);
    // Under lexical stress the same syllables are judged by their stresses.
    const auto stressed = LineFit::fit(scan.syllables, true, std::nullopt, "L", contextFor("de"));
    // This fit has no partner. The rows without one must fall below 100, and the row with one must
    // fall below 85 - 15 = 70, a tighter bound on the same text as the first row.
    EXPECT_LT(stressed.score, r.score - (partner ? 15 : 0));
    const auto judged = rules(stressed);
    EXPECT_TRUE(std::find(judged.begin(), judged.end(), "line-end") != judged.end());
  }
}

TEST_F(LineFitTest, Tones) {
  // Cantonese, strict: contours differ in 2 of 5 steps.
  const Context yue = contextFor("yue");
  const ScannedLine level{"", line({1, 1, 1, 1, 1, 1}, {3, 3, 3, 3, 3, 3}), true};
  // The single tone 1 among the 3s changes two steps, the one into it and the one out of it, so 2
  // of 5 steps differ.
  const auto strict = LineFit::fit(line({1, 1, 1, 1, 1, 1}, {3, 1, 3, 3, 3, 3}), true, level, "Line 2", yue);
  EXPECT_DOUBLE_EQ(LineFit::contourDifference(line({1, 1, 1, 1, 1, 1}, {3, 1, 3, 3, 3, 3}), level.syllables), 0.4);
  // The tone part is worth 35 points and shrinks by difference times strictness: 35 × (1 - 0.4 ×
  // 0.9) = 22.4. The loss of 12.6 leaves 87.4.
  EXPECT_EQ(strict.score, 87);  // 22.4 tone points
  ASSERT_EQ(rules(strict), std::vector<std::string>{"tone"});
  EXPECT_EQ(strict.defects[0].message,
            "Line 2's pitch contour differs from its partner line in 40% of steps; one melody won't fit both. Pick "
            "words with the same tone shape.");

  // Mandarin, loose: half the tones differ, which is not above 0.6.
  const Context zh = contextFor("zh");
  const ScannedLine partner{"", line({1, 1, 1, 1}, {1, 2, 4, 3}), true};
  // Here tones are compared place by place: the last two of four are swapped, so the difference is
  // 0.5.
  const auto loose = LineFit::fit(line({1, 1, 1, 1}, {1, 2, 3, 4}), true, partner, "L", zh);
  EXPECT_TRUE(loose.defects.empty());
  // With a strictness of 0.3 the tone part is 35 × (1 - 0.5 × 0.3) = 29.75, and the loss of 5.25
  // leaves 94.75, rounded to 95.
  EXPECT_EQ(loose.score, 95);  // 29.75 tone points

  // The two neutral tones stand at the end, so the line-end rule reports them and the rule on
  // neighbouring particles stays silent.
  const auto neutralEnd = LineFit::fit(line({1, 1, 0, 0}, {1, 2, 0, 0}), true, std::nullopt, "L", zh);
  ASSERT_EQ(rules(neutralEnd), std::vector<std::string>{"line-end"});
  EXPECT_EQ(neutralEnd.defects[0].message,
            "L ends on the neutral-tone 'w3'; the held note will sound clipped. End on a full-tone word.");
  EXPECT_EQ(neutralEnd.score, 85);

  // Inside the line the same pair is a tone finding, named after its second syllable, and costs 5
  // points.
  const auto particles = LineFit::fit(line({1, 0, 0, 1}, {1, 0, 0, 2}), true, std::nullopt, "L", zh);
  ASSERT_EQ(rules(particles), std::vector<std::string>{"tone"});
  EXPECT_EQ(particles.defects[0].message, "Two neutral-tone particles in a row ('w2'); they can't carry notes.");
  EXPECT_EQ(particles.score, 95);

  // Three syllables make two steps. A step needs a tone on both sides, so the one towards the
  // toneless third syllable has no value.
  EXPECT_EQ(LineFit::pitchSteps(line({1, 1, 1}, {4, 1})), (std::vector<std::optional<int>>{1, std::nullopt}));
  Context given = zh;
  // A strictness set on the context overrides the language's own, which is 0.9 for Cantonese and
  // 0.3 for Mandarin.
  given.toneStrictness = 0.5;
  EXPECT_DOUBLE_EQ(given.strictness(), 0.5);
  EXPECT_DOUBLE_EQ(yue.strictness(), 0.9);
  EXPECT_DOUBLE_EQ(zh.strictness(), 0.3);
}

}  // namespace
}  // namespace brevanto
