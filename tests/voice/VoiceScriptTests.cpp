// A voiceover script's lines, pauses, stress and directions, their reading time and
// timing, and what follows from the timing: caption words, SRT and SSML.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Error.h"
#include "voice/VoiceScript.h"

namespace brevanto {
namespace {

namespace VS = VoiceScript;

// Takes the pause second, although it is the last field of Line, so that cases without a direction
// or stress can leave both out.
VS::Line line(std::string spoken, double pause, std::optional<std::string> direction = std::nullopt,
              std::vector<std::string> emphasis = {}) {
  return {std::move(spoken), std::move(direction), std::move(emphasis), pause};
}

// Joins n copies with single spaces and none at the end, so a full stop added by the caller
// touches the last word.
std::string words(int n, const std::string& word = "w") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + word;
  return s;
}

TEST(VoiceScript, TheWorkedExampleSplitsTimesAndCaptions) {
  // The first pause is 380 for the full stop, 500 for the beat and 400 for the blank line, 1280 in
  // all. The second is 380 plus 600 for the double slash.
  const auto lines = VS::lines("(warm) Welcome back to the studio. [beat]\n\nThis part is slow. //");
  ASSERT_EQ(lines, (std::vector<VS::Line>{line("Welcome back to the studio.", 1280, "warm"),
                                          line("This part is slow.", 980)}));
  // Nine words at 150 a minute take 3.6 s. The first line's pause adds 1.28 s, and the lead-in and
  // tail 0.8 s. The last line's pause is left out, as it is in the timing below.
  EXPECT_NEAR(VS::estimatedSeconds(lines, VS::Pace::natural), 5.68, 1e-9);
  // The measured lengths drive the timing: 300 + 2000 = 2300, the 1280 pause puts the second line
  // at 3580, and 1500 more ends it at 5080. The 500 ms tail makes the total 5580.
  const std::vector<double> lengths = {2000, 1500};
  const auto timing = VS::timing(lines, lengths, VS::kLeadInMs, VS::kTailMs);
  EXPECT_EQ(timing.lines, (std::vector<VS::Placement>{{0, "Welcome back to the studio.", 300, 2300},
                                                      {1, "This part is slow.", 3580, 5080}}));
  EXPECT_DOUBLE_EQ(timing.totalMs, 5580);
  EXPECT_EQ(VS::srt(timing.lines),
            "1\n00:00:00,300 --> 00:00:02,300\nWelcome back to the studio.\n\n"
            "2\n00:00:03,580 --> 00:00:05,080\nThis part is slow.\n");
  const auto captions = timing.lines[0].words();
  ASSERT_EQ(captions.size(), 5u);
  // A word's share of the line is its characters plus one. The five words weigh 8, 5, 3, 4 and 8,
  // 28 together, so "Welcome" takes 8/28 of 2000 ms, 571.43, and ends at 871.43. The last word
  // ends exactly with its line.
  const double ends[] = {871.43, 1228.57, 1442.86, 1728.57, 2300};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(captions[i].endMs, ends[i], 0.01) << i;
  EXPECT_DOUBLE_EQ(captions[0].startMs, 300);
  EXPECT_EQ(VS::words(timing.lines).size(), 9u);
  // The record's JSON form reads back equal.
  EXPECT_EQ(VS::Timing::fromJson(timing.toJson()), timing);
  EXPECT_EQ(VS::Line::fromJson(lines[0].toJson()), lines[0]);
  EXPECT_FALSE(lines[1].toJson().contains("direction"));
  // A record that holds nothing but lines, and a placement whose index is text, are refused rather
  // than filled in with defaults.
  EXPECT_THROW(VS::Timing::fromJson(Json{{"lines", Json::array()}}), Error);
  EXPECT_THROW(VS::Placement::fromJson(Json{{"index", "0"}, {"text", ""}, {"startMs", 0}, {"endMs", 0}}), Error);
}

TEST(VoiceScript, LinesFollowTheMarkUp) {
  struct Case {
    std::string name, script;
    std::vector<VS::Line> lines;
  };
  // One word more than a line may hold uncut. The sentences have 12, 13 and 1 words, so the last
  // piece shows where trailing marks go.
  const std::string long26 = words(12) + ". " + words(13) + "! w";  // 26 words, three sentences
  // A pause is the natural one for the line's last character plus what the marks add: 400 for a
  // blank line, 600 for //, 250 for / and 500 for a beat. "Two /" followed by a lone slash is 300
  // + 250 + 250 = 800. A newline at the end of the script leaves an empty last line that counts as
  // a blank, so "Two." there gets 780. Pieces of a cut line get their own natural pauses and
  // repeat the direction, but only the last gets the marks.
  const std::vector<Case> cases = {
      {"windows line ends", "One.\r\n\r\nTwo.", {line("One.", 780), line("Two.", 380)}},
      {"a blank of spaces, blanks before the first line",
       "\n \nOne.\n  \t \nTwo.\n",
       {line("One.", 780), line("Two.", 780)}},
      {"a heading adds nothing", "One.\n# Part two\nTwo.", {line("One.", 380), line("Two.", 380)}},
      {"pause marks on their own line",
       "A.\n[pause 2s]\n[PAUSE 250ms]\n[pause 1.5]\n[pause]\n[pause soon]",
       {line("A.", 380 + 2000 + 250 + 1500 + 500 + 500)}},
      {"pause marks are capped and floored", "A.\n[pause 10s]\n[pause -3]", {line("A.", 380 + 5000)}},
      {"a beat word with a space is no mark", "A [beat ] b.", {line("A b.", 380)}},
      {"a mark mid-line leaves one space", "Hold on [Beat] now.", {line("Hold on now.", 880)}},
      {"slash pauses", "One //\nTwo /\n/\nThree/", {line("One", 900), line("Two", 800), line("Three/", 300)}},
      {"slashes before a mark are no pause", "End // [beat]", {line("End //", 800)}},
      {"a direction alone is dropped", "A.\n(whispering)\nB.", {line("A.", 380), line("B.", 380)}},
      {"empty parentheses direct nothing", "() Hi.", {line("Hi.", 380)}},
      {"an unclosed parenthesis stays", "(oops Hi.", {line("(oops Hi.", 380)}},
      {"25 words stay one line", words(12) + ". " + words(13), {line(words(12) + ". " + words(13), 300)}},
      {"26 words are cut at sentence ends; the last gets the marks",
       "(calm) " + long26 + " [beat]",
       {line(words(12) + ".", 380, "calm"), line(words(13) + "!", 420, "calm"), line("w", 800, "calm")}},
      {"an ellipsis in a long line",
       words(25) + "... end",
       {line(words(25) + ".", 380), line(".", 380), line(".", 380), line("end", 300)}},
      {"stressed words keep their spaces and duplicates",
       "I *really* mean *it all*, *really*.",
       {line("I really mean it all, really.", 380, std::nullopt, {"really", "it all", "really"})}},
      {"an unclosed star stresses nothing", "Say *this now.", {line("Say this now.", 380)}},
      {"stars alone make no line", "A.\n***", {line("A.", 380)}},
      {"bracketed notes go, nested and unclosed", "Keep [note [inner]] this ] one [cut", {line("Keep this one", 300)}},
      {"an empty script", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VS::lines(c.script), c.lines);
  }
}

TEST(VoiceScript, NaturalPausesAndPauseArguments) {
  // The last character decides, with the full-width and Devanagari marks treated like their Latin
  // counterparts. Three dots have to be recognised before the single full stop, or "Wait..." would
  // get 380 instead of 550. Text with nothing to go by gets the 300 of a plain word.
  for (const auto& [text, ms] : std::vector<std::pair<std::string, double>>{{"Wait\u2026", 550},
                                                                            {"Wait...", 550},
                                                                            {"  ", 300},
                                                                            {"Why?", 450},
                                                                            {"\u0915\u094D\uFF1F", 450},
                                                                            {"Go!", 420},
                                                                            {"\u5B8C\uFF01", 420},
                                                                            {"Done.", 380},
                                                                            {"\u5B8C\u3002", 380},
                                                                            {"\u0939\u0948\u0964", 380},
                                                                            {"\u0939\u0948\u0965", 380},
                                                                            {"and,", 200},
                                                                            {"\u548C\uFF0C", 200},
                                                                            {"so;", 200},
                                                                            {"thus:", 200},
                                                                            {"then\u2014", 200},
                                                                            {"then-", 200},
                                                                            {"word", 300}}) {
    EXPECT_EQ(VS::naturalPauseMs(text), ms) << text;
  }
  // A bare number means seconds. What can't be read as a number gives 500, and a number is held
  // between 0 and 5000. "nan" and "inf" do read as numbers, yet they give 0 and not the default or
  // the cap.
  for (const auto& [argument, ms] : std::vector<std::pair<std::string, double>>{{"2s", 2000},
                                                                                {"250ms", 250},
                                                                                {"1.5", 1500},
                                                                                {" 2 s ", 2000},
                                                                                {"", 500},
                                                                                {"soon", 500},
                                                                                {"1,5", 500},
                                                                                {"10s", 5000},
                                                                                {"-1", 0},
                                                                                {"nan", 0},
                                                                                {"infms", 0}}) {
    EXPECT_EQ(VS::pauseMs(argument), ms) << argument;
  }
}

TEST(VoiceScript, TimingSrtSsmlAndInstructions) {
  // The last pause is huge so that it would show in the total if it were counted. There are three
  // lines but only two lengths, one of them negative.
  const std::vector<VS::Line> three = {line("a", 100), line("b c", 200), line("d", 99999)};
  const std::vector<double> lengths = {1000, -5};
  const auto t = VS::timing(three, lengths, 0, 500);
  EXPECT_EQ(t.lines[1].startMs, 1100);
  EXPECT_EQ(t.lines[1].endMs, 1100);  // a negative length counts as 0
  EXPECT_EQ(t.lines[2].startMs, 1300);
  EXPECT_EQ(t.lines[2].endMs, 1300);  // no length given
  EXPECT_EQ(t.totalMs, 1800);         // the last line's pause is not part of it
  // Without lines the lead-in and the tail still count, 300 + 500.
  EXPECT_EQ(VS::timing({}, {}, 300, 500).totalMs, 800);
  const std::vector<double> nan = {std::nan("")};
  // Lengths, lead-ins and tails that aren't finite count as 0, so they can't spread into the
  // total.
  EXPECT_EQ(VS::timing(std::span(three).first(1), nan, std::nan(""), INFINITY).totalMs, 0);
  EXPECT_TRUE((VS::Placement{0, "  ", 0, 10}.words().empty()));

  // 3723004.5 ms is 1 h, 2 min, 3 s and 4.5 ms, and the half rounds up to 005. Hours grow past two
  // digits instead of wrapping, as the 100-hour case shows.
  EXPECT_EQ(VS::srtTime(3723004.5), "01:02:03,005");
  EXPECT_EQ(VS::srtTime(0), "00:00:00,000");
  EXPECT_EQ(VS::srtTime(360000000), "100:00:00,000");
  EXPECT_EQ(VS::srt({}), "");

  // The phrases are given unescaped, yet they have to be found and come out escaped inside their
  // tags. Two equal entries mark two places, and the empty one marks nothing.
  const std::vector<std::string> stressed = {"<b>", "", "<b>"};
  EXPECT_EQ(VS::ssml("Tom & \"Jerry\" say <b> and <b>'s", stressed),
            "<speak>Tom &amp; &quot;Jerry&quot; say <emphasis level=\"strong\">&lt;b&gt;</emphasis> and "
            "<emphasis level=\"strong\">&lt;b&gt;</emphasis>'s</speak>");

  // The parts go in the order style, pace, direction, joined by commas. Blank parts are dropped,
  // the others trimmed, and the natural pace adds no words, so the result can be empty.
  EXPECT_EQ(VS::instruction("calm documentary", VS::Pace::faster, std::string("smiling")),
            "calm documentary, a little faster, brisk, smiling");
  EXPECT_EQ(VS::instruction(" \n", VS::Pace::natural, std::nullopt), "");
  EXPECT_EQ(VS::instruction("", VS::Pace::slower, std::string(" sad\n")), "a little slower than usual, sad");

  EXPECT_EQ(VS::paceFromRaw("Natural"), VS::Pace::natural);
  // The stored names are case-sensitive; another spelling gives none, not a default pace.
  EXPECT_EQ(VS::paceFromRaw("natural"), std::nullopt);
  EXPECT_EQ(VS::wordsPerMinute(VS::Pace::slower), 135);
  // Only the word part changes with the pace.
  const std::vector<VS::Line> one = {line(words(168), 1000)};
  // 168 words at the faster pace take exactly a minute. The 0.8 s is the lead-in and tail; the
  // line's own 1000 ms pause is not counted, because the line is the last.
  EXPECT_NEAR(VS::estimatedSeconds(one, VS::Pace::faster), 0.8 + 60, 1e-9);
  // An empty script is estimated at 0, without the lead-in and tail that an empty timing keeps.
  EXPECT_EQ(VS::estimatedSeconds({}, VS::Pace::faster), 0);
  // An e with a combining accent counts as one character, like the ready-made é, so the first line
  // has three and the second two.
  EXPECT_EQ(VS::characterCount(std::vector<VS::Line>{line("e\u0301t\u00E9", 0), line("ab", 0)}), 5u);
}

}  // namespace
}  // namespace brevanto
