/*
 * Tests the way of a script from text or file to a saved draft, using real files in a scratch
 * folder. Import refuses unsuitable files and yields a title and text; the report turns a draft
 * into word counts, times, beats and problems; a comparison holds a verbatim script to its source.
 * The library then picks file names that are free, and the drafts object remembers where its
 * current draft was saved so that a later save goes to the same file. Refusals arrive as
 * exceptions, whose messages are compared word for word.
 */
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "model/analysis/SpokenForms.h"
#include "model/script/Script.h"
#include "scripts/DraftChecks.h"
#include "scripts/ScriptDrafts.h"
#include "scripts/ScriptLibrary.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which the tests with a byte order mark or broken UTF-8
// depend on. The stream closes on return, so a load right after sees the whole text.
void write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::string contents(const fs::path& file) { return readFile(file); }

// Turns a thrown exception into its message. An empty result means nothing was thrown, so
// comparing with an expected message also fails when the call wrongly succeeds.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ScriptDraftReport, WordsTimesAndBeats) {
  SpokenForms::setSpeechLocale("en_US");
  ScriptDraft draft;
  // A draft without text still gives a full report: zeros, no beats, and one problem saying so.
  ScriptDraftReport report = ScriptDraftReport::build(draft, 150);
  EXPECT_EQ(report.wordCount, 0);
  EXPECT_EQ(report.estimatedSeconds, 0);
  EXPECT_TRUE(report.beats.empty());
  EXPECT_EQ(report.problems, std::vector<std::string>{std::string(DraftChecks::kNoBeats)});
  EXPECT_EQ(report.fills, std::nullopt);
  draft.targetSeconds = 30;
  // The length sentence comes last, after the one about missing beats. 30 s at 150 words a minute
  // are 75 words, and 0 s is 100 % short.
  EXPECT_EQ(ScriptDraftReport::build(draft, 150).problems.back(),
            "It runs about 0 s for a 30 s target (-100 %): aim for about 75 spoken words at 150 words a minute.");
  // Paragraphs under a title alone are notes to the parser, yet spoken words here.
  draft = {};
  // Five words at 150 a minute are 2 s. There is text but no beat, so the problem about missing
  // beats remains.
  draft.markdown = "# Title\nOne two three four five.\n";
  report = ScriptDraftReport::build(draft, 150);
  EXPECT_EQ(report.wordCount, 5);
  EXPECT_EQ(report.estimatedSeconds, 2);
  EXPECT_EQ(report.problems, std::vector<std::string>{std::string(DraftChecks::kNoBeats)});
  // Notes before the first beat make no entry; a cue-only beat lists its cue; typed
  // words at 0.6 of the pace; 300 words at the default pace last 120 s.
  std::string many;
  // A stop after every tenth word keeps this a run of ordinary sentences.
  for (int k = 0; k < 300; ++k) many += k % 10 == 9 ? "word. " : "word ";
  draft.markdown = "# T\nA note first.\n## Hook\nHi there.\n## Screen\n[[SCREEN]]\n## Typed\n```\n" +
                   std::string("one two three four five six seven eight nine ten") + "\n```\n## Long\n" + many;
  // A pace of 0 stands for the default one, since there is nothing to divide by. The 300 words
  // then take 120 s, which is 150 a minute.
  report = ScriptDraftReport::build(draft, 0);
  ASSERT_EQ(report.beats.size(), 4u);
  // "Screen" is the second entry, which shows that the note before the hook took no place in the
  // list.
  EXPECT_EQ(report.beats[1], (ScriptDraftReport::BeatSummary{"Screen", 0, 0, {"SCREEN"}}));
  // Ten typed words at 90 a minute are 6.67 s, rounded to a tenth in the report itself; the
  // comparison with 6.7 is exact.
  EXPECT_EQ(report.beats[2].seconds, 6.7);
  EXPECT_EQ(report.beats[3].seconds, 120);
  // 2 in the hook, 10 typed and 300 in the long beat. The three words of the note are not counted.
  EXPECT_EQ(report.wordCount, 312);
  // The JSON keys are the tool interface.
  const Json json = report.toJson();
  for (const char* key : {"wordCount", "estimatedSeconds", "beats", "problems"}) EXPECT_TRUE(json.contains(key)) << key;
  // Reading the JSON back must give an equal report, so a field added to the report has to be
  // written and read as well.
  EXPECT_EQ(ScriptDraftReport::fromJson(json), report);
}

