// The song writer: its values and their JSON, the repair of the model's answer,
// the prompts and schemas, and the rounds against a scripted model.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "foundation/Text.h"
#include "support/TaskTesting.h"
#include "voice/SongWriter.h"

namespace brevanto {
namespace {

using namespace SongWriter;

// Exercises the song writer at three depths: value types and their JSON, the single steps that
// turn an answer into a Song, build prompts, check lyrics and apply fixes, and the whole write()
// task. For the whole task, draftWith builds the model's first answer, run() feeds a ScriptedModel
// to write(), and the test reads both the returned Song and the recorded requests. The song and
// fix tests share the sheet in kSheet and rely on its wording and line numbers, so an edit to that
// fixture can break several of them. readFile gives an empty string when a file can't be opened,
// so a wrong path shows up only in later expectations.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers in order; records every request.
class ScriptedModel : public SongLyricsModel {
 public:
  struct Request {
    std::string system, prompt, name, schema;
  };
  explicit ScriptedModel(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}
  QCoro::Task<std::string> askJSON(std::string system, std::string prompt, std::string name,
                                   std::string schema) override {
    // Recorded before the check for a scripted answer, so a call beyond the script still counts in
    // requests.
    requests.push_back({std::move(system), std::move(prompt), std::move(name), std::move(schema)});
    // Thrown inside the coroutine, so it reaches whoever awaits the task. It keeps a loop that
    // asks too often from getting an answer.
    if (answers_.empty()) throw Error("no answer scripted");
    std::string next = answers_.front();
    answers_.pop_front();
    co_return next;
  }
  // Leaves no trace in requests: a call made through this method would not change the request
  // counts the tests compare.
  QCoro::Task<std::string> ask(std::string, std::string) override { co_return std::string(); }
  std::vector<Request> requests;

