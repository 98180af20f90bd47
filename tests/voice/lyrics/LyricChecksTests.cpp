/*
 * Checks the rules that judge a whole song's lyrics and caption: line length, partner lines,
 * prompt format, song form, stock phrases, rhyme, script, duration and caption. LyricChecks::run
 * takes an Input and gives a CheckReport with scanned lines, issues, a fit score and the seconds
 * needed. Some tests go through run and filter its issues by rule; others parse a LyricSheet and
 * call one check directly, so that no other rule adds to the result. Line ids in issues count sung
 * lines from 0. The last test runs the checks on several threads at once.
 */
#include "voice/lyrics/LyricChecks.h"

#include <thread>

namespace brevanto {
namespace {

// Each "la" is one syllable, so a test can ask for a line of an exact length.
std::string las(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i ? " la" : "la";
  return out;
}

// run applies all its rules at once, and a short test lyric breaks several of them, so a test
// picks out the rule it is about. The order of the issues is kept.
std::vector<CheckIssue> issuesOf(const CheckReport& r, std::string_view rule) {
  std::vector<CheckIssue> out;
  for (const auto& i : r.issues)
    if (i.rule == rule) out.push_back(i);
  return out;
}

TEST(LyricChecks, NoSungLinesGiveAnEmptyReport) {
  // A sheet of nothing but tags counts as empty too: without a sung line there is nothing to
  // score, and the fit stays 0 instead of becoming an average over no lines.
  for (std::string_view lyrics : {"", "\n\n", "[Verse 1]\n\n[Chorus]"}) {
    LyricChecks::Input in;
    in.lyrics = lyrics;
    const CheckReport r = LyricChecks::run(in);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.fit, 0);
  }
  EXPECT_TRUE(LyricChecks::run({}).issues.empty());
}

TEST(LyricChecks, LineLengthAgainstItsRange) {
  // The rows sit on both sides of each limit. Without a tradition 6 to 10 syllables are right, 4
  // and 12 still warn, and 3 and 13 fail.
  const struct {
    int syllables;
    std::optional<StressModel> model;
    std::optional<CheckIssue> issue;
  } cases[] = {
      {13, std::nullopt,
       CheckIssue{"length", CheckIssue::Severity::fail,
                  "Line 1 has 13 syllables; more than 12 won't fit one breath. Split or trim it.", 0}},
      {12, std::nullopt,
       CheckIssue{"length", CheckIssue::Severity::warn, "Line 1 has 12 syllables (aim for 6\u201310).", 0}},
      {8, std::nullopt, std::nullopt},
      {4, std::nullopt,
       CheckIssue{"length", CheckIssue::Severity::warn, "Line 1 has 4 syllables (aim for 6\u201310).", 0}},
      {3, std::nullopt,
       CheckIssue{"length", CheckIssue::Severity::fail,
                  "Line 1 has 3 syllables; under 4 leaves the melody empty. Fill it out.", 0}},
      // Syllable-timed: two more either way before a failure.
      {14, StressModel::syllableTimed,
       CheckIssue{"length", CheckIssue::Severity::warn, "Line 1 has 14 syllables (aim for 6\u201310).", 0}},
      {15, StressModel::syllableTimed,
       CheckIssue{"length", CheckIssue::Severity::fail,
                  "Line 1 has 15 syllables; more than 12 won't fit one breath. Split or trim it.", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.syllables);
    LyricChecks::Input in;
    in.lyrics = las(c.syllables);
    // The tradition is made just for its stress model; its own syllable range stays unset, so the
    // default of 6 to 10 still applies.
    if (c.model) {
      in.tradition.emplace();
      in.tradition->stressModel = c.model;
    }
    const CheckReport r = LyricChecks::run(in);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].syllables, c.syllables);
    const auto length = issuesOf(r, "length");
    // The whole list is compared, so a line that fails must not also bring the warning.
    EXPECT_EQ(length, c.issue ? std::vector<CheckIssue>{*c.issue} : std::vector<CheckIssue>{});
  }

  // A tradition's own range; a rap verse of a hip-hop song takes 10 to 16.
  LyricChecks::Input own;
  // Twelve syllables warn under the default range, as shown above, but lie inside this tradition's
  // 8 to 14.
  own.lyrics = las(12);
  own.tradition.emplace();
  own.tradition->lineSyllables = {8, 14};
  EXPECT_TRUE(issuesOf(LyricChecks::run(own), "length").empty());

  LyricChecks::Input hipHop;
  // The style is matched whatever its case. The bridge is long too, but its "rap" modifier gives
  // it the rap range, which leaves the chorus as the one line judged by the usual 6 to 10.
  hipHop.style = "Boom-bap HIP-hop";
  hipHop.lyrics = "[Verse 1]\n" + las(12) + "\n[Chorus]\n" + las(12) + "\n[Bridge - rap]\n" + las(12);
  const auto length = issuesOf(LyricChecks::run(hipHop), "length");
  ASSERT_EQ(length.size(), 1u);
  EXPECT_EQ(length[0].message, "Chorus line 1 has 12 syllables (aim for 6\u201310).");
  EXPECT_EQ(length[0].line, 1);
}

