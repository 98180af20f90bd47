/*
 * Checks the transcript from its file form to its edits. The file cases save into a scratch folder
 * and compare the exact text or decode it again; the later ones split text into words, spread
 * words over a span of time, and correct words or assign speakers. An edit returns a new
 * transcript, or nothing when it cannot apply, and leaves the one it was called on as it was. That
 * is why the tests build the expected value from the same transcript after the call.
 */
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/transcript/Transcript.h"
#include "support/ScratchFolder.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

using testing::word;

Transcript decode(const std::string& text) { return Transcript::fromJson(parseJson(text)); }

// ---- transcript.json ----------------------------------------------------------------

TEST(TranscriptFile, WritesCompactSortedTextWithoutAbsentOptionals) {
  ScratchFolder folder;
  Transcript t;
  t.locale = "hi-IN";
  t.source = ProjectBundle::Track::microphone;
  t.speakers = std::vector<std::string>{"A", "B"};
  t.engine = SpeechEngineID::indicConformer;
  t.detected = true;
  // The first word has a confidence and a speaker and the second has neither, so one file shows
  // both the written and the omitted form.
  t.words = {word("नमस्ते,", 100, 300.25, 0.5, 1), word("hi", 300.25, 400)};
  t.save(folder.path());

  EXPECT_EQ(readFile(folder.path() / "transcript.json"),
            R"({"detected":true,"engine":"indicconformer","locale":"hi-IN","source":"microphone",)"
            R"("speakers":["A","B"],"version":1,"words":[{"confidence":0.5,"endMs":300.25,"speaker":1,)"
            R"("startMs":100,"text":"नमस्ते,"},{"endMs":400,"startMs":300.25,"text":"hi"}]})");

  Transcript bare;
  bare.locale = "en-US";
  bare.source = ProjectBundle::Track::systemAudio;
  // Saves over the file from above: the exact comparison also shows that nothing of the longer
  // text is left behind.
  bare.save(folder.path());
  EXPECT_EQ(readFile(folder.path() / "transcript.json"),
            R"({"locale":"en-US","source":"systemAudio","version":1,"words":[]})");
}

TEST(TranscriptFile, FractionalTimesRoundTripExactly) {
  ScratchFolder folder;
  Transcript t;
  t.locale = "en-US";
  t.engine = SpeechEngineID::sarvam;
  t.speakers = std::vector<std::string>{"Ann"};
  // Values that a shortened number format would damage: 0.1 + 0.2 is not the double 0.3, 1.0 / 3.0
  // needs all its digits, and 1e-7 and 5e300 are at far ends of the scale. The comparisons are
  // exact, with no tolerance.
  t.words = {word("a", 0.1 + 0.2, 1.0 / 3.0, 0.987654321, 0), word("b", 1e-7, 123456789.123456789),
             word("c", -0.0, 5e300)};
  t.save(folder.path());
  const Transcript back = decode(readFile(folder.path() / "transcript.json"));
  EXPECT_EQ(back, t);
  EXPECT_EQ(back.words[0].startMs, 0.1 + 0.2);
  EXPECT_EQ(back.words[0].endMs, 1.0 / 3.0);
}

TEST(TranscriptFile, NullOptionalsReadAsAbsentAndUnknownKeysAreIgnored) {
  const Transcript t = decode(
      R"({"version":7,"locale":"ta-IN","source":"camera","words":[{"text":"x","startMs":1,"endMs":2,)"
      R"("confidence":null,"speaker":null,"extra":1}],"speakers":null,"engine":null,"detected":null,"more":[]})");
  EXPECT_EQ(t.version, 7);  // the version is not checked
  EXPECT_EQ(t.source, ProjectBundle::Track::camera);
  EXPECT_FALSE(t.speakers);
  EXPECT_FALSE(t.engine);
  EXPECT_FALSE(t.detected);
  EXPECT_EQ(t.words, std::vector<Word>{word("x", 1, 2)});
}