 private:
  std::deque<std::string> answers_;
};

// Filled before main runs, so the tests can use it freely, but another namespace-scope object in a
// different source file must not.
const std::string kSheet = readFile(BV_FIXTURES_DIR "/lyrics/english.txt");

// Gives a complete answer whose 100 BPM and 120 s reappear in the heading of the check report.
// Keys in extra are added or win over the ones here.
std::string draftWith(const std::string& lyrics, Json extra = Json::object()) {
  Json draft = {{"title", "Stay with me"},
                {"lyrics", lyrics},
                {"style", "Pop"},
                {"caption", "pop, warm, female vocal, piano, glossy mix"},
                {"metas", {{"bpm", 100}, {"key", "C major"}, {"seconds", 120}}}};
  // Works on top-level keys only: an extra "metas" would replace the whole object, dropping bpm,
  // key and seconds unless it repeats them.
  for (const auto& [k, v] : extra.items()) draft[k] = v;
  return draft.dump();
}

// Turns an error into a recorded failure and an empty Song, because gtest's fatal assertions can't
// be used in a function that returns a value. The caller's expectations then still run, against
// that empty Song.
Song run(const Brief& brief, ScriptedModel& model, int rounds = 2) {
  // The model lives on the test's stack, so the deleter does nothing. The test can read
  // model.requests afterwards, but the model has to outlive every use of this pointer.
  auto shared = std::shared_ptr<SongLyricsModel>(&model, [](SongLyricsModel*) {});
  auto result = testing::runTask(write(brief, {"Pop", "Rock"}, {"C major", "A minor"}, rounds, shared));
  if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
  return std::get_if<Song>(&result) ? std::get<Song>(result) : Song{};
}

// Sets only the subject. Without lyrics the brief is in write mode, and with no tempo or length of
// its own the draft's values stand.
Brief englishBrief() {
  Brief brief;
  brief.about = "waiting for someone on an empty street";
  return brief;
}

// ---- values ---------------------------------------------------------------------

TEST(SongWriterValues, BriefModeTable) {
  struct Case {
    std::optional<std::string> lyrics, line, revision;
    Mode mode;
  };
  // The rows fix the order of the decision. Blank lyrics mean write, even when a line is given;
  // otherwise a non-empty line means line; the rest is revise, with or without a revision note.
  // Lyrics are judged without their whitespace but the line is not: three spaces still choose line
  // mode, while an empty string does not.
  const std::vector<Case> cases{
      {std::nullopt, "a line", std::nullopt, Mode::write}, {" \n\t\n ", "a line", std::nullopt, Mode::write},
      {"la la", "   ", std::nullopt, Mode::line},          {"la la", "", "shorter", Mode::revise},
      {"la la", std::nullopt, std::nullopt, Mode::revise},
  };
  for (const Case& c : cases) {
    Brief brief;
    brief.lyrics = c.lyrics;
    brief.line = c.line;
    brief.revision = c.revision;
    EXPECT_EQ(brief.mode(), c.mode) << c.lyrics.value_or("(none)");
  }
}

TEST(SongWriterValues, SongRoundTripsWithAbsentFieldsAbsent) {
  Song song;
  song.title = "T";
  song.lyrics = "[Chorus]\nla";
  song.language = "English";
  song.hookOptions = std::vector<HookOption>{{"T", 8, "short"}};
  song.rubric = std::map<std::string, int>{{"A1", 2}};
  song.fit = Fit{80, {}, {}, 12.5, true};
  // Optional fields that were never set must be left out of the object, not written as null.
  const Json j = song.toJson();
  EXPECT_FALSE(j.contains("gloss"));
  EXPECT_FALSE(j.contains("needsAnswer"));
  EXPECT_EQ(Song::fromJson(j), song);
  // A copy, so that erasing "passed" leaves j whole for the checks after it. Both "passed" and
  // "title" are required: a missing one throws instead of falling back to false or an empty title.
  Json noPassed = j["fit"];
  noPassed.erase("passed");
  EXPECT_THROW(Fit::fromJson(noPassed), JsonError);
  Json noTitle = j;
  noTitle.erase("title");
  EXPECT_THROW(Song::fromJson(noTitle), JsonError);
}

TEST(SongWriterValues, AnswersDecodeLeniently) {
  // A draft may lack every field, since the repair step fills the gaps; a list of fixes without
  // its "fixes" key has nothing to work on and throws.
  EXPECT_NO_THROW(Draft::fromJson(Json::object()));
  EXPECT_THROW(Fixes::fromJson(Json::object()), JsonError);
  // Leniency covers absent fields, not wrong types: a word where a number belongs still throws.
  EXPECT_THROW(Draft::fromJson(Json{{"bpm", "fast"}}), JsonError);
  // Unknown keys are ignored, and a fix may come without its scan and english.
  const Fixes f = Fixes::fromJson(Json{{"fixes", {{{"id", 1}, {"line", "x"}}}}, {"unknown", 1}});
  EXPECT_EQ(f.fixes.size(), 1u);
}

TEST(SongWriterValues, ErrorSentences) {
  EXPECT_STREQ(WriterError::badAnswer("no lyrics").what(), "The lyrics came back unreadable: no lyrics.");
  // The question brings its own closing mark, so no full stop follows it, unlike the sentence for
  // a bad answer.
  EXPECT_STREQ(WriterError::needsAnswer("Which dialect?").what(), "One question before writing: Which dialect?");
  EXPECT_EQ(WriterError::noModel().kind(), WriterError::Kind::noModel);
}

// ---- repair ---------------------------------------------------------------------

TEST(SongWriterRepair, FencesAreStripped) {
  const std::string bare = R"({"title": "x", "lyrics": "la"})";
  // Covers blanks outside the fence, a language word after it and line breaks inside it. The next
  // case has none of these, so the JSON starts right after the backticks.
  EXPECT_EQ(answerData("  ```json\n" + bare + "\n```  "), bare);
  EXPECT_EQ(answerData("```" + bare + "```"), bare);
  EXPECT_EQ(answerData(bare), bare);
}

TEST(SongWriterRepair, NumbersAndSnappingTable) {
  struct Case {
    Json draft;
    std::optional<int> briefBpm, briefSeconds;
    std::optional<std::string> briefStyle;
    int bpm, seconds;
    std::string style, key, signature;
  };
  // Row by row: the brief's 300 beats the draft's 90 and is held to 200; "metas" wins over a
  // top-level bpm (80, not 90) and 10 s is raised to 30; style and key match whatever their case
  // and take the list's spelling; unknown ones fall back to the first entry of their list and
  // "7/8" to "4"; the brief's Rock beats the draft's Pop and 500 s is cut to 240. With no value
  // from either side, tempo is 118 and length 120.
  const std::vector<Case> cases{
      {{{"lyrics", "la"}, {"bpm", 90}}, 300, std::nullopt, std::nullopt, 200, 120, "Pop", "C major", "4"},
      {{{"lyrics", "la"}, {"metas", {{"bpm", 80}}}, {"bpm", 90}},
       std::nullopt,
       10,
       std::nullopt,
       80,
       30,
       "Pop",
       "C major",
       "4"},
      {{{"lyrics", "la"}, {"style", "rock"}, {"key", "a MINOR"}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       118,
       120,
       "Rock",
       "A minor",
       "4"},
      {{{"lyrics", "la"}, {"style", "Jazz"}, {"metas", {{"timeSignature", "7/8"}, {"key", "F#"}}}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       118,
       120,
       "Pop",
       "C major",
       "4"},
      {{{"lyrics", "la"}, {"style", "Pop"}, {"metas", {{"timeSignature", "6"}}}},
       std::nullopt,
       500,
       "Rock",
       118,
       240,
       "Rock",
       "C major",
       "6"},
  };
  for (const Case& c : cases) {
    Brief brief;
    brief.bpm = c.briefBpm;
    brief.seconds = c.briefSeconds;
    brief.style = c.briefStyle;
    const Song song = songFromAnswer(c.draft.dump(), brief, {"Pop", "Rock"}, {"C major", "A minor"}, std::nullopt);
    EXPECT_EQ(song.bpm, c.bpm) << c.draft;
    EXPECT_EQ(song.seconds, c.seconds) << c.draft;
    EXPECT_EQ(song.style, c.style) << c.draft;
    EXPECT_EQ(song.key, c.key) << c.draft;
    EXPECT_EQ(song.timeSignature, c.signature) << c.draft;
  }
}

TEST(SongWriterRepair, TheTraditionsMeterSetsTheTimeSignature) {
  const auto valse = SongTradition::find("Valse musette");
  ASSERT_TRUE(valse);
  // The draft asks for "4", yet the tradition's own meter wins. The brief names no tradition; the
  // song takes the name from the one passed in.
  const Song song = songFromAnswer(R"({"lyrics": "la", "metas": {"timeSignature": "4"}})", Brief{}, {}, {}, valse);
  EXPECT_EQ(song.timeSignature, "3");
  EXPECT_EQ(song.tradition, "Valse musette");
}

TEST(SongWriterRepair, RubricIsClampedAndScored) {
  const Song song =
      songFromAnswer(R"({"lyrics": "la", "rubric": {"A1": 2, "A2": 2, "B1": 1, "C1": 5}})", Brief{}, {}, {}, {});
  // C1's 5 is held to 2 before scoring. The score counts only the items given: 2 + 2 + 1 + 2 = 7
  // of a possible 8, or 87.5, which rounds to 88.
  EXPECT_EQ(song.rubric, (std::map<std::string, int>{{"A1", 2}, {"A2", 2}, {"B1", 1}, {"C1", 2}}));
  EXPECT_EQ(song.rubricScore, 88);
}

TEST(SongWriterRepair, InstrumentalsQuestionsAndEmptyAnswers) {
  Brief instrumental;
  instrumental.voice = "Instrumental";
  // An instrumental drops what belongs to sung words, even though this answer supplies lyrics,
  // gloss and scan. Its tags come from the caption, without the "no drums" and "80 bpm" parts.
  const Song quiet = songFromAnswer(R"({"lyrics": "la\nla", "gloss": [{"line": "la", "english": "la", "unsure": false}],
                                       "scan": ["la"], "caption": "lo-fi, no drums, 80 bpm, mellow"})",
                                    instrumental, {}, {}, {});
  EXPECT_EQ(quiet.lyrics, "");
  EXPECT_FALSE(quiet.gloss);
  EXPECT_FALSE(quiet.scan);
  EXPECT_EQ(quiet.tags, "lo-fi, mellow");

  // A question counts only when the lyrics are empty, and it is trimmed. In the next answer the
  // lyrics win, the question is dropped and the CRLF becomes a plain newline.
  const Song asked = songFromAnswer(R"({"question": "  Which dialect? ", "lyrics": ""})", Brief{}, {}, {}, {});
  EXPECT_EQ(asked.needsAnswer, "Which dialect?");
  const Song both = songFromAnswer(R"({"question": "Which?", "lyrics": "la\r\nla"})", Brief{}, {}, {}, {});
  EXPECT_FALSE(both.needsAnswer);
  EXPECT_EQ(both.lyrics, "la\nla");

  // Neither lyrics nor a question is an unreadable answer. Text that fails to parse gives the same
  // WriterError, so callers need not catch the parser's own exception.
  EXPECT_THROW(songFromAnswer(R"({"title": "x"})", Brief{}, {}, {}, {}), WriterError);
  EXPECT_THROW(songFromAnswer("not json", Brief{}, {}, {}, {}), WriterError);
  try {
    // The lyrics alone fill the limit and the JSON around them adds 14 bytes. The answer is
    // otherwise well formed, so size is the only ground for refusing it.
    songFromAnswer(R"({"lyrics": ")" + std::string(kLargestAnswer, 'a') + "\"}", Brief{}, {}, {}, {});
    ADD_FAILURE() << "an answer over 1 MB is refused";
  } catch (const WriterError& e) {
    EXPECT_EQ(e.kind(), WriterError::Kind::badAnswer);
  }
}

// ---- prompts --------------------------------------------------------------------

TEST(SongWriterPrompts, SystemTextMatchesItsGoldenFile) {
  // Compared byte for byte, final newline included, so a change to the system text has to be made
  // in the golden file too.
  EXPECT_EQ(systemText(), readFile(BV_SOURCE_DIR "/tests/voice/golden/song-system-text.txt"));
}

TEST(SongWriterPrompts, StructureTable) {
  struct Case {
    int seconds, bpm;
    std::string ending;
  };
  // The line count follows tempo as well as length. In the first row the slow tempo leaves room
  // for only 12 lines in 120 s, so the text also says which sections to drop. Only the ending is
  // compared, because the form itself comes before it.
  const std::vector<Case> cases{
      {120, 60, "About 12 sung lines (the tempo allows fewer: drop the bridge, then verse 2)."},
      {200, 120, "About 40\u201344 sung lines."},
      {60, 200, "About 16\u201318 sung lines."},
  };
  for (const Case& c : cases) {
    Brief brief;
    brief.seconds = c.seconds;
    brief.bpm = c.bpm;
    const std::string structure = defaultStructure(c.seconds, lineBudget(brief, std::nullopt));
    EXPECT_TRUE(structure.ends_with(c.ending)) << structure;
  }
  EXPECT_TRUE(defaultStructure(40, 10).starts_with("Short-form plan:"));
  EXPECT_TRUE(defaultStructure(40, 10).ends_with("The title is the first sung line."));
}

TEST(SongWriterPrompts, WritingPromptPieces) {
  Brief brief;
  brief.language = "mr";
  brief.seconds = 40;
  // The language code becomes a name, and a language ACE-Step has no code for is sent as "unknown"
  // with its script named instead.
  const std::string marathi = writingPrompt(brief, {"Pop", "Rock"}, {"C major"}, std::nullopt);
  EXPECT_NE(marathi.find("Language: Marathi (send language code \"unknown\"; ACE-Step has no code for it, so the "
                         "native script carries it), written in its own script."),
            std::string::npos)
      << marathi;
  // No tempo was given, so the line limit is worked out at 118 BPM, while the Tempo line still
  // leaves the choice to the model.
  EXPECT_NE(marathi.find("The title is the first sung line. At 118 BPM at most about"), std::string::npos);
  EXPECT_NE(marathi.find("\nTempo: auto (pick one that suits). Duration: 40 s."), std::string::npos);
  EXPECT_NE(marathi.find("\nMeter: 4/4 (4 beats, strong 1, 3); ACE-Step time signature 4."), std::string::npos);
  EXPECT_NE(marathi.find("(not given: pick something warm and universal)"), std::string::npos);
  EXPECT_TRUE(marathi.starts_with("Write a song for ACE-Step 1.5. Return JSON only.\n\nLanguage: "));

  Brief instrumental;
  instrumental.voice = "Instrumental";
  const std::string quiet = writingPrompt(instrumental, {"Pop"}, {"C major"}, std::nullopt);
  EXPECT_EQ(quiet.find("Structure:"), std::string::npos);
  EXPECT_NE(quiet.find("\nVoice: Instrumental."), std::string::npos);

  Brief revise;
  // Lyrics without a line or a revision put the brief in revise mode, where a stock note takes the
  // place of the missing one.
  revise.lyrics = "[Verse 1]\nla";
  const std::string revised = writingPrompt(revise, {"Pop"}, {}, std::nullopt);
  EXPECT_NE(revised.find("\nNote: make them better to sing\n"), std::string::npos);

  Brief named;
  // The brief names a tradition but no tradition data is passed, so the prompt falls back to a
  // general sentence around the name.
  named.tradition = "Delta blues";
  EXPECT_NE(writingPrompt(named, {}, {}, std::nullopt)
                .find("\nSongwriting tradition: Delta blues: follow its forms and idioms."),
            std::string::npos);
}

TEST(SongWriterPrompts, DuetTagsFollowTheTraditionsPlan) {
  const auto list = SongTraditions::decode(R"([{"id": "d", "name": "D", "language": "en", "sectionPlan": [
      {"tag": "[Verse 1]", "lines": 4, "bars": 8}, {"tag": "[Pre-Chorus]", "lines": 2, "bars": 4},
      {"tag": "[Chorus]", "lines": 4, "bars": 8}, {"tag": "[Verse 2]", "lines": 4, "bars": 8},
      {"tag": "[Bridge]", "lines": 2, "bars": 4, "note": "turn"}, {"tag": "[Chorus]", "lines": 4, "bars": 8}]}])");
  // Asserted, not just expected, because list[0] below would be out of range on an empty list.
  ASSERT_EQ(list.size(), 1u);
  // In a duet the choruses are shared, the first verse and its pre-chorus go to the male voice,
  // and the second verse and the bridge to the female one. The total is 4 + 2 + 4 + 4 + 2 + 4 =
  // 20. A section's note joins its line count in the brackets.
  EXPECT_EQ(traditionStructure(list[0], 40, "Duet"),
            "the tradition's form: [Verse 1 - male] (4 lines) \u2192 [Pre-Chorus - male] (2 lines) \u2192 [Chorus - "
            "duet] (4 lines) \u2192 [Verse 2 - female] (4 lines) \u2192 [Bridge - female] (2 lines, turn) \u2192 "
            "[Chorus - duet] (4 lines). 20 sung lines.");
  // With 3 in place of 40 the plan is cut to its first section, which stays whole at four lines. A
  // single voice leaves the tags unmarked.
  EXPECT_EQ(traditionStructure(list[0], 3, "Female"),
            "the tradition's form (the tradition's full form is cut to fit the length; end on the chorus or hook): "
            "[Verse 1] (4 lines). 4 sung lines.");
}