TEST(ScriptDraftReport, VerbatimComparisonNamesTheFirstDifference) {
  SpokenForms::setSpeechLocale("en_US");
  const std::string source =
      "# Talk\n## Hook\nHello world, this is our launch.\n## Body\nWe built a faster editor "
      "for everyone who records.\n";
  // An empty second argument stands for the shared source, so most checks name just the script.
  const auto problem = [&](const std::string& script, std::string_view from = {}) {
    return ScriptImport::verbatimProblem(Script::parse(script), from.empty() ? std::string_view(source) : from);
  };
  EXPECT_EQ(problem(source), std::nullopt);
  EXPECT_EQ(problem("## Hook\n[[SCREEN]]\nhello WORLD this is our launch!\n## Body\n[note: x]\nWe built a faster "
                    "editor for everyone who records\n"),
            std::nullopt)
      << "headings, cues, notes, case and punctuation are no difference";
  // Words are numbered across beats and headings don't count: the hook has 6, "we built a" are 7
  // to 9, so "quicker" is word 10. Up to four words before it show the place.
  EXPECT_EQ(problem("## Hook\nHello world, this is our launch.\n## Body\nWe built a quicker editor for everyone who "
                    "records.\n"),
            "Verbatim: word 10 (beat \"Body\") differs after \"launch we built a\" \u2014 the source says \"faster "
            "editor for everyone who records\", the script says \"quicker editor for everyone who records\". Keep "
            "the person's words as written; only add headings and cues.");
  // The script has 6 words, so the position given is that of the first missing one. The excerpt
  // holds eight words and ends in an ellipsis because "records" is still to come.
  EXPECT_EQ(problem("## Hook\nHello world, this is our launch.\n"),
            "Verbatim: the script stops at word 7 (beat \"Hook\") after \"this is our launch\" but the source goes "
            "on: \"we built a faster editor for everyone who\u2026\". Keep every word of the person's script.");
  // The source has 15 words, so the first extra one is the 16th.
  EXPECT_EQ(problem(source + "Thanks all.\n"),
            "Verbatim: word 16 (beat \"Body\") adds \"thanks all\" after \"for everyone who records\" after the "
            "source ends. Keep the person's words as written.");
  // Text before the first beat belongs to the source too. With a difference at word 1 there is
  // nothing before it to quote, and the "after" part is left out.
  EXPECT_EQ(problem("## Hook\nHi.\n", "Before the beats.\n## Hook\nHi.\n"),
            "Verbatim: word 1 (beat \"Hook\") differs \u2014 the source says \"before the beats hi\", the script says "
            "\"hi\". Keep the person's words as written; only add headings and cues.");
  // Spoken text: pauses go, comments and cue lines disappear, addresses stay.
  EXPECT_EQ(ScriptImport::spokenText("Wait // then go\nPause//2s now\nSee https://x.y\n<!-- a\nb\n-->\n[cue: zoom "
                                     "in]\n[[SCREEN]]\n# H\nend"),
            "Wait   then go\nPause  now\nSee https://x.y\nend");
}