TEST(LyricChecks, PartnerLinesStayBalanced) {
  LyricChecks::Input in;
  // Even at a very slow tempo five lines need far less than ten minutes, so no duration finding
  // gets among the last issues, which are read by position below.
  in.seconds = 600;
  in.lyrics = "[Verse 1]\n" + las(7) + "\n[Chorus]\n" + las(7) + "\n[Verse 2]\n" + las(9) + "\n[Chorus]\n" + las(9) +
              "\n[Chorus]\n" + las(12);
  const CheckReport r = LyricChecks::run(in);
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_EQ(r.lines[1].section, "Chorus");
  const auto parallel = issuesOf(r, "parallel");
  // Verse 2 also has two syllables more than Verse 1, yet the findings are for the two later
  // choruses, which come back under the same name.
  ASSERT_EQ(parallel.size(), 2u);
  EXPECT_EQ(parallel[0], (CheckIssue{"parallel", CheckIssue::Severity::fail,
                                     "Chorus line 1 has 9 syllables but its partner line has 7; keep them within "
                                     "\u00b11 so one melody fits both.",
                                     3}));
  // Length first, then balance, for the same line.
  EXPECT_EQ(r.issues.back().rule, "parallel");
  // Twelve syllables break the default range and also differ from the partner by more than one, so
  // this line gets both findings.
  EXPECT_EQ(r.issues[r.issues.size() - 2].rule, "length");
  EXPECT_EQ(r.issues.back().line, 4);
}

TEST(LyricChecks, ScanHintsFindTheirLines) {
  // The key is what a hint and a lyric line are compared by. It drops outer spaces, case, the
  // stress mark and the dots of ё; in Arabic it drops the vowel signs. A hint that differs in
  // nothing else still finds its line.
  EXPECT_EQ(LyricChecks::matchKey(" \u0451лКа\u0301 "), "\u0435лка");
  EXPECT_EQ(LyricChecks::matchKey("كِتَابٌ"), "كتاب");

  LyricChecks::Input in;
  in.language = SongLanguage::find("ru");
  in.lyrics = "я тебя люблю";
  // Three hints for one line can't be paired by place, so they are searched by key. The second and
  // third both match; the second marks two stresses and the third one, which lets the shape tell
  // which was used.
  in.scan = {"что-то другое", "я тебя\u0301 люблю\u0301", "я тебя люблю\u0301"};
  const CheckReport r = LyricChecks::run(in);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].shape, "xx/x/");    // the first hint with the line's key
  in.scan = {"я тебя\u0301 люблю\u0301"};  // as many hints as lines: by place
  in.lyrics = "совсем другая строка";
  // The hint lends its stresses, but the reported text is still the lyric line, even when the
  // hint's words are quite different.
  EXPECT_EQ(LyricChecks::run(in).lines[0].text, "совсем другая строка");
}

TEST(LyricChecks, ReportJsonAndRewrites) {
  CheckReport r;
  r.lines = {{0, "Verse 1", "a", 1, "/", 80, {}},
             {1, "Verse 1", "b", 1, "/", 55, {{"density", "D."}}},
             {2, "", "c", 1, "/", 90, {}}};
  r.issues = {{"length", CheckIssue::Severity::fail, "L.", 2},
              {"caption", CheckIssue::Severity::warn, "C.", 0},
              {"format", CheckIssue::Severity::fail, "F.", std::nullopt}};
  r.fit = 75;
  r.neededSeconds = 42.5;
  EXPECT_EQ(r.linesToRewrite(), (std::vector<int>{1, 2}));
  EXPECT_EQ(r.failures().size(), 2u);
  const Json j = r.toJson();
  // An issue without a line leaves the key out instead of writing a null, and reading the report
  // back must restore it as no line.
  EXPECT_FALSE(j["issues"][2].contains("line"));
  EXPECT_EQ(j["issues"][0]["severity"], "fail");
  EXPECT_EQ(j["lines"][1]["defects"][0]["rule"], "density");
  EXPECT_EQ(j["neededSeconds"], 42.5);
  EXPECT_EQ(CheckReport::fromJson(j), r);
  // A report lacking a field is refused with an error; it isn't filled in with a default.
  Json missing = j;
  missing.erase("fit");
  EXPECT_THROW(CheckReport::fromJson(missing), JsonError);
}