TEST(SongWriterPrompts, SchemasAreStrictObjects) {
  const Json song = parseJson(songSchema());
  EXPECT_EQ(song["additionalProperties"], false);
  // These counts move whenever a song field or a rubric item is added or removed, so update them
  // together with the schema.
  EXPECT_EQ(song["required"].size(), 13u);
  EXPECT_EQ(song["properties"]["rubric"]["required"].size(), 18u);
  EXPECT_EQ(song["properties"]["plan"]["properties"]["sections"]["items"]["required"],
            Json::array({"bars", "lines", "tag"}));
  const Json fixes = parseJson(fixesSchema());
  EXPECT_EQ(fixes["required"], Json::array({"caption", "fixes", "remove"}));
  // Arrays compare in order, so the sorted order matters here. An answer that follows this schema
  // sends scan and english even with nothing to say, hence the empty strings in the scripted
  // fixes.
  EXPECT_EQ(fixes["properties"]["fixes"]["items"]["required"], Json::array({"english", "id", "line", "scan"}));
  EXPECT_EQ(fixesSchema(), schemaText(fixes));  // compact, keys sorted
}

// ---- rounds ---------------------------------------------------------------------

TEST(SongWriterRounds, AFailingLineIsFixedInOnePass) {
  // The draft fails on one line, and the second answer repairs it. Ids count from 0, so id 1 is
  // the sheet's second sung line, the same number the report prints in brackets.
  ScriptedModel model({draftWith(kSheet),
                       R"({"fixes": [{"id": 1, "line": "the corner shop has dimmed its light", "scan": "",
                           "english": ""}], "remove": [], "caption": ""})"});
  const Song song = run(englishBrief(), model);
  // run allows two passes, but the loop stops as soon as the check passes: one request for the
  // draft, one for the fix.
  ASSERT_EQ(model.requests.size(), 2u);
  EXPECT_EQ(model.requests[0].name, "song");
  EXPECT_EQ(model.requests[0].schema, songSchema());
  EXPECT_EQ(model.requests[1].name, "song_fixes");
  EXPECT_EQ(model.requests[1].system, systemText());
  const std::string& ask = model.requests[1].prompt;
  EXPECT_TRUE(ask.starts_with("CHECK REPORT for the song \"Stay with me\" (English, 100 BPM, 120 s)."));
  EXPECT_NE(ask.find("\n\n[1] Verse 1 \u2014 \"the neon lights are burning bright\" (fit "), std::string::npos) << ask;
  EXPECT_NE(ask.find("stock lyric imagery"), std::string::npos);
  // Counts fix passes only; the request for the draft is not a round.
  EXPECT_EQ(song.rounds, 1);
  ASSERT_TRUE(song.fit);
  EXPECT_TRUE(song.fit->passed);
  EXPECT_NE(song.lyrics.find("the corner shop has dimmed its light"), std::string::npos);
}

