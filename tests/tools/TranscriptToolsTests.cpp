/*
 * Runs the transcript and edit tools by name through the fixture's `call` and checks the sentence
 * or JSON they answer, then what they leave behind. A test begins with a project from `demo()`;
 * two helpers replace its transcript with one whose word times follow a formula, so expected
 * values can be worked out by hand. Effects show up in three places: the project folder, the lists
 * kept by `host` (`queued`, `transcribed`, `learned`) and, once a test registers an EditorModel in
 * `host.editors`, that editor and its QUndoStack. Word indexes count from 0 and ranges include
 * both ends; times are source milliseconds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ToolsFixture.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// Takes `arguments` by value, so the path is added to a copy and the Json of a case table can be
// passed again unchanged.
Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

// Two speakers and no punctuation: "hello there general kenobi" then "you are a bold one".
void writeDialogue(const fs::path& project) {
  Transcript t;
  t.locale = "en-US";
  t.speakers = std::vector<std::string>{"Ana", "Ben"};
  const char* texts[] = {"hello", "there", "general", "kenobi", "you", "are", "a", "bold", "one"};
  for (int i = 0; i < 9; ++i) {
    // Word i runs from 1000i + 100 to 1000i + 700 ms: "kenobi" (3) ends at 3700 and "you" (4)
    // starts at 4100. The last argument is the index into `speakers`, so the speaker changes
    // inside that 400 ms gap.
    Word w = testing::word(texts[i], 1000.0 * i + 100, 1000.0 * i + 700, std::nullopt, i < 4 ? 0 : 1);
    t.words.push_back(w);
  }
  t.save(project);
}

TEST_F(ToolsTest, TheTranscriptInSentencesWordsOrText) {
  const fs::path project = demo();
  EditDocument edit = savedEdit(project);
  edit.timeline.segments = {testing::seg("a", 0, 700), testing::seg("b", 1300, 6400)};  // "this" cut, "is" half kept
  edit.save(project);

  const ToolResult sentences = call("get_transcript", at(project, Json::object()));
  // Any other format gives the sentences too.
  EXPECT_EQ(call("get_transcript", at(project, {{"format", "srt"}})).structured, sentences.structured);
  // Stops the test here on a refusal, because the next check dereferences `structured`.
  ASSERT_TRUE(sentences.ok) << sentences.text;
  EXPECT_EQ(*sentences.structured, Json::parse(R"({"locale": "en-US", "words": 14, "sentences": [
    {"from": 0, "to": 13, "sourceStartMs": 400, "sourceEndMs": 5380,
     "text": "Hi, this is a short demo of editing a recording by editing its words.", "cut": "some"}]})"))
      << "a comma ends no sentence";

  // The window is 1015 to 1345 ms. Its edges sit on the neighbouring words, so this fails if
  // either comparison lets a touching word in.
  const ToolResult words =
      call("get_transcript", at(project, {{"format", "words"}, {"from_ms", 1015}, {"to_ms", 1345}}));
  ASSERT_TRUE(words.ok);
  // "is" spans 1075 to 1285 ms, wholly inside the 700 to 1300 gap between the two segments, hence
  // `cut` is true. Its index stays 2 although it is the only word returned.
  EXPECT_EQ(words.structured->at("words"), Json::parse(R"([
    {"i": 2, "text": "is", "sourceStartMs": 1075, "sourceEndMs": 1285, "cut": true}])"))
      << "a word ending at from_ms or starting at to_ms is outside";
  // Plain text leaves out the cut words: of "Hi, this is a short" only three remain. Without
  // `from_ms` the window opens at the start of the recording.
  EXPECT_EQ(call("get_transcript", at(project, {{"format", "text"}, {"to_ms", 1975}})).text, "Hi, a short");

  writeDialogue(project);
  // One segment ending at 3800 keeps "kenobi" (ends 3700) and drops "you" (starts 4100), so the
  // sentences come out as `cut` "none" and "all" rather than "some".
  edit.timeline.segments = {testing::seg("a", 0, 3800)};
  edit.save(project);
  // 3500 falls inside "kenobi" (3100 to 3700). The whole first sentence is still returned from
  // word 0, as a window picks the sentences it touches and does not trim them.
  const ToolResult dialogue = call("get_transcript", at(project, {{"from_ms", 3500}}));
  ASSERT_TRUE(dialogue.ok);
  EXPECT_EQ(dialogue.structured->at("sentences"), Json::parse(R"([
    {"from": 0, "to": 3, "sourceStartMs": 100, "sourceEndMs": 3700, "text": "hello there general kenobi",
     "cut": "none", "speaker": "Ana"},
    {"from": 4, "to": 8, "sourceStartMs": 4100, "sourceEndMs": 8700, "text": "you are a bold one",
     "cut": "all", "speaker": "Ben"}])"))
      << "a new speaker starts a sentence; indexes stay the whole transcript's";
}

TEST_F(ToolsTest, TheTranscriptIsWaitedForAndALanguageOnlyStartsOne) {
  const fs::path project = demo();
  fs::remove(project / "transcript.json");
  // The outcome is set before the call, so the tool has a finished status to report when it asks
  // the host.
  host.statuses[project] = TranscriptionService::Status::failed("The microphone track is empty.");
  const ToolResult failed = call("get_transcript", at(project, {{"language", "te"}}));
  EXPECT_EQ(failed.text, "Transcription failed: The microphone track is empty.");
  ASSERT_EQ(host.transcribed.size(), 1U);
  // The short code "te" reaches the host as the full locale "te-IN".
  EXPECT_EQ(host.transcribed[0].second, SpeechLanguageChoice::language("te-IN"));
  EXPECT_EQ(host.queued, std::vector<fs::path>{project});

  const ToolResult bad = call("get_transcript", at(project, {{"language", "klingon!"}}));
  EXPECT_EQ(bad.text, "\u201Cklingon!\u201D isn't a language code. See speech_languages.");
  // Still the one entry from the call above: a bad code is refused before any transcription is
  // requested.
  EXPECT_EQ(host.transcribed.size(), 1U);

  // A saved transcript is read at once, and a language then starts nothing.
  fs::copy_file(testing::kDemoProject / "transcript.json", project / "transcript.json");
  EXPECT_TRUE(call("get_transcript", at(project, {{"language", "hi"}})).ok);
  EXPECT_EQ(host.transcribed.size(), 1U);
}

// A transcript.json cut short (or a link that leads out of the project) once made
// get_transcript transcribe again and write over it, and the person's corrected
// words were gone. Every tool that only reads leaves it as it is: those that need
// the words answer with the sentence, the others work without them.
TEST_F(ToolsTest, ADamagedTranscriptSurvivesEveryReadingToolByteForByte) {
  const fs::path project = demo();
  const fs::path file = project / "transcript.json";
  // Kept in memory before any damage, as both the half-length file and the outside copy are made
  // from it.
  const std::string whole = readFile(file);
  const fs::path outside = dir / "elsewhere.json";
  writeFileAtomically(outside, whole);
  const std::string sentenceEnd =
      " It was left as it is; transcribing again keeps it beside the new transcript as "
      "transcript-unreadable-\u2026.json.";

  // The reading tools whose answers come from the words, and how each is asked.
  const std::vector<std::pair<std::string, Json>> needWords = {
      {"get_transcript", Json::object()},
      {"get_transcript", {{"format", "words"}}},
      {"get_transcript", {{"format", "text"}, {"from_ms", 0}, {"to_ms", 2000}}},
      {"get_transcript", {{"language", "te"}}},
  };
  // The cases run in order on the same project, so each `damage` has to set up its state from
  // whatever the one before left.
  const struct {
    std::string name;
    std::function<void()> damage;
  } damages[] = {
      {"cut short", [&] { writeFileAtomically(file, whole.substr(0, whole.size() / 2)); }},
      {"a link out of the project",
       [&] {
         // `create_symlink` fails when the path already exists, and the shortened file from the
         // first case is still there.
         fs::remove(file);
         fs::create_symlink(outside, file);
       }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    damage.damage();
    // For a link the target path is compared, not the content. Reading through the link would give
    // the same bytes even if a tool had replaced it with a regular copy.
    const auto state = [&] { return fs::is_symlink(file) ? "-> " + fs::read_symlink(file).string() : readFile(file); };
    const std::string before = state();
    // Names alone are enough here: they reveal an added file, such as a set-aside transcript or an
    // edit.json, which the check on transcript.json would miss.
    const auto entries = [&] {
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(project)) names.insert(e.path().filename().string());
      return names;
    };
    const auto filesBefore = entries();
    for (const auto& caller :
         {ToolCallContext::person(), ToolCallContext::assistant(), ToolCallContext::agent("claude", false)}) {
      for (const auto& [name, arguments] : needWords) {
        SCOPED_TRACE(name + " " + arguments.dump() + " by " + caller.caller);
        // Guards the table itself: an entry that is renamed or stops being read-only fails here
        // instead of testing nothing.
        ASSERT_TRUE(registry().tool(name) && registry().tool(name)->readOnly);
        Json given = arguments;
        given["project"] = project.string();
        const ToolResult refused = call(name, given, caller);
        EXPECT_FALSE(refused.ok);
        // The refusal has to name the damaged file by its full path, so the person can find it.
        EXPECT_NE(refused.text.find(file.string()), std::string::npos) << refused.text;
        EXPECT_TRUE(refused.text.ends_with(sentenceEnd)) << refused.text;
        EXPECT_EQ(std::count(refused.text.begin(), refused.text.end(), '\n'), 0) << "one sentence";
      }
      // Every other reading tool of a project, asked plainly: whatever it answers, it writes nothing.
      for (const AgentTool& tool : registry().tools()) {
        // Skips tools that write, tools that take no project, and get_transcript, which the loop
        // above has covered. The rest come from the registry, so a reading tool added later is
        // tested without a change here.
        if (!tool.readOnly || !tool.parameter("project") || tool.name == "get_transcript") continue;
        SCOPED_TRACE(tool.name + " by " + caller.caller);
        // The result is dropped on purpose; a tool may refuse or answer, and only the file's state
        // counts.
        call(tool.name, {{"project", project.string()}}, caller);
        EXPECT_EQ(state(), before);
      }
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(entries(), filesBefore);
    // This covers the `language` "te" entry as well: a damaged transcript is not taken for a
    // missing one, which would start a transcription.
    EXPECT_TRUE(host.queued.empty()) << "nothing was queued for transcription";
    EXPECT_TRUE(host.transcribed.empty());
  }
  // A write that followed the link would have landed in this file, outside the project.
  EXPECT_EQ(readFile(outside), whole);
}

TEST_F(ToolsTest, AProposedEditChangesNothingAndAppliesTheSameWay) {
  const fs::path project = demo();
  // The first op can be applied and the second names an id that doesn't exist, so one answer shows
  // both an applied and a skipped op.
  const Json ops = Json::parse(R"([
    {"op": "cut_range", "sourceFromMs": 700, "sourceToMs": 1550},
    {"op": "set_speed", "id": "nope", "speed": 9}])");
  const ToolResult proposed = call("propose_edit", at(project, {{"ops", ops}}));
  ASSERT_TRUE(proposed.ok) << proposed.text;
  EXPECT_FALSE(fs::exists(project / "edit.json"));
  EXPECT_FALSE(fs::exists(project / "decisions.jsonl")) << "a read-only tool logs nothing";
  const ToolResult applied = call("apply_edit", at(project, {{"ops", ops}}), ToolCallContext::agent("Claude", false));
  ASSERT_TRUE(applied.ok) << applied.text;
  // The proposal ran first on the same unsaved project. Equal answers mean it predicted the result
  // and left nothing behind that changed it.
  EXPECT_EQ(*applied.structured, *proposed.structured);
  EXPECT_EQ(applied.structured->at("wordsCut"), "this is a");
  EXPECT_EQ(applied.structured->at("skipped").size(), 1U);
  // Cutting 700 to 1550 out of the middle of one segment leaves a piece on each side.
  EXPECT_EQ(savedEdit(project).timeline.segments.size(), 2U);

  struct Case {
    Json ops;
    std::string text;
  };
  // An empty array, a string that merely contains JSON text, and a single op without its array get
  // the same refusal; the string is not parsed for the caller.
  const Case cases[] = {
      {Json::array(), "Pass `ops`: a JSON array of edit ops."},
      {Json("[{\"op\": \"cut_range\"}]"), "Pass `ops`: a JSON array of edit ops."},
      {Json{{"op", "cut_range"}}, "Pass `ops`: a JSON array of edit ops."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops.dump());
    EXPECT_EQ(call("apply_edit", at(project, {{"ops", c.ops}})).text, c.text);
  }
  // The first op is valid, so the error must point at the second, index 1 counted from 0.
  const ToolResult unknown = call(
      "propose_edit",
      at(project,
         {{"ops", Json::parse(R"([{"op": "cut_range", "sourceFromMs": 1, "sourceToMs": 2}, {"op": "explode"}])")}}));
  EXPECT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.text.starts_with("Couldn't read the ops: ")) << unknown.text;
  EXPECT_NE(unknown.text.find("[1]"), std::string::npos) << "names the element: " << unknown.text;
  EXPECT_TRUE(
      unknown.text.ends_with(". Each needs an \"op\" name and its fields, e.g. "
                             "{\"op\":\"cut_range\",\"sourceFromMs\":1000,\"sourceToMs\":2500}."));
}

TEST_F(ToolsTest, FillersWithoutATranscriptAreSkippedInAProposal) {
  const fs::path project = demo();
  fs::remove(project / "transcript.json");
  const ToolResult proposed =
      call("propose_edit", at(project, {{"ops", Json::parse(R"([{"op": "remove_fillers"}])")}}));
  // A skipped op is no failure: the proposal is ok with 0 applied and gives the reason under
  // `skipped`.
  ASSERT_TRUE(proposed.ok) << proposed.text;
  EXPECT_EQ(proposed.structured->at("applied"), 0);
  EXPECT_EQ(proposed.structured->at("skipped")[0].at("reason"), "needs the transcript");
  EXPECT_TRUE(host.queued.empty()) << "a proposal starts no transcription";
}

// Reads the project's transcript anew on each call, so a test sees what a tool saved. The project
// must have a readable one, as the result is dereferenced.
Transcript savedTranscript(const fs::path& project) {
  return *EditDocument::transcript(ProjectBundle::transcriptFile, project);
}

TEST_F(ToolsTest, ACorrectionRefusesWordsThatAreNotThere) {
  const fs::path project = demo();
  const std::string before = readFile(project / "transcript.json");
  const std::string outside = "Pass from \u2264 to within the transcript and non-empty text.";
  // In turn: `from` after `to`; `to` at 14, one past the last of 14 words; a negative index; text
  // that is only whitespace; a string where a number belongs; and a number too large for an index.
  const std::pair<Json, std::string> cases[] = {
      {{{"from", 5}, {"to", 4}, {"text", "x"}}, outside},   {{{"from", 0}, {"to", 14}, {"text", "x"}}, outside},
      {{{"from", -1}, {"to", 0}, {"text", "x"}}, outside},  {{{"from", 0}, {"to", 0}, {"text", " \n "}}, outside},
      {{{"from", "1"}, {"to", 2}, {"text", "x"}}, outside}, {{{"from", 1}, {"to", 1e30}, {"text", "x"}}, outside},
  };
  for (const auto& [arguments, refusal] : cases) {
    SCOPED_TRACE(arguments.dump());
    const ToolResult result = call("correct_transcript", at(project, arguments));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, refusal);
  }
  EXPECT_EQ(call("correct_transcript", at(project, {{"from", 1}, {"to", 2}})).text, outside);
  // Compared byte for byte, so even rewriting the same words in another layout would fail.
  EXPECT_EQ(readFile(project / "transcript.json"), before);
  EXPECT_TRUE(host.learned.empty());
}

// What later transcripts hear is the person's: an outside agent's correction mends
// the project's words and teaches the memory nothing, here or through the relay.
TEST_F(ToolsTest, AnOutsideAgentsCorrectionIsSavedButNotLearned) {
  const fs::path project = demo();
  // Both rounds use one project. In the second, word 0 already reads "Brevanto", and correcting it
  // to the same text still succeeds.
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote);
    const ToolResult fixed = call("correct_transcript", at(project, {{"from", 0}, {"to", 0}, {"text", "Brevanto"}}),
                                  ToolCallContext::agent("Claude", remote));
    ASSERT_TRUE(fixed.ok) << fixed.text;
    EXPECT_EQ(savedTranscript(project).words[0].text, "Brevanto");
    EXPECT_TRUE(host.learned.empty());
  }
}

TEST_F(ToolsTest, ACorrectionIsSavedAndLearnedWithoutAnEditor) {
  const fs::path project = demo();
  const Transcript original = savedTranscript(project);
  const ToolResult same = call("correct_transcript", at(project, {{"from", 1}, {"to", 2}, {"text", " that was "}}));
  ASSERT_TRUE(same.ok) << same.text;
  // The answer quotes the text without its outer spaces, and the learned pair below has the
  // trimmed form too.
  EXPECT_EQ(same.text, "Words 1\u20132 now read \"that was\".");
  Transcript read = savedTranscript(project);
  ASSERT_EQ(read.words.size(), 14U);
  EXPECT_EQ(read.words[1].text, "that");
  EXPECT_EQ(read.words[2].text, "was");
  EXPECT_EQ(read.words[2].startMs, original.words[2].startMs) << "as many words keep their times";
  EXPECT_EQ(read.words[2].endMs, original.words[2].endMs);
  EXPECT_EQ(host.learned, (std::vector<std::pair<std::string, std::string>>{{"this is", "that was"}}));

  // Two words become three, so the count goes from 14 to 15 and later words move up by one: "demo"
  // was word 5 and is now word 6.
  ASSERT_TRUE(call("correct_transcript", at(project, {{"from", 3}, {"to", 4}, {"text", "a very short"}})).ok);
  read = savedTranscript(project);
  ASSERT_EQ(read.words.size(), 15U);
  EXPECT_EQ(read.words[3].startMs, original.words[3].startMs) << "three words over the span of two";
  EXPECT_EQ(read.words[5].endMs, original.words[4].endMs);
  // The added 1 ms lets a word end exactly where the next one starts, with room for rounding.
  EXPECT_LT(read.words[3].endMs, read.words[4].startMs + 1);
  EXPECT_EQ(read.words[6].text, "demo");
  EXPECT_FALSE(fs::exists(project / "edit.json")) << "the video is left as it is";
}

TEST_F(ToolsTest, ACorrectionInAnOpenEditorIsOneUndoStep) {
  const fs::path project = demo();
  const Transcript original = savedTranscript(project);
  QUndoStack undo;
  EditorModel editor(ProjectBundle{project});
  editor.setUndoStack(&undo);
  editor.setDocument(savedEdit(project));
  editor.setTranscript(original);
  // Registering the editor is what sends the correction through it, so its document, transcript
  // and undo stack are set first.
  host.editors[project] = &editor;

  const ToolResult result = call("correct_transcript", at(project, {{"from", 0}, {"to", 0}, {"text", "Hello,"}}));
  ASSERT_TRUE(result.ok) << result.text;
  ASSERT_TRUE(editor.transcript());
  EXPECT_EQ(editor.transcript()->words[0].text, "Hello,") << "the editor shows it at once";
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Correct Text");
  EXPECT_TRUE(host.learned.empty()) << "the editor teaches its own memory";
  undo.undo();
  EXPECT_EQ(editor.transcript()->words[0].text, "Hi,");
}

// A prompter take whose first line was read twice: "Hi, this is a short" broke off,
// then the whole line, then the second line once.
void writeRetake(const fs::path& project) {
  writeFileAtomically(project / "script.md",
                      "# Demo\n\n## Intro\nHi, this is a short demo.\n\n## End\nBy editing its words.\n");
  Transcript t;
  t.locale = "en-US";
  const char* said[] = {"Hi,", "this",  "is",    "a",  "short",   "Hi,", "this",  "is",
                        "a",   "short", "demo.", "By", "editing", "its", "words."};
  // Word i runs from 400i + 100 to 400i + 400 ms. The broken reading is words 0 to 4 (100 to 2000
  // ms), and the full one starts with word 5 at 2100.
  for (int i = 0; i < 15; ++i) t.words.push_back(testing::word(said[i], 400.0 * i + 100, 400.0 * i + 400));
  t.save(project);
}

TEST_F(ToolsTest, KeepLastTakesCutsTheEarlierReadingsAsOneUndoStep) {
  const fs::path project = demo();
  writeRetake(project);
  QUndoStack undo;
  EditorModel editor(ProjectBundle{project});
  editor.setUndoStack(&undo);
  editor.setDocument(savedEdit(project));
  editor.setTranscript(savedTranscript(project));
  host.editors[project] = &editor;

  const ToolResult kept = call("keep_last_takes", at(project, Json::object()), ToolCallContext::agent("Claude", false));
  ASSERT_TRUE(kept.ok) << kept.text;
  EXPECT_EQ(kept.structured->at("takesCut"), Json::parse(R"(["Hi, this is a short"])"));
  EXPECT_EQ(kept.structured->at("applied"), 1);
  EXPECT_EQ(kept.structured->at("wordsCut"), "Hi, this is a short");
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Keep Last Takes");
  // The first call's cut is already in the open editor, so the second finds only one reading of
  // each line and pushes no undo step.
  EXPECT_EQ(call("keep_last_takes", at(project, Json::object())).text, "No earlier takes left to cut.");
  EXPECT_EQ(undo.count(), 1) << "nothing more to cut";
  undo.undo();
  EXPECT_EQ(editor.document()->timeline.segments.size(), 1U);

  // Without a script (or one that isn't UTF-8), and no cut_retakes to turn to.
  const std::string noScript =
      "This recording wasn't made with a prompter script, so there are no takes to compare. With a decision model "
      "(Settings \u203A AI), retakes are found from the transcript instead.";
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this script can't be read as text and
  // is answered like a missing one.
  writeFileAtomically(project / "script.md", "\xff\xfe not text");
  EXPECT_EQ(call("keep_last_takes", at(project, Json::object())).text, noScript);
  fs::remove(project / "script.md");
  EXPECT_EQ(call("keep_last_takes", at(project, Json::object())).text, noScript);
  // `count()` includes steps that were undone, so the one from above still counts after `undo()`.
  EXPECT_EQ(undo.count(), 1);
}

}  // namespace
}  // namespace brevanto