TEST(LyricChecks, OddTempoAndPaceStillGiveAReport) {
  // NaN passes no ordinary comparison and infinity makes a beat last no time at all, so these
  // values would spread into the scores if they weren't caught first.
  for (double bpm : {std::nan(""), double(INFINITY), -double(INFINITY), 0.0, -5.0, 1e300}) {
    LyricChecks::Input in;
    in.lyrics = "[Verse]\nthe night is young and so are we";
    in.bpm = bpm;
    const CheckReport r = LyricChecks::run(in);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_GE(r.fit, 0);
    EXPECT_LE(r.fit, 100);
    // JSON has no way to write NaN or infinity, so the seconds must be finite before the report is
    // stored.
    EXPECT_TRUE(std::isfinite(r.toJson()["neededSeconds"].get<double>()));
  }
  LyricChecks::Input noRange;
  noRange.lyrics = las(8);
  Pace pace;
  // No whole number of bars lies in this range; the line must still be scored.
  pace.barsPerLine = {0.1, 0.2};
  noRange.tradition.emplace();
  noRange.tradition->pace = pace;
  EXPECT_EQ(LyricChecks::run(noRange).lines.size(), 1u);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The check gets both the raw text and the parsed sheet: total length and blank lines are seen in
// the text, while sections and sung lines come from the sheet.
std::vector<std::string> formatMessages(std::string_view lyrics) {
  const LyricSheet sheet = LyricSheet::parse(lyrics);
  CheckReport r;
  LyricChecks::checkFormat(lyrics, sheet, r);
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(i.message);
  return out;
}

TEST(LyricChecks, PromptFormat) {
  // The limit is inclusive: 3000 characters pass and 3001 are reported.
  EXPECT_EQ(formatMessages(std::string(3000, 'a')), std::vector<std::string>{});
  EXPECT_EQ(formatMessages(std::string(3001, 'a')),
            std::vector<std::string>{
                "The lyrics are 3001 characters; keep them under 3000 (ACE-Step's limit is 4096). Cut a section."});

  // Rows without messages mark the edges of the rules. One modifier on a tag is fine and two are
  // not; "exit5" holds an x and a digit but inside a word; "#1" is harmless within a line, while a
  // line that starts with # is not. The first tag needs no blank line before it, but a later one
  // does.
  const struct {
    std::string_view lyrics;
    std::vector<std::string> messages;
  } cases[] = {
      {"[Verse 2]\nla\n\n[Final Chorus]\nla\n\n[Verse - whispered]\nla", {}},
      {"[Chorus - whispered - building]\nla",
       {"[Chorus - whispered - building] stacks 2 modifiers; keep one, or the model may sing the tag."}},
      {"[Rap Verse]\nla",
       {"[Rap Verse] isn't a section tag ACE-Step knows; use Verse, Chorus, Pre-Chorus, Bridge, Intro, "
        "Outro\u2026"}},
      {"[Verse]\nla\n[Chorus]\nla", {"Put a blank line before [Chorus]."}},
      {"la la (x2)",
       {"Line 1 has a direction or markup (x2, repeat, *, numbering); write repeats out and keep only sung words."}},
      {"\nrepeat the line",
       {"Line 2 has a direction or markup (x2, repeat, *, numbering); write repeats out and keep only sung words."}},
      {"the exit5 sign", {}},
      {"1. first line",
       {"Line 1 has a direction or markup (x2, repeat, *, numbering); write repeats out and keep only sung words."}},
      {"my heart \u2764 is yours", {"Line 1 has an emoji; ACE-Step would try to sing it."}},
      {"we are #1 tonight", {}},
      {"# we are one", {"Line 1 starts with # or holds a model token; it would break ACE-Step's prompt."}},
      {"hold on <|endoftext|>", {"Line 1 starts with # or holds a model token; it would break ACE-Step's prompt."}},
      {"sing [Chorus] now", {"Line 1 mixes a tag with sung words; put the tag on its own line."}},
      {"sing [Chorus] now *",
       {"Line 1 mixes a tag with sung words; put the tag on its own line.",
        "Line 1 has a direction or markup (x2, repeat, *, numbering); write repeats out and keep only sung words."}},
      {"my heart \u2764 (x2)",
       {"Line 1 has a direction or markup (x2, repeat, *, numbering); write repeats out and keep only sung words.",
        "Line 1 has an emoji; ACE-Step would try to sing it."}},
      {"a (b)\nc (d)\ne (f)\ng", {"3 lines have (backing vocals); keep them to one in two lines or fewer."}},
      {"a (b)\nc (d)\ne\ng", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(formatMessages(c.lyrics), c.messages) << c.lyrics;

  // A sung line's finding names its sheet id; a tag's names none.
  const std::string lyrics = "[Verse]\nfine\nbad *line*";
  const LyricSheet sheet = LyricSheet::parse(lyrics);
  CheckReport r;
  LyricChecks::checkFormat(lyrics, sheet, r);
  ASSERT_EQ(r.issues.size(), 1u);
  // The bad line is the third line of text, but ids skip the tag and start at 0, so its id is 1.
  EXPECT_EQ(r.issues[0].line, 1);
}

// Runs the form check alone, so the comparisons below can list every issue. An empty title leaves
// out the findings about the title.
std::vector<CheckIssue> songForm(std::string_view lyrics, std::string title, int seconds) {
  LyricChecks::Input in;
  in.lyrics = lyrics;
  in.title = std::move(title);
  in.seconds = seconds;
  CheckReport r;
  LyricChecks::checkSongForm(in, LyricSheet::parse(lyrics), r);
  return r.issues;
}

TEST(LyricChecks, SongForm) {
  using S = CheckIssue::Severity;
  EXPECT_TRUE(songForm("", "Title", 120).empty());
  EXPECT_EQ(songForm("[Verse]\nla", "", 120),
            (std::vector<CheckIssue>{
                {"chorus", S::fail, "There's no [Chorus]; the hook needs a section that comes back.", std::nullopt}}));
  // At 120 seconds one chorus isn't enough. The 40-second song below also has one and gets no such
  // finding; it is held to its opening line instead.
  EXPECT_EQ(songForm("[Chorus]\nla", "", 120),
            (std::vector<CheckIssue>{
                {"chorus", S::fail, "The chorus appears once; bring it back at least once more (written out in full).",
                 std::nullopt}}));
  // A 40-second song with one chorus: the title must open it.
  EXPECT_EQ(songForm("[Verse]\nhello\n\n[Chorus]\nla la", "Neon", 40),
            (std::vector<CheckIssue>{
                {"title", S::fail,
                 "The title \u201cNeon\u201d isn't in the chorus; put it in the chorus's first or last line.", 1},
                {"title", S::fail, "A short song opens on its hook: put the title in the first sung line.", 0}}));
  // The title stands in the middle of three lines, so neither the first nor the last has it. Title
  // and lyrics are compared without case or accents, which is why "CAFÉ noir" and "Cafe Noir" both
  // count as the title.
  const std::string twice = "[Chorus]\none\nCAFÉ noir\nthree\n\n[Chorus]\none\nCafe Noir\nthree";
  EXPECT_EQ(songForm(twice, "café noir", 120),
            (std::vector<CheckIssue>{
                {"title", S::fail, "The title is in the chorus but not in its first or last line.", 0}}));
  EXPECT_EQ(
      songForm("[Chorus]\nCafe noir\nb\nc\nd\n\n[Chorus]\na", "Café Noir", 120),
      (std::vector<CheckIssue>{{"title", S::warn, "The title is sung once per chorus; twice makes the hook.", 3}}));
  // With three lines instead of four the chorus is short enough for a single mention of the title.
  // The second chorus lacks the title in both cases, and that brings no finding.
  EXPECT_TRUE(songForm("[Chorus]\nCafe noir\nb\nc\n\n[Chorus]\na", "Café Noir", 120).empty());

  // The share is different lines over all lines: 8 of 8 is 100% here, and 2 of 8 is 25% in the
  // next case. Too much variety and too little are both warnings.
  EXPECT_EQ(songForm("[Chorus]\na\nb\nc\nd\n\n[Chorus]\ne\nf\ng\nh", "", 120),
            (std::vector<CheckIssue>{{"repetition", S::warn,
                                      "100% of lines are different; repeat the chorus word for word so there's a hook.",
                                      std::nullopt}}));
  EXPECT_EQ(songForm("[Chorus]\na\nb\na\nb\n\n[Chorus]\na\nb\na\nb", "", 120),
            (std::vector<CheckIssue>{
                {"repetition", S::warn, "Only 25% of lines are different; it will feel monotonous.", std::nullopt}}));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Gives the same answer for any text, so the script check can be tried at an exact language and
// probability without the system recogniser having a say.
class FixedGuesser final : public LanguageGuesser {
 public:
  explicit FixedGuesser(std::optional<Guess> g) : guess_(std::move(g)) {}
  std::optional<Guess> guess(std::string_view) const override { return guess_; }

 private:
  std::optional<Guess> guess_;
};

std::vector<CheckIssue> cliches(std::string_view lyrics, std::string brief, std::string_view language = "en",
                                std::vector<std::string> own = {}) {
  LyricChecks::Input in;
  in.lyrics = lyrics;
  in.brief = std::move(brief);
  in.language = SongLanguage::find(language);
  // The tradition is created just when there are phrases to put in it; otherwise the check sees no
  // tradition and works from the stock list.
  if (!own.empty()) {
    in.tradition.emplace();
    in.tradition->cliches = std::move(own);
  }
  CheckReport r;
  LyricChecks::checkCliches(in, LyricSheet::parse(lyrics), r);
  return r.issues;
}

TEST(LyricChecks, StockImagery) {
  using S = CheckIssue::Severity;
  // Pins the size of the built-in list, so a phrase added or lost by accident shows up here; a
  // wanted change must update the number.
  EXPECT_EQ(LyricChecks::stockImagery().size(), 89u);
  const auto msg = [](std::string_view p) {
    return "\u201c" + std::string(p) + "\u201d is stock lyric imagery; say something only this song would say.";
  };
  // Case and the closing mark don't matter, and the longer phrase wins: "neon" is on the list too
  // but isn't reported a second time.
  EXPECT_EQ(cliches("under the NEON LIGHTS!", ""),
            (std::vector<CheckIssue>{{"cliche", S::warn, msg("neon lights"), 0}}));
  // The comma breaks the phrase in two, so what remains is the single word "neon".
  EXPECT_EQ(cliches("neon, lights", ""), (std::vector<CheckIssue>{{"cliche", S::warn, msg("neon"), 0}}));
  // A phrase the brief itself asks for is not held against the lyrics.
  EXPECT_TRUE(cliches("under the neon lights", "a song about neon lights in tokyo").empty());
  EXPECT_EQ(cliches("under the neon lights", "a song about neon lights."),
            (std::vector<CheckIssue>{{"cliche", S::warn, msg("neon lights"), 0}}));
  // One phrase is a warning, but with three in the song each of them becomes a failure. "we rise"
  // and "rise up" overlap in the second line and both count, as neither contains the other.
  EXPECT_EQ(cliches("neon lights\nwe rise up", ""), (std::vector<CheckIssue>{{"cliche", S::fail, msg("neon lights"), 0},
                                                                             {"cliche", S::fail, msg("we rise"), 1},
                                                                             {"cliche", S::fail, msg("rise up"), 1}}));
  // The stock phrases are English and aren't looked for in a German song.
  EXPECT_TRUE(cliches("neon lights", "", "de").empty());
  // A tradition's own phrase is also found at the start of a longer word.
  EXPECT_EQ(cliches("मेरा दिलरुबा", "", "hi", {"दिल"}), (std::vector<CheckIssue>{{"cliche", S::warn, msg("दिल"), 0}}));
}

std::vector<CheckIssue> rhymeIssues(std::string_view lyrics, std::string_view language, bool second = false) {
  const SongLanguage lang = SongLanguage::find(language);
  const LyricSheet sheet = LyricSheet::parse(lyrics);
  std::vector<ScannedLine> scans;
  // There must be one scan for each sheet line, in the same order, as the check pairs them by
  // position.
  for (const auto& l : sheet.lines) scans.push_back(Scansion::scan(l.text, lang.code, lang.script));
  CheckReport r;
  LyricChecks::checkRhyme(sheet, scans, lang, second, r);
  return r.issues;
}

TEST(LyricChecks, RhymingSections) {
  const std::string flat = "[Chorus]\nI walk alone\nthe road is wide\nmy feet are sore\nthe sun is up";
  // The endings alone, wide, sore and up don't rhyme. The finding names id 3, the section's fourth
  // line, which is one of the two it asks to rhyme.
  const auto issues = rhymeIssues(flat + "\n\n" + flat, "en");
  ASSERT_EQ(issues.size(), 1u);  // the repeated chorus is judged once
  EXPECT_EQ(issues[0],
            (CheckIssue{"rhyme", CheckIssue::Severity::fail,
                        "[Chorus] has no rhyming line endings; rhyme lines 2 and 4 at least, the way English "
                        "songs do.",
                        3}));
  EXPECT_TRUE(rhymeIssues("[Verse]\nI walk at night\nthe road is long\nI hold on tight\nthe sun is up", "en").empty());
  // Three lines are too few to be judged, so these unrhymed ones bring nothing.
  EXPECT_TRUE(rhymeIssues("[Verse]\nI walk alone\nthe road is long\nmy feet are sore", "en").empty());
  EXPECT_TRUE(rhymeIssues("[Verse]\n我愛你\n佢愛我\n你好\n天光", "yue").empty());
  // Telugu works by prasa: lines 2 and 3 share their second syllable's letter.
  EXPECT_TRUE(rhymeIssues("[Pallavi]\nకమల\nవనజ\nచనక\nపగడ", "te").empty());
  // One letter of the second line is changed, so no two neighbouring lines share their second
  // letter any more. For Telugu this is a warning, where the English chorus above failed.
  const auto noPrasa = rhymeIssues("[Pallavi]\nకమల\nవతజ\nచనక\nపగడ", "te");
  ASSERT_EQ(noPrasa.size(), 1u);
  EXPECT_EQ(noPrasa[0], (CheckIssue{"rhyme", CheckIssue::Severity::warn,
                                    "[Pallavi] has no rhyming line endings; rhyme lines 2 and 4 at least (or match the "
                                    "second letter of consecutive lines, prasa), the way Telugu songs do.",
                                    3}));
  // Hindi works by prasa only when its tradition says so.
  const std::string hindi = "[Verse]\nकमल\nवनज\nचनक\nपगड";
  EXPECT_EQ(rhymeIssues(hindi, "hi").size(), 1u);
  EXPECT_TRUE(rhymeIssues(hindi, "hi", true).empty());
}

TEST(LyricChecks, ScriptAndLanguage) {
  const auto scriptIssues = [](std::string_view lyrics, std::string_view language,
                               std::optional<LanguageGuesser::Guess> guess) {
    CheckReport r;
    // The language guess comes from the test and not from the text, so single letters will do as
    // lyrics in the rows below.
    LyricChecks::checkScript(LyricSheet::parse(lyrics), SongLanguage::find(language), FixedGuesser(guess), r);
    std::vector<std::string> out;
    for (const auto& i : r.issues) out.push_back(i.message);
    return out;
  };
  EXPECT_EQ(scriptIssues("mera dil\ntumhara hai", "hi", std::nullopt),
            std::vector<std::string>{
                "Only 0% of the letters are in Devanagari script; write Hindi in its own script, never romanised."});
  EXPECT_TRUE(scriptIssues("मेरा दिल", "hi", std::nullopt).empty());
  const std::string four = "a\nb\nc\nd";
  EXPECT_EQ(scriptIssues(four, "en", LanguageGuesser::Guess{"es", 0.9}),
            std::vector<std::string>{"The lyrics read as Spanish, not English."});
  // Three lines are too short a text for the guess to count, even at 0.9.
  EXPECT_TRUE(scriptIssues("a\nb\nc", "en", LanguageGuesser::Guess{"es", 0.9}).empty());
  // A probability of exactly 0.8 isn't enough; it has to be higher.
  EXPECT_TRUE(scriptIssues(four, "en", LanguageGuesser::Guess{"es", 0.8}).empty());
  EXPECT_TRUE(scriptIssues(four, "en", LanguageGuesser::Guess{"nl", 1}).empty());
  // Digits alone have no letters, so there is no share of the script to work out and nothing to
  // report.
  EXPECT_TRUE(scriptIssues("12 34", "en", std::nullopt).empty());
}

TEST(LanguageGuesser, SystemRecogniserKnowsTheSongLanguages) {
  // This test asks the real recogniser, so it covers what the fixed answers above leave open:
  // whether its probabilities are high enough for the script check to act on.
  const auto& g = LanguageGuesser::system();
  const auto spanish = g.guess(
      "Cuando la noche cae sobre la ciudad\nyo camino solo buscando tu verdad\nlas calles están vacías y frías\ny "
      "tu recuerdo me acompaña todos los días");
  ASSERT_TRUE(spanish.has_value());
  EXPECT_EQ(spanish->code, "es");
  EXPECT_GT(spanish->probability, 0);
  EXPECT_LE(spanish->probability, 1);
  EXPECT_FALSE(g.guess("").has_value());

  // Four short lines: Catalan trails Spanish closely enough to be a candidate but
  // not to make it doubtful, so an English-labelled song in Spanish is caught.
  const std::string four =
      "Camino solo por la ciudad\nbuscando siempre tu verdad\nla luna llora sobre el mar\ny yo "
      "no dejo de esperar";
  const auto short4 = g.guess(four);
  ASSERT_TRUE(short4.has_value());
  EXPECT_EQ(short4->code, "es");
  // The script check acts above 0.8, so a lower value here would let the mislabelled song below
  // pass unnoticed.
  EXPECT_GT(short4->probability, 0.8);
  // No language is set, and the default is English, which is what makes Spanish lyrics a mismatch.
  LyricChecks::Input in;
  in.lyrics = four;
  EXPECT_EQ(issuesOf(LyricChecks::run(in), "script"),
            (std::vector<CheckIssue>{
                {"script", CheckIssue::Severity::fail, "The lyrics read as Spanish, not English.", std::nullopt}}));
  // Lyrics in the languages they are labelled with give no finding.
  const struct {
    const char* code;
    const char* lyrics;
  } labelled[] = {
      {"en", "I walk alone tonight\nthe city lights are bright\nI think of you my love\nand wait for the sun above"},
      {"pt",
       "Eu ando sozinho pela cidade\nprocurando sempre a verdade\na lua chora sobre o mar\ne eu n\u00e3o paro "
       "de esperar"},
      {"it",
       "Cammino solo per la citt\u00e0\ncercando sempre la verit\u00e0\nla luna piange sopra il mare\ne io "
       "non smetto di aspettare"},
      {"de",
       "Ich gehe allein durch die Nacht\ndie Stra\u00dfen sind leer und still\nich denke an dich mein "
       "Schatz\nund warte auf den Morgen"},
      {"en", "baby dame tu amor tonight\nmove your body slow mami\nla noche es joven baby\ncome on and dance with me"},
  };
  // The last row mixes Spanish and English under an English label; such a mix must not be taken
  // for a wrong label.
  for (const auto& c : labelled) {
    SCOPED_TRACE(c.lyrics);
    LyricChecks::Input song;
    song.lyrics = c.lyrics;
    song.language = SongLanguage::find(c.code);
    EXPECT_TRUE(issuesOf(LyricChecks::run(song), "script").empty());
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(LyricChecks, DurationAtTheSongsTempo) {
  std::string lyrics = "[Intro]\n";
  // Five verses of four lines make 20 sung lines, and the intro and outro add time without words.
  for (int s = 0; s < 5; ++s) {
    lyrics += "\n[Verse]\n";
    for (int l = 0; l < 4; ++l) lyrics += "la la la\n";
  }
  lyrics += "\n[Outro]\n";
  const auto duration = [&lyrics](double bpm, int seconds, std::optional<Pace> pace, std::string style = "") {
    LyricChecks::Input in;
    in.lyrics = lyrics;
    in.bpm = bpm;
    in.seconds = seconds;
    in.style = style;
    if (pace) {
      in.tradition.emplace();
      in.tradition->pace = pace;
    }
    CheckReport r;
    LyricChecks::checkDuration(in, LyricSheet::parse(lyrics), Meter::fourFour(), style.find("hip") != std::string::npos,
                               r);
    return r;
  };
  const CheckReport slow = duration(90, 120, std::nullopt);
  // Two bars are 8 beats, and a beat at 90 BPM lasts 60 / 90 s. So 20 lines take 20 × 8 × 60 / 90
  // = 106.67 s, and the intro and outro bring 12 s more.
  EXPECT_NEAR(slow.neededSeconds, 118.67, 0.01);
  ASSERT_EQ(slow.issues.size(), 1u);
  // The 118.67 s are below 120 and still fail, so a song isn't filled to its last second. The
  // message shows the seconds rounded down.
  EXPECT_EQ(slow.issues[0],
            (CheckIssue{"duration", CheckIssue::Severity::fail,
                        "These lines need about 118 s at 90 BPM, more than a 120 s song holds: cut about "
                        "1 lines (drop the bridge, then verse 2) or make it about 130 s.",
                        std::nullopt}));
  Pace oneBar;
  oneBar.barsPerLine = {1, 1};
  const CheckReport short_ = duration(90, 120, oneBar);
  // One bar halves the sung time to 53.33 s, and with the same 12 s for intro and outro that makes
  // 65.33.
  EXPECT_NEAR(short_.neededSeconds, 65.33, 0.01);
  EXPECT_TRUE(short_.issues.empty());
  EXPECT_NEAR(duration(90, 120, std::nullopt, "hip-hop").neededSeconds, 65.33, 0.01);  // verses take one bar
  // A pace without a valid bars range: two bars a line.
  Pace none;
  none.barsPerLine = {0.2, 0.3};
  EXPECT_NEAR(duration(90, 600, none).neededSeconds, 118.67, 0.01);
  // A tempo below 30, or no number at all, counts as 30; the message never shows NaN.
  for (double bpm : {0.0, std::nan(""), double(INFINITY)}) {
    const CheckReport r = duration(bpm, 60, std::nullopt);
    // At 30 BPM a beat lasts 2 s, so 20 lines of 8 beats take 320 s, plus the 12 s of intro and
    // outro.
    EXPECT_NEAR(r.neededSeconds, 12 + 20 * 8 * 2.0, 0.01);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].message.find("nan"), std::string::npos);
    EXPECT_EQ(r.issues[0].message.find("inf"), std::string::npos);
  }
  // The message names the tempo that was asked for, though the seconds were worked out at 30.
  EXPECT_NE(duration(0, 60, std::nullopt).issues[0].message.find("at 0 BPM"), std::string::npos);

  CheckReport tagsOnly;
  LyricChecks::checkDuration({}, LyricSheet::parse("[Intro]\n\n[Instrumental]"), Meter::fourFour(), false, tagsOnly);
  // An intro and an instrumental take 14 s by themselves. With no sung lines there is nothing to
  // cut, so there is no finding.
  EXPECT_DOUBLE_EQ(tagsOnly.neededSeconds, 14);
  EXPECT_TRUE(tagsOnly.issues.empty());
}

TEST(LyricChecks, CaptionFindings) {
  const auto messages = [](std::string_view caption, std::string_view lyrics = "") {
    CheckReport r;
    LyricChecks::checkCaption(caption, LyricSheet::parse(lyrics), r);
    std::vector<std::string> out;
    for (const auto& i : r.issues) out.push_back(i.message);
    return out;
  };
  const std::string tempo = "The caption names a tempo; BPM goes in the metadata, not the caption.";
  const std::string key = "The caption names a key; it goes in the metadata.";
  const std::string negation =
      "The caption has a negation (\u201cno \u2026\u201d, \u201cwithout\u201d); say only what you want.";
  const std::string artist = "The caption refers to an artist; describe the era and sound instead.";
  // A blank caption is left alone rather than reported.
  EXPECT_EQ(messages("  \n"), std::vector<std::string>{});
  EXPECT_EQ(messages("pop, 120bpm"), std::vector<std::string>{tempo});
  EXPECT_EQ(messages("pop, 120 BPM"), std::vector<std::string>{tempo});
  EXPECT_EQ(messages("A minor mood"), std::vector<std::string>{key});
  EXPECT_EQ(messages("pop, no drums"), std::vector<std::string>{negation});
  EXPECT_EQ(messages("non-stop energy"), std::vector<std::string>{negation});
  EXPECT_EQ(messages("pop feat. a star"), std::vector<std::string>{artist});
  EXPECT_EQ(messages(std::string(401, 'a')),
            std::vector<std::string>{"The caption is 401 characters; keep it under 400."});
  std::string tags;
  for (int i = 0; i < 26; ++i) tags += "t" + std::to_string(i) + ", ";
  // The empty pieces after the last commas aren't counted, so this is 26 tags and not more.
  EXPECT_EQ(messages(tags + ",,"), std::vector<std::string>{"The caption has 26 tags; 10\u201325 work best."});
  // Cutting the text before "t25" leaves t0 to t24, which are 25 tags and the most that pass.
  EXPECT_EQ(messages(tags.substr(0, tags.rfind("t25"))), std::vector<std::string>{});
  // The tags are reduced to the stems "whisper" and "harmon", so any form of the word in the
  // caption would settle the finding.
  EXPECT_EQ(messages("pop, bright", "[Bridge - whispered]\nla\n\n[Verse - harmonies]\nla"),
            (std::vector<std::string>{"A section tag asks for whisper but the caption doesn't; add it so they agree.",
                                      "A section tag asks for harmon but the caption doesn't; add it so they agree."}));
}

// The song writer and the lyric views check from different threads: songs checked
// at once on several threads, each in its own language, give the reports one
// thread gives, with the caption's findings made by the shared patterns.
TEST(LyricChecks, ThreadsCheckAtOnceAsOneDoes) {
  const std::vector<std::pair<std::string, std::string>> songs{
      {"en", "[Verse]\nunder neon lights we run\ncity lights until the sun\n"},
      {"zh", "[Verse]\n\u591c\u91cc\u6211\u4e00\u4e2a\u4eba\u8d70\n\u57ce\u5e02\u7684\u706f\u5149\u6e29\u67d4\n"},
      {"fr", "[Verse]\nje marche seul dans la nuit\nles rues sont vides et sans bruit\n"},
      {"ru",
       "[Verse]\n\u044f \u0438\u0434\u0443 \u043f\u043e \u043d\u043e\u0447\u043d\u043e\u0439 "
       "\u041c\u043e\u0441\u043a\u0432\u0435\n"},
  };
  auto inputOf = [](const std::pair<std::string, std::string>& song) {
    LyricChecks::Input in;
    in.language = SongLanguage::find(song.first);
    in.lyrics = song.second;
    // The caption breaks four rules at once, on tempo, key, negation and artist, so each run uses
    // the patterns that the threads share.
    in.caption = "pop, 120 bpm, C major, no drums, in the style of someone";
    return in;
  };
  std::vector<Json> alone;
  // These reports are made before any thread starts and serve as the expected result.
  for (const auto& song : songs) alone.push_back(LyricChecks::run(inputOf(song)).toJson());
  // Makes sure the caption findings are really there; equal but empty reports would prove nothing.
  ASSERT_GE(issuesOf(CheckReport::fromJson(alone[0]), "caption").size(), 4u);
  // All eight lists exist before the threads start, and each thread adds to its own, so no lock is
  // needed and the outer vector never moves under them.
  std::vector<std::vector<Json>> together(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] {
      // The thread number is copied into the lambda because the loop goes on changing t; what is
      // taken by reference outlives the threads, which are joined below.
      for (int round = 0; round < 5; ++round)
        for (const auto& song : songs) together[t].push_back(LyricChecks::run(inputOf(song)).toJson());
    });
  // The reports may be read only after every thread has finished.
  for (auto& t : threads) t.join();
  // Each thread stored 5 rounds of 4 songs in order, so report 6 belongs to song 6 % 4 = 2.
  for (const auto& reports : together)
    for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i], alone[i % songs.size()]);
}

}  // namespace
}  // namespace brevanto