TEST(SongWriterRounds, AnUnreadableFixAnswerEndsThePassesQuietly) {
  // The second answer isn't JSON. The pass isn't counted, no error reaches the caller, and the
  // draft comes back with its failing line and the failed check that goes with it.
  ScriptedModel model({draftWith(kSheet), "sorry, no"});
  const Song song = run(englishBrief(), model);
  EXPECT_EQ(song.rounds, 0);
  ASSERT_TRUE(song.fit);
  EXPECT_FALSE(song.fit->passed);
  EXPECT_NE(song.lyrics.find("neon lights"), std::string::npos);
}

TEST(SongWriterRounds, FixesThatBreakTheTitleOrAddTagsAreSkipped) {
  // Line 4 holds the title; the fix drops it. Line 1's fix is a tag. Nothing applies,
  // the pass changes nothing, and the second pass asks again.
  const std::string useless = R"({"fixes": [{"id": 4, "line": "Stay beside me till morning comes", "scan": "",
      "english": ""}, {"id": 1, "line": "[Chorus]", "scan": "", "english": ""}, {"id": 99, "line": "x", "scan": "",
      "english": ""}], "remove": [], "caption": ""})";
  // One draft plus the two passes run allows makes three requests. Id 99 names no line of the
  // sheet and is skipped like the other two fixes.
  ScriptedModel model({draftWith(kSheet), useless, useless});
  const Song song = run(englishBrief(), model);
  EXPECT_EQ(model.requests.size(), 3u);
  // A pass with a readable answer counts as a round even when none of its fixes was applied.
  EXPECT_EQ(song.rounds, 2);
  // The draft's lyrics are trimmed and their newlines normalized on the way in, so the raw sheet
  // needs the same treatment before the two can be compared.
  EXPECT_EQ(song.lyrics, LyricSheet::normalizeNewlines(std::string(trimWhitespace(kSheet))));
}