TEST(TranscriptFile, AnyMissingOrMalformedRequiredValueFailsTheWholeFile) {
  // The base for the cases below. It must decode as it stands, which is asserted first; otherwise
  // the failures would prove nothing about the changed key.
  const Json good = parseJson(R"({"version":1,"locale":"en","source":"microphone","engine":"apple",)"
                              R"("words":[{"text":"x","startMs":1,"endMs":2,"speaker":0}]})");
  ASSERT_NO_THROW(Transcript::fromJson(good));

  struct Case {
    const char* pointer;
    Json value;  // null here means: remove the key
    const char* path;
  };
  // The first seven cases remove a required key. The others give a wrong value: names are matched
  // exactly, including upper and lower case, a number in quotes is no number, 0.5 is no speaker
  // index and 1 is no boolean. The engine may be absent, but a bad one still fails the file.
  const Case cases[] = {
      {"/version", nullptr, "version"},
      {"/locale", nullptr, "locale"},
      {"/words", nullptr, "words"},
      {"/source", nullptr, "source"},
      {"/words/0/text", nullptr, "words[0].text"},
      {"/words/0/startMs", nullptr, "words[0].startMs"},
      {"/words/0/endMs", nullptr, "words[0].endMs"},
      {"/source", "mic", "source"},
      {"/source", "Microphone", "source"},
      {"/engine", "Apple", "engine"},
      {"/engine", "whisper", "engine"},
      {"/version", "1", "version"},
      {"/words/0/startMs", "1", "words[0].startMs"},
      {"/words/0/speaker", 0.5, "words[0].speaker"},
      {"/detected", 1, "detected"},
  };
  for (const auto& c : cases) {
    // A fresh copy each time, so that the changes do not add up.
    Json j = good;
    const Json::json_pointer at(c.pointer);
    // Erasing goes through the parent object: for /words/0/text that is the first word, for
    // /version the root.
    if (c.value.is_null())
      j[at.parent_pointer()].erase(at.back());
    else
      j[at] = c.value;
    try {
      Transcript::fromJson(j);
      ADD_FAILURE() << c.pointer << " was accepted";
    } catch (const DecodingError& e) {
      // The path tells which value failed, with list positions in brackets, so a case that fails
      // for some other reason is noticed.
      EXPECT_EQ(e.path(), c.path) << c.pointer;
    }
  }
  EXPECT_THROW(Transcript::fromJson(Json::array()), DecodingError);
}

TEST(TranscriptFile, AFailedSaveLeavesTheEarlierFileAsItWas) {
  ScratchFolder folder;
  Transcript t;
  t.locale = "en";
  t.words = {word("kept", 0, 1)};
  t.save(folder.path());
  const std::string before = readFile(folder.path() / "transcript.json");

  Transcript broken = t;
  // JSON has no form for infinity, so encoding must fail. The words are otherwise those already on
  // disk.
  broken.words[0].endMs = std::numeric_limits<double>::infinity();
  EXPECT_THROW(broken.save(folder.path()), EncodingError);
  EXPECT_EQ(readFile(folder.path() / "transcript.json"), before);
  // One entry in the folder: the failed save leaves no partial or temporary file beside the
  // transcript.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

  // Saving does not create the folder it is given.
  EXPECT_THROW(t.save(folder.path() / "missing"), FileError);
}

// ---- splitting and spreading ------------------------------------------------------------

TEST(WordSplitting, SplitsAtEveryKindOfWhiteSpaceAndKeepsPunctuation) {
  // Besides the ASCII kinds this has an ideographic space, a no-break space and a line separator.
  // Runs of them, and those at either end, give no empty words.
  EXPECT_EQ(splitWords("  Hello,\tworld!\u3000\u00A0 क्या\u2028हाल\r\nहै?  "),
            (std::vector<std::string>{"Hello,", "world!", "क्या", "हाल", "है?"}));
  EXPECT_TRUE(splitWords(" \t\n\u2003").empty());
  EXPECT_TRUE(splitWords("").empty());
}

TEST(WordSpread, TimesEachWordByItsShareOfCharacters) {
  // Six characters share 600 ms, so each is worth 100 ms: a gets 100, bb 200 and ccc 300. The
  // spaces take no time.
  const auto words = Word::spread("a bb ccc", std::nullopt, 0, 600);
  EXPECT_EQ(words, (std::vector<Word>{word("a", 0, 100), word("bb", 100, 300), word("ccc", 300, 600)}));

  // Shares count user-perceived characters: a flag and a letter with a combining
  // accent are one character each, not several bytes or code units.
  const auto graphemes = Word::spread("\U0001F1EE\U0001F1F3 e\u0301 xy", 0.5, 1000, 1400);
  // The characters count 1, 1 and 2, so 400 ms gives 100 ms for each one. Counting code points
  // would make it 2, 2 and 2 and end the first word at about 1133.
  ASSERT_EQ(graphemes.size(), 3u);
  EXPECT_EQ(graphemes[0].endMs, 1100);
  EXPECT_EQ(graphemes[1].endMs, 1200);
  EXPECT_EQ(graphemes[2].endMs, 1400);
  for (const auto& w : graphemes) {
    EXPECT_EQ(w.confidence, 0.5);
    EXPECT_FALSE(w.speaker);
  }
}