TEST(ScriptImport, RefusalsAndWhatIsRead) {
  testing::ScratchFolder folder;
  // Writes the bytes under the given name and returns the message of the refusal, or an empty
  // string if the file was accepted.
  const auto refused = [&](const std::string& name, std::string_view bytes) {
    write(folder / name, bytes);
    return failure([&] { ScriptImport::load(folder / name); });
  };
  EXPECT_EQ(refused("notes.docx", "x"), "Only .md and .txt files can be a script (this is .docx).");
  EXPECT_EQ(refused("notes", "x"), "Only .md and .txt files can be a script (this is .).");
  // The size is checked in bytes but shown in whole thousands, rounded down: 200,500 is refused
  // and reads "200 KB", and 1,234,567 reads "1234 KB".
  EXPECT_EQ(refused("big.md", std::string(200'500, 'a')), "The file is 200 KB; scripts can be up to 200 KB.");
  EXPECT_EQ(refused("huge.txt", std::string(1'234'567, 'a')), "The file is 1234 KB; scripts can be up to 200 KB.");
  // The last byte opens a multi-byte sequence in UTF-8 and nothing follows it.
  EXPECT_EQ(refused("latin.md", "caf\xE9"), ScriptImport::kNotUtf8);
  // Refused for being blank and not for its name, so .text is accepted as an extension.
  EXPECT_EQ(refused("blank.text", " \n\t\n"), ScriptImport::kEmpty);
  // Exactly 200,000 bytes still load, and the extension may be in capitals.
  write(folder / "exact.MD", std::string(200'000, 'a'));
  EXPECT_EQ(ScriptImport::load(folder / "exact.MD").text.size(), 200'000u);
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((folder / "pipe.md").c_str(), 0600), 0);
  // The message is left open here; what counts is that the load throws.
  EXPECT_FALSE(failure([&] { ScriptImport::load(folder / "pipe.md"); }).empty());
  EXPECT_FALSE(failure([&] { ScriptImport::load(folder / "missing.md"); }).empty());

  // The byte order mark is dropped from the text, and the title comes from the heading instead of
  // the file name.
  write(folder / "Launch.md", "\xEF\xBB\xBF# Launch day\n  ## Hook\nHi\n");
  EXPECT_EQ(ScriptImport::load(folder / "Launch.md"),
            (ScriptImport::Loaded{"Launch day", "# Launch day\n  ## Hook\nHi\n", false}));
  // Neither line is a title: the first has no space after the mark and the second is indented. The
  // name passed in is used instead.
  EXPECT_EQ(ScriptImport::read("#Launch\n  # Launch\nnotes", "file"),
            (ScriptImport::Loaded{"file", "#Launch\n  # Launch\nnotes", true}));
}

TEST(ScriptLibrary, NamesAreClaimedWithoutWritingOverAFile) {
  testing::ScratchFolder folder;
  const ScriptLibrary library(folder / "Scripts");
  EXPECT_EQ(ScriptLibrary::fileName("Q&A / Tips"), "Q&A - Tips");
  EXPECT_EQ(ScriptLibrary::fileName("  Intro  "), "Intro");
  // Slashes become hyphens and leading dots go, so what is left cannot name a parent folder.
  EXPECT_EQ(ScriptLibrary::fileName("../.."), "-..") << "never a way out of the folder";
  EXPECT_EQ(library.save("Intro", "1").filename(), "Intro.md");
  EXPECT_EQ(library.save("Intro", "2").filename(), "Intro 2.md");
  // A gap in the numbers is filled first: "Intro 2" is free again and is taken. The next save
  // finds 2 and 3 in use and goes to 4.
  fs::remove(folder / "Scripts" / "Intro 2.md");
  write(folder / "Scripts" / "Intro 3.md", "kept");
  EXPECT_EQ(library.save("Intro", "again").filename(), "Intro 2.md");
  EXPECT_EQ(library.save("Intro", "four").filename(), "Intro 4.md");
  EXPECT_EQ(contents(folder / "Scripts" / "Intro.md"), "1");
  EXPECT_EQ(contents(folder / "Scripts" / "Intro 3.md"), "kept");
  // No partial file is left beside them.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "Scripts")) ++files;
  EXPECT_EQ(files, 4u);
  // The title is looked for past the first line, and text without one is saved under a fixed name.
  EXPECT_EQ(library.saveFromClipboard("intro\n# Launch day\n\n## Hook\n").filename(), "Launch day.md");
  EXPECT_EQ(library.saveFromClipboard("## Hook\nHi\n").filename(), "Pasted script.md");
  EXPECT_EQ(failure([&] { library.saveFromClipboard(" \n "); }), ScriptLibrary::kEmptyClipboardText);
}

TEST(ScriptDrafts, SavingWritesOverOnlyTheLibrarysOwnFile) {
  testing::ScratchFolder folder;
  const ScriptLibrary library(folder / "Scripts");
  ScriptDrafts drafts([] { return 150.0; });
  EXPECT_EQ(failure([&] { drafts.saveToFile(library); }), ScriptDrafts::kNoDraft);
  ScriptDraft draft;
  draft.markdown = "## Hook\nHi\n";
  drafts.setCurrent(draft);
  const fs::path first = drafts.saveToFile(library);
  EXPECT_EQ(first.filename(), "Script.md") << "an empty title saves as Script";
  // Saving notes the path in the current draft. The copy made next carries it along, which is why
  // the second save goes to the same file and makes no new one.
  EXPECT_EQ(drafts.current()->fileURL, first.string());
  ScriptDraft changed = *drafts.current();
  changed.markdown = "## Hook\nHello\n";
  drafts.setCurrent(changed);
  EXPECT_EQ(drafts.saveToFile(library), first);
  EXPECT_EQ(contents(first), "## Hook\nHello\n");
  fs::remove(first);
  EXPECT_EQ(drafts.saveToFile(library), first) << "deleted: saved anew";
  // A file named from elsewhere is never written over.
  const std::array outside = {folder / "elsewhere.md", folder / "Scripts" / "notes.txt"};
  // One file lies outside the library's folder, the other inside it but without the library's
  // extension. A path in the draft is not enough to allow writing over either.
  for (const fs::path& file : outside) {
    write(file, "mine");
    // Copied afresh each round, because the save before it has changed the path in the current
    // draft.
    changed = *drafts.current();
    changed.fileURL = file.string();
    drafts.setCurrent(changed);
    const fs::path saved = drafts.saveToFile(library);
    EXPECT_NE(saved, file);
    EXPECT_EQ(contents(file), "mine");
    EXPECT_EQ(saved.parent_path(), folder / "Scripts");
  }
  // An equal draft tells no one.
  int told = 0;
  // Connected this late so that earlier changes aren't counted. Without a receiver object the slot
  // runs directly during the signal, so the count is final when setCurrent returns.
  QObject::connect(&drafts, &ScriptDrafts::changed, [&] { ++told; });
  drafts.setCurrent(*drafts.current());
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace brevanto