TEST(SongWriterRounds, AFixThatLowersItsLineIsRevertedUnlessLinesWereRemoved) {
  const Brief brief = englishBrief();
  Song song = songFromAnswer(draftWith(kSheet), brief, {"Pop"}, {"C major"}, std::nullopt);
  CheckReport before = check(song, brief, std::nullopt);
  // Three more whole-song failures, so that a pass that keeps its long line still
  // leaves fewer failures than it found and is accepted.
  for (int i = 0; i < 3; ++i) before.issues.push_back({"duration", CheckIssue::Severity::fail, "too long", {}});
  Fixes fixes;
  fixes.fixes = {{1, "the corner shop has dimmed its light", "", ""},
                 {0, "I walk and walk and walk and walk and walk and walk along the street", "", ""}};
  const Applied kept = applyFixes(fixes, song, before, brief, std::nullopt);
  EXPECT_NE(kept.song.lyrics.find("I walk the empty street at night"), std::string::npos);
  EXPECT_NE(kept.song.lyrics.find("the corner shop has dimmed its light"), std::string::npos);
  EXPECT_TRUE(kept.report.failures().empty());

  // A repeated id removes its line once, and 42 lies outside the sheet and is ignored, so the text
  // loses exactly one newline. With a removal in the pass the single-line revert no longer
  // happens, which is why the long line survives below.
  fixes.remove = std::vector<int>{11, 11, 42};
  const Applied removed = applyFixes(fixes, song, before, brief, std::nullopt);
  EXPECT_EQ(removed.song.lyrics.find("I count the hours until then"), std::string::npos);
  EXPECT_NE(removed.song.lyrics.find("walk and walk and walk"), std::string::npos);
  EXPECT_EQ(std::ranges::count(removed.song.lyrics, '\n'), std::ranges::count(song.lyrics, '\n') - 1);
}