TEST(WordSpread, EdgeSpans) {
  EXPECT_TRUE(Word::spread("   ", 1.0, 0, 100).empty());
  // A span that ends before it begins gives no words, even for a single word. A span of zero
  // length, as in the last case, is allowed and puts all the words at the same instant.
  EXPECT_TRUE(Word::spread("a b", 1.0, 200, 100).empty());
  EXPECT_TRUE(Word::spread("a", 1.0, 200, 100).empty());
  // A lone word takes the start and end of the span exactly.
  EXPECT_EQ(Word::spread("  one  ", 0.25, 5.5, 7.25), std::vector<Word>{word("one", 5.5, 7.25, 0.25)});
  EXPECT_EQ(Word::spread("a b", std::nullopt, 50, 50), (std::vector<Word>{word("a", 50, 50), word("b", 50, 50)}));
}

// ---- corrections and speakers ------------------------------------------------------------

class TranscriptEdits : public ::testing::Test {
 protected:
  // Six words with the irregularities the edits must respect: a 50 ms gap between w3 and w4, no
  // speaker on w2 and w4, and a different confidence on some. The last valid index is 5.
  void SetUp() override {
    t.locale = "en-US";
    t.source = ProjectBundle::Track::systemAudio;
    t.engine = SpeechEngineID::apple;
    t.detected = false;
    t.speakers = std::vector<std::string>{"Ann", "Bob"};
    t.words = {word("w0", 0, 100, 0.9, 0),   word("w1", 100, 200, 0.9, 0), word("w2", 200, 300, 0.9),
               word("w3", 300, 400, 0.8, 1), word("w4", 450, 500, 0.7),    word("w5", 500, 600, 0.6, 0)};
  }
  Transcript t;
};

TEST_F(TranscriptEdits, ReplacingWithAsManyWordsKeepsTimesAndSpeakers) {
  // Both ends of the range are included. With two words for two, each takes over the times and
  // speaker of the one it replaces, so the gap from 400 to 450 stays; the confidence becomes 1.0.
  const auto r = t.replaceWords(3, 4, "three  four");
  ASSERT_TRUE(r);
  Transcript expected = t;
  expected.words[3] = word("three", 300, 400, 1.0, 1);
  expected.words[4] = word("four", 450, 500, 1.0);
  EXPECT_EQ(*r, expected);
}

TEST_F(TranscriptEdits, ReplacingWithADifferentCountSpreadsOverTheSpan) {
  const auto one = t.replaceWords(3, 4, "merged");
  ASSERT_TRUE(one);
  Transcript expected = t;
  expected.words.erase(expected.words.begin() + 3, expected.words.begin() + 5);
  // One word for two covers 300..500, from the start of w3 to the end of w4, across the gap. It
  // has speaker 1, as w3 did, although w4 had none.
  expected.words.insert(expected.words.begin() + 3, word("merged", 300, 500, 1.0, 1));
  EXPECT_EQ(*one, expected);

  const auto three = t.replaceWords(2, 2, "ab c d");
  ASSERT_TRUE(three);
  ASSERT_EQ(three->words.size(), 8u);
  // Four characters share the 100 ms of w2, 25 ms each. w2 had no speaker, so none of the three
  // gets one. The transcript grows from 6 to 8 words, and w3 moves on to index 5.
  EXPECT_EQ(three->words[2], word("ab", 200, 250, 1.0));
  EXPECT_EQ(three->words[3], word("c", 250, 275, 1.0));
  EXPECT_EQ(three->words[4], word("d", 275, 300, 1.0));
  EXPECT_EQ(three->words[5], t.words[3]);
}

