/*
 * Builds script drafts from short Markdown strings and compares the advice the report gives with
 * the exact sentences a person would read. Drafts go through problemsOf, which fixes the speech
 * locale, sets a pace of 150 words a minute and returns the list of problems. One test covers
 * length: the hook, demo beats, the target and the closing call to action. The other covers
 * wording, then the blanks a draft leaves to fill in. Since whole sentences are compared, a change
 * to the wording, rounding or limits of the advice has to be made here as well.
 */
#include <gtest/gtest.h>

#include "model/analysis/SpokenForms.h"
#include "scripts/DraftChecks.h"
#include "scripts/ScriptDrafts.h"

namespace brevanto {
namespace {

// `count` words in one run, without a full stop.
std::string run(int count) {
  // The space goes before a word, not after it, so the text ends in a bare word and a caller can
  // add its own full stop.
  std::string out;
  for (int k = 0; k < count; ++k) out += (k ? " " : "") + std::string("word");
  return out;
}

// `count` words in sentences of ten words.
std::string words(int count) {
  // The stop lands on every tenth word, so long beats stay clear of the one-breath limit and only
  // their length is tested. words(11) is one full sentence and a lone word after it.
  std::string out;
  for (int k = 0; k < count; ++k) out += (k ? " " : "") + std::string("word") + (k % 10 == 9 ? "." : "");
  return out;
}

// The locale is set on each call because it is held outside the draft, and spoken word counts must
// not depend on a test that ran before. Without a target or a brief, the checks that need one stay
// quiet.
std::vector<std::string> problemsOf(const std::string& markdown, std::optional<double> target = std::nullopt,
                                    std::string brief = {}) {
  SpokenForms::setSpeechLocale("en_US");
  ScriptDraft draft;
  draft.markdown = markdown;
  draft.targetSeconds = target;
  draft.brief = std::move(brief);
  return ScriptDraftReport::build(draft, 150).problems;
}

// Looks for one whole sentence among the problems, for drafts that may rightly have others too.
// Where the full list matters, the tests compare the vectors instead.
bool has(const std::vector<std::string>& problems, std::string_view problem) {
  return std::ranges::find(problems, problem) != problems.end();
}

TEST(DraftChecks, StructureAndPacing) {
  // A whole number loses its decimals, yet 12.04 gives "12.0": whether it is whole is decided
  // before rounding to a tenth.
  EXPECT_EQ(DraftChecks::secondsText(12), "12");
  EXPECT_EQ(DraftChecks::secondsText(12.34), "12.3");
  EXPECT_EQ(DraftChecks::secondsText(12.04), "12.0");
  const std::string close = "\n## Close\nSubscribe now.\n";
  // The hook: 10 words at 150 a minute (4 s) pass; 11 do not; 9 typed words (6 s) do not.
  EXPECT_TRUE(problemsOf("## Hook\n" + words(10) + close).empty());
  // 11 words at 150 a minute are 4.4 s. Ten words last exactly 4 s and pass above, so the limit
  // itself is allowed although the sentence says "under 4 s".
  EXPECT_EQ(problemsOf("## Hook\n" + words(11) + close),
            std::vector<std::string>{
                "The hook (\"Hook\") is 11 words, about 4.4 s: keep it to 10 words or fewer and under 4 s."});
  // Fenced words count as typed, at 0.6 of the pace: 9 words at 90 a minute are 6 s. The word
  // count is within its limit here, so it is the time that fails.
  EXPECT_EQ(problemsOf("## Hook\n```\n" + words(9) + "\n```\n" + close),
            std::vector<std::string>{
                "The hook (\"Hook\") is 9 words, about 6 s: keep it to 10 words or fewer and under 4 s."});
  // Demo beats: by title or by a cue, above 15 s.
  EXPECT_EQ(problemsOf("## Hook\nHi.\n## Demo one\n" + words(40) + close),
            std::vector<std::string>{"The demo beat \"Demo one\" runs about 16 s: keep demo beats to 8\u201315 s, one "
                                     "on-screen action each (split it)."});
  // The 40 words last 16 s as before. The title no longer says demo, so the cue alone makes it a
  // demo beat; without the cue, the next check finds nothing wrong.
  EXPECT_EQ(problemsOf("## Hook\nHi.\n## Middle\n[[SCREEN]]\n" + words(40) + close).size(), 1u);
  EXPECT_TRUE(problemsOf("## Hook\nHi.\n## Middle\n" + words(40) + close).empty());
  // Target length: 175 words is 70 s against 60 s; 125 words 50 s; 165 words 66 s.
  const auto targeted = [&](int count) { return problemsOf("## Hook\nHi.\n## Body\n" + words(count - 3) + close, 60); };
  // The helper takes three words off the body because "Hi." and "Subscribe now." add three back.
  // 175 words make 70 s, 10 s over 60, which is 16.7 % and shows as 17.
  EXPECT_TRUE(has(targeted(175),
                  "It runs about 70 s for a 60 s target (+17 %): aim for about 150 spoken words at 150 "
                  "words a minute."));
  EXPECT_TRUE(has(targeted(125),
                  "It runs about 50 s for a 60 s target (-17 %): aim for about 150 spoken words at 150 "
                  "words a minute."));
  // 165 words are 66 s, 10 % over the target, and that is still accepted.
  EXPECT_EQ(targeted(165).size(), 0u);
  // A target that is no finite number is no target; a huge one does not overflow.
  EXPECT_TRUE(problemsOf("## Hook\nHi.\n## Body\nWords.\n", std::numeric_limits<double>::infinity()).empty());
  // At 150 words a minute this target asks for 2.5e300 words, far beyond any integer type, so the
  // advice must be made without converting that number unchecked.
  EXPECT_EQ(problemsOf("## Hook\nHi.\n" + close, 1e300).size(), 1u);
  // The closing call to action, with a target or a direction and two titled beats.
  EXPECT_TRUE(has(problemsOf("## Hook\nHi.\n## Thanks\nBye for today.\n", 2), DraftChecks::kNoCallToAction));
  // Only the last title differs from the draft above, so the title decides whether a beat counts
  // as the close.
  EXPECT_FALSE(has(problemsOf("## Hook\nHi.\n## Weekend\nBye for today.\n", 2), DraftChecks::kNoCallToAction));
  EXPECT_FALSE(has(problemsOf("## Hook\nHi.\n## Thanks\nBye for today.\n"), DraftChecks::kNoCallToAction));
  // "Subscribe" and 15 more words are 16, or 6.4 s.
  EXPECT_TRUE(has(problemsOf("## Hook\nHi.\n## Close\nSubscribe " + words(15) + "\n", 9),
                  "The call to action \"Close\" runs about 6.4 s: keep it to 5 s or less."));
}

TEST(DraftChecks, EveryWordingSentence) {
  // Puts the text under test in the second beat, so the hook's limits don't touch it and sentences
  // that name a beat say "Body".
  const auto one = [](const std::string& beat, std::string brief = {}) {
    return problemsOf("## Hook\nHi.\n## Body\n" + beat + "\n", std::nullopt, std::move(brief));
  };
  // Each text is paired with its complete list of problems, and an empty list means it must pass.
  // Several pairs mark a limit: one "not just" contrast passes and two don't; 25 words in a
  // sentence pass and 26 don't; a hyphen inside a word passes and one between spaces counts as a
  // dash. The stock phrase sentence quotes four of the five phrases in its text, and not in the
  // order they appear.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Seamlessly done.",
       {"Stock phrases make it sound machine-written: \"seamless\", \"seamlessly\". Say it plainly."}},
      {"Delve, pivotal, tapestry, showcase and a deep dive.",
       {"Stock phrases make it sound machine-written: \"deep dive\", \"delve\", \"tapestry\", \"pivotal\". Say it "
        "plainly."}},
      {"It's not just fast.", {}},
      {"It's not just fast, it's not only cheap.", {"2 \"not just X, but Y\" contrasts: keep one at most."}},
      {"As my old teacher once said, go.",
       {"Beat \"Body\" quotes someone: keep it only if it's real, with [note: source: who, where] in the beat, or cut "
        "it."}},
      {"As my old teacher once said, go.\n[note: source: keynote 2007]", {}},
      {"It is 40% faster.",
       {"Beat \"Body\" (\"40%\") cites a figure the person didn't give: use [fill: the real figure] instead."}},
      {"It is 3x faster and 3 times better.",
       {"Beat \"Body\" (\"3x faster\") cites a figure the person didn't give: use [fill: the real figure] instead.",
        "Beat \"Body\" (\"3 times better\") cites a figure the person didn't give: use [fill: the real figure] "
        "instead."}},
      {"It is [fill: 40]% faster.", {}},
      {run(25) + ".", {}},
      {run(26) + ".",
       {"Hard to say in one breath, \"Body\": \"word word word word word word\u2026\" (26 words): keep spoken "
        "sentences under 25 words."}},
      {"A well-known fact: yes.", {}},
      {"A - b.",
       {"Beat \"Body\" has a semicolon, brackets or a dash, which don't read aloud: use a full stop, a comma or // "
        "for a pause."}},
      {"Close ) only.", {}},
  };
  for (const auto& [beat, problems] : cases) EXPECT_EQ(one(beat), problems) << beat;
  EXPECT_TRUE(one("It is 40% faster.", "we measured 40% in March").empty()) << "the brief gave the figure";
  // Three beats with semicolons: one problem, naming the first.
  EXPECT_EQ(problemsOf("## Hook\nHi.\n## One\nA; b.\n## Two\nC; d.\n"),
            std::vector<std::string>{"Beat \"One\" has a semicolon, brackets or a dash, which don't read aloud: use a "
                                     "full stop, a comma or // for a pause."});
  // Blanks are kept in order with repeats; a script of notes only has none.
  ScriptDraft draft;
  // The marker is read in either case, and the same blank twice stays two entries.
  draft.markdown = "## Hook\nOn [fill: the date] and [FILL: the date].\n";
  EXPECT_EQ(ScriptDraftReport::build(draft, 150).fills, (std::vector<std::string>{"the date", "the date"}));
  // A blank inside a note is not spoken, so it doesn't count. The result is no list at all, not an
  // empty one.
  draft.markdown = "## Hook\n[note: [fill: x]]\n";
  EXPECT_EQ(ScriptDraftReport::build(draft, 150).fills, std::nullopt);
  draft.markdown = "## Hook\nOn [fill: the date].\n";
  draft.verbatim = true;
  EXPECT_EQ(ScriptDraftReport::build(draft, 150).fills, std::nullopt) << "a verbatim draft has no blanks";
}

}  // namespace
}  // namespace brevanto