TEST(SongWriterRounds, APassWithMoreFailuresIsRejectedWhole) {
  const Brief brief = englishBrief();
  const Song song = songFromAnswer(draftWith(kSheet), brief, {"Pop"}, {"C major"}, std::nullopt);
  const CheckReport before = check(song, brief, std::nullopt);
  Fixes fixes;
  fixes.fixes = {{8, "The trains go by without a sound at all tonight in the rain", "", ""}};
  fixes.remove = std::vector<int>{3};
  const Applied applied = applyFixes(fixes, song, before, brief, std::nullopt);
  EXPECT_EQ(applied.song, song);
  EXPECT_EQ(applied.report, before);
}

TEST(SongWriterRounds, FixesBeyondTheSheetsLineCountAreNotRead) {
  const Brief brief = englishBrief();
  const Song song = songFromAnswer(draftWith(kSheet), brief, {"Pop"}, {"C major"}, std::nullopt);
  const CheckReport before = check(song, brief, std::nullopt);
  Fixes fixes;
  for (int i = 0; i < 16; ++i) fixes.fixes.push_back({99, "x", "", ""});
  fixes.fixes.push_back({1, "the corner shop has dimmed its light", "", ""});
  const Applied applied = applyFixes(fixes, song, before, brief, std::nullopt);
  EXPECT_NE(applied.song.lyrics.find("neon lights"), std::string::npos);
}