TEST_F(TranscriptEdits, CorrectionsThatCannotApplyReturnNothing) {
  struct Case {
    std::ptrdiff_t first, last;
    const char* text;
  };
  const Case cases[] = {
      {3, 4, ""},
      {3, 4, " \n "},
      {3, 6, "x"},
      {-1, 2, "x"},
      {0, 99, "x"},
      // Reversed ranges, including one whose span (word 1's start to word 0's
      // end) is not backwards in time.
      {4, 3, "x"},
      {1, 0, "x y"},
      {5, 0, "x y z"},
      {4, 3, ""},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(t.replaceWords(c.first, c.last, c.text)) << c.first << ".." << c.last << " '" << c.text << "'";
  // With no words even index 0 is out of range.
  EXPECT_FALSE(Transcript{}.replaceWords(0, 0, "x"));
}

TEST_F(TranscriptEdits, ReplacingOverABackwardSpanIsRefusedRatherThanDeletingWords) {
  t.words[3].startMs = 700;  // reported backwards by a recogniser
  // The span would run from 700 back to 500, and spreading over a backward span gives no words, so
  // going on would remove w3 and w4 and put nothing in their place.
  EXPECT_FALSE(t.replaceWords(3, 4, "one two three"));
  EXPECT_TRUE(t.replaceWords(3, 4, "one two"));  // same count: times untouched
}

TEST_F(TranscriptEdits, AssignsASpeakerToARange) {
  const auto r = t.assignSpeaker(1, 0, 2);
  ASSERT_TRUE(r);
  Transcript expected = t;
  // The range includes w2, which had no speaker before: assigning fills in missing labels as well
  // as changing others.
  for (int i = 0; i <= 2; ++i) expected.words[i].speaker = 1;
  EXPECT_EQ(*r, expected);

  struct Case {
    int speaker;
    std::ptrdiff_t first, last;
  };
  // Two names allow speakers 0 and 1, so 2 and -1 are refused; the rest are ranges that leave 0..5
  // or run backwards.
  const Case refused[] = {{2, 0, 1}, {-1, 0, 1}, {0, -1, 1}, {0, 0, 6}, {0, 3, 2}, {0, 5, 0}};
  for (const auto& c : refused)
    EXPECT_FALSE(t.assignSpeaker(c.speaker, c.first, c.last)) << c.speaker << " " << c.first << ".." << c.last;

  t.speakers.reset();
  // A speaker is an index into the names, so without names even 0 is refused.
  EXPECT_FALSE(t.assignSpeaker(0, 0, 1));
}

TEST_F(TranscriptEdits, SpeakerRunsGroupConsecutiveWords) {
  using Run = Transcript::SpeakerRun;
  // A run is the speaker with its first and last word, both included. Words without a speaker form
  // runs of their own, so the runs cover the whole transcript without holes.
  EXPECT_EQ(t.speakerRuns(),
            (std::vector<Run>{{0, 0, 1}, {std::nullopt, 2, 2}, {1, 3, 3}, {std::nullopt, 4, 4}, {0, 5, 5}}));
  t.words[3].speaker.reset();
  // With w3 unlabelled too, words 2 to 4 join into one run.
  EXPECT_EQ(t.speakerRuns()[1], (Run{std::nullopt, 2, 4}));
  EXPECT_TRUE(Transcript{}.speakerRuns().empty());
}

// Transcribing again splits the speech into other words: each new word takes the
// speaker the earlier words at its time had.
TEST(TranscriptSpeakers, ANewTranscriptTakesTheSpeakersOfTheEarlierOneByTime) {
  Transcript earlier;
  earlier.speakers = std::vector<std::string>{"Ana", "Ben"};
  earlier.words = {word("hello", 0, 400, 1, 0),   word("there", 400, 900, 1, 0), word("hi", 1000, 1300, 1, 1),
                   word("Ana", 1300, 1700, 1, 1), word("um", 1800, 1900, 1),     word("bye", 5000, 5400, 1, 0)};
  Transcript fresh;
  // It overlaps two earlier words by 400 ms each, both of speaker 0.
  fresh.words = {word("hello", 0, 800, 0.9),        // all of it over speaker 0
                 word("there-hi", 850, 1050, 0.9),  // 50 ms of each: the lower number keeps the tie
                 word("hi", 1050, 1300, 0.9),       // speaker 1
                 word("Ana", 1300, 1700, 0.9),
                 word("hmm", 1750, 1950, 0.9),  // only an unlabelled word: the nearest labelled within a second
                 word("so", 3000, 3200, 0.9),   // no labelled word within a second
                 word("bye", 5100, 5500, 0.9)};
  // For "hmm" the nearest labelled word ends at 1700, 50 ms before it, so it gets speaker 1. For
  // "so" the nearest are 1300 ms before and 1800 ms after, both beyond the second. "bye" overlaps
  // its earlier self from 5100 to 5400.
  const Transcript kept = fresh.withSpeakersOf(earlier);
  EXPECT_EQ(kept.speakers, earlier.speakers);
  std::vector<std::optional<int>> speakers;
  for (const Word& w : kept.words) speakers.push_back(w.speaker);
  EXPECT_EQ(speakers, (std::vector<std::optional<int>>{0, 0, 1, 1, 1, std::nullopt, 0}));
  EXPECT_EQ(kept.words[2].text, "hi") << "only the speakers change";
  EXPECT_EQ(kept.words[2].confidence, 0.9);

  Transcript unlabelled;
  unlabelled.words = {word("hello", 0, 400, 1)};
  EXPECT_EQ(fresh.withSpeakersOf(unlabelled), fresh) << "nobody to carry over";
}

TEST(WordHash, EqualWordsHashAlike) {
  std::unordered_set<Word> set{word("a", 0, 1, 0.5, 1), word("a", 0, 1, 0.5, 1), word("a", 0, 1, 0.5),
                               word("a", -0.0, 1, 0.5, 1)};
  // The first two are the same, and -0.0 equals 0.0, so the fourth must hash like them although
  // its bits differ. The one without a speaker is the second member.
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace brevanto