TEST(SongWriterRounds, AWeakRubricRunsOnePassThatNamesItsItems) {
  const std::string clean = [] {
    std::string sheet = kSheet;
    // 34 is the length of the replaced line. If the fixture loses that line, find returns npos and
    // replace throws instead of quietly testing the wrong sheet.
    sheet.replace(sheet.find("the neon lights are burning bright"), 34, "the corner shop has dimmed its light");
    return sheet;
  }();
  Json rubric = {{"A1", 2}, {"A2", 1}, {"A3", 0}, {"B1", 2}, {"B2", 1}};  // 6 of 10: 60
  // The lyrics have no failing line left, so only the low rubric score can cause the pass.
  ScriptedModel model({draftWith(clean, {{"rubric", rubric}}), R"({"fixes": [], "remove": [], "caption": ""})"});
  const Song song = run(englishBrief(), model);
  ASSERT_EQ(model.requests.size(), 2u);
  EXPECT_NE(model.requests[1].prompt.find("Rubric items you scored below 2: A2, A3, B2. Fix them through these lines."),
            std::string::npos);
  // One pass is enough even though two are allowed. The fix answer carries no rubric, so the score
  // stays at the draft's 60.
  EXPECT_EQ(song.rounds, 1);
  EXPECT_EQ(song.rubricScore, 60);
}

TEST(SongWriterRounds, LineModeQuestionsAndInstrumentalsSkipTheFixes) {
  Brief line = englishBrief();
  line.lyrics = kSheet;
  line.line = "the neon lights are burning bright";
  // The same sheet triggers a fix pass in write mode. In line mode the check still runs and sets
  // fit, but its failing line leads to no second request.
  ScriptedModel lineModel({draftWith(kSheet, {{"lineOptions", {"a", "b", "c"}}})});
  const Song rewritten = run(line, lineModel);
  EXPECT_EQ(lineModel.requests.size(), 1u);
  EXPECT_EQ(rewritten.rounds, 0);
  ASSERT_TRUE(rewritten.fit);
  EXPECT_NE(lineModel.requests[0].prompt.find("\nLine: the neon lights are burning bright\nLyrics:\n"),
            std::string::npos);

  // A question ends the work before any check, so there is no fit at all, not a failed one.
  ScriptedModel asking({R"({"question": "Which dialect?", "lyrics": ""})"});
  const Song asked = run(englishBrief(), asking);
  EXPECT_EQ(asked.needsAnswer, "Which dialect?");
  EXPECT_FALSE(asked.fit);
  EXPECT_FALSE(asked.rounds);
}

TEST(SongWriterRounds, NoModelIsTheWritersError) {
  // The missing model comes back as the task's error text, so the test compares sentences instead
  // of catching an exception.
  auto result = testing::runTask(write(Brief{}, {}, {}, 2, nullptr));
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), WriterError::noModel().what());
}

}  // namespace
}  // namespace brevanto
