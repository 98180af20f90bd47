/*
 * Tests how the words of a spoken take become a record of moments: a hook, key phrases, mentions
 * and section starts. The tests build timed words and check three routes to that record: fixed
 * rules applied to the words, a drafted choice matched back against its sentences, and the picker
 * that asks a model for a draft and returns the rules' record when it has none to use. The
 * record's JSON form and the request sent to the model are covered as well. Word ranges are
 * inclusive index pairs into the take, and spacing is measured between word starts, so the exact
 * start times decide most expected results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/analysis/Sentences.h"
#include "model/analysis/TakeMoments.h"

namespace brevanto {
namespace {

using Kind = TakeMoments::Mention::Kind;
using Phrase = TakeMoments::Phrase;
using Mention = TakeMoments::Mention;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A take told sentence by sentence: each said() adds its words, wordMs long and
// 50 ms apart, after a pause (from the end of the words before).
struct Take {
  std::vector<Word> words;
  // Read as each word is added, so a change affects only the words added afterwards. A test that
  // needs another word length has to set it before its first said().
  double wordMs = 300;

  // Splits on single spaces and appends to the take. The pause counts from the end of the last
  // word already there, and the first word of an empty take starts at 0 whatever the pause. With
  // the defaults, words within a sentence start 350 ms apart.
  Take& said(std::string_view text, double pauseMs = 300) {
    double t = words.empty() ? 0 : words.back().endMs + pauseMs;
    bool first = true;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(' ', at);
      if (end == std::string_view::npos) end = text.size();
      // Two spaces in a row give an empty piece, which is skipped without moving the clock.
      if (end > at) {
        if (!first) t += 50;
        words.push_back({std::string(text.substr(at, end - at)), t, t + wordMs, std::nullopt, std::nullopt});
        t += wordMs;
        first = false;
      }
      // When no space is left, end equals the text's size, so this steps one past it and ends the
      // loop.
      at = end + 1;
    }
    return *this;
  }
  // Silence of ms more before the next sentence then() adds.
  Take& wait(double ms) {
    // Adds up over several calls and takes effect only at the next then(). said() ignores it, and
    // a wait() after the last sentence changes nothing.
    pendingMs += ms;
    return *this;
  }
  Take& then(std::string_view text) {
    // The waited silence comes on top of the usual 300 ms, so after wait(6000) the sentence starts
    // 6300 ms after the words before it ended.
    said(text, 300 + pendingMs);
    pendingMs = 0;
    return *this;
  }
  double pendingMs = 0;
};

TEST(MomentsByRules, NoWordsGiveTheEmptyRecord) {
  const TakeMoments moments = TakeMoments::byRules({});
  // Comparing with a default record also pins the defaults: no hook, empty lists and the picker
  // "rules".
  EXPECT_EQ(moments, TakeMoments{});
  EXPECT_FALSE(moments.hook);
  EXPECT_EQ(moments.picker, "rules");
}

TEST(MomentsByRules, HookRules) {
  struct Case {
    const char* name;
    std::vector<const char*> sentences;
    std::size_t hook;  // sentence index
  };
  // The cases follow the order in which the rules are tried: a question or exclamation of at least
  // 4 words among the first three sentences, then the first sentence of 4 to 20 words, then the
  // first sentence. The second case shows that order, since its 4-word exclamation wins over an
  // opening sentence of ten words that would also qualify. The last case has sentences of 2 and 21
  // words, just outside both limits.
  const std::vector<Case> cases = {
      {"a 3-word question is passed over", {"Is it good?", "This is a sentence of ten words in all here."}, 1},
      {"a 4-word exclamation as the third sentence",
       {"This is a sentence of ten words in all here.", "Short one.", "We really did it!"},
       2},
      {"a question as the fourth does not count",
       {"This is a sentence of ten words in all here.", "Two words.", "Two more.", "Did it work out?"},
       0},
      {"the first of 4 to 20 words", {"Hi.", "So this is how it starts.", "Another of six words here."}, 1},
      {"else the first sentence",
       {"Hi there.",
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen "
        "eighteen nineteen twenty twentyone."},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Take take;
    std::vector<WordRange> ranges;
    for (const char* s : c.sentences) {
      // The word count before and after said() gives the sentence's inclusive range without
      // relying on the sentence splitting under test.
      const int first = static_cast<int>(take.words.size());
      take.said(s);
      ranges.push_back({first, static_cast<int>(take.words.size()) - 1});
    }
    const auto moments = TakeMoments::byRules(take.words);
    ASSERT_TRUE(moments.hook);
    EXPECT_EQ(moments.hook->words, ranges[c.hook]);
    EXPECT_EQ(moments.hook->text, c.sentences[c.hook]);
  }
}

TEST(MomentsByRules, OneSentenceIsTheHookWithNoKeyPhrasesOrSections) {
  Take take;
  // The sentence holds a number and a long word that would be key phrases elsewhere, but words
  // inside the hook are left out. "40%" is no mention either: it starts 1400 ms after "Brevanto",
  // less than the 5 s that mentions must be apart.
  take.said("Today Brevanto ships photosynthesis at 40% off.");
  const auto moments = TakeMoments::byRules(take.words);
  ASSERT_TRUE(moments.hook);
  EXPECT_EQ(moments.hook->words, (WordRange{0, 6}));
  EXPECT_THAT(moments.keyPhrases, IsEmpty());
  EXPECT_THAT(moments.sectionStarts, IsEmpty());
  EXPECT_THAT(moments.mentions, ElementsAre(Mention{{1, 1}, "Brevanto", Kind::name}));
}

// The key phrase of each sentence after an opening hook.
std::vector<Phrase> keyPhrasesOf(std::vector<const char*> sentences) {
  // The opening sentence takes the hook, so the sentences under test stay free to give key
  // phrases. The 6 s wait after each of them keeps the spacing rule from dropping any.
  Take take;
  take.said("This opening sentence is the hook.");
  for (const char* s : sentences) take.then(s).wait(6000);
  return TakeMoments::byRules(take.words).keyPhrases;
}

TEST(MomentsByRules, KeyPhraseCandidates) {
  struct Case {
    const char* sentence;
    std::optional<std::string> phrase;
  };
  const std::vector<Case> cases = {
      {"Photosynthesis, says 3D.", "3d"},  // a number beats every length
      {"We cut 40% of waiting.", "40"},
      {"Photosynthesis, mostly.", "photosynthesis"},
      {"Basically, something happened.", "happened"},  // common words are never candidates
      {"Basically, really.", std::nullopt},
      {"Consonant, dandelion.", "consonant"},  // equal lengths: the earlier
      {"Short words here.", std::nullopt},
      {"Anything, because!", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const auto phrases = keyPhrasesOf({c.sentence});
    if (!c.phrase) {
      EXPECT_THAT(phrases, IsEmpty());
      continue;
    }
    // A rule-made key phrase is a single word, so its range starts and ends at the same index. Its
    // text is lowercased and stripped of punctuation: "3D." becomes "3d" and "40%" becomes "40".
    ASSERT_EQ(phrases.size(), 1U);
    EXPECT_EQ(phrases[0].text, *c.phrase);
    EXPECT_EQ(phrases[0].words.first, phrases[0].words.last);
  }
}

TEST(MomentsByRules, KeyPhrasesAreSixSecondsApartAndAtMostSix) {
  // The two values sit on either side of the limit: phrases exactly 6000 ms apart are both kept,
  // and one millisecond less drops the later one.
  for (const double spacing : {5999.0, 6000.0}) {
    SCOPED_TRACE(spacing);
    Take take;
    take.said("This opening sentence is the hook.");
    take.said("Wonderful.");
    // The next sentence starts `spacing` after "Wonderful." started.
    const double start = take.words.back().startMs + spacing;
    // Added by hand because said() counts its pause from the end of the word before, while the
    // spacing rule counts from start to start.
    take.words.push_back({"Marvellous.", start, start + 300, std::nullopt, std::nullopt});
    EXPECT_EQ(TakeMoments::byRules(take.words).keyPhrases.size(), spacing < 6000 ? 1U : 2U);
  }
  // The starts are 6600 ms apart (a 300 ms word, then 6300 ms of silence), so spacing drops none
  // of the eight and only the limit of six cuts the list. Repeating the same word doesn't matter
  // here.
  std::vector<const char*> many(8, "Wonderful.");
  EXPECT_EQ(keyPhrasesOf(many).size(), 6U);
}

TEST(MomentsByRules, Mentions) {
  struct Case {
    const char* name;
    std::vector<const char*> sentences;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"never the first word of a sentence", {"Brevanto works."}, {}},
      {"short words and three contractions", {"so Al and I'm and I've and I'll", "so I\u2019m."}, {"I\u2019m"}},
      {"lowercase words", {"so brevanto works."}, {}},
      {"a number and the next word", {"it is 40% faster."}, {"40% faster"}},
      {"a number that ends its sentence", {"we got 40%."}, {"40"}},  // % is punctuation
      {"a name stripped of punctuation", {"we used \u201CBrevanto,\u201D here."}, {"Brevanto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Take take;
    // The wait puts mentions of different sentences more than 5 s apart, so a missing text means
    // that its word was refused, not that it came too soon.
    for (const char* s : c.sentences) take.then(s).wait(6000);
    std::vector<std::string> texts;
    for (const auto& m : TakeMoments::byRules(take.words).mentions) texts.push_back(m.text);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(MomentsByRules, MentionKindsRangesAndSpacing) {
  Take take;
  // The words start 350 ms apart, which puts "40%" at 350 ms and "Brevanto" at 1400 ms.
  take.said("so 40% faster and Brevanto.");
  const auto moments = TakeMoments::byRules(take.words);
  // "faster" is covered by the number; "Brevanto" is within 5 s of it.
  EXPECT_THAT(moments.mentions, ElementsAre(Mention{{1, 2}, "40% faster", Kind::number}));

  for (const double apart : {4000.0, 5000.0}) {
    SCOPED_TRACE(apart);
    // One sentence: "so Paris and and ... Berlin.", a word a second.
    std::vector<Word> two = {{"so", 0, 300, std::nullopt, std::nullopt},
                             {"Paris", 1000, 1300, std::nullopt, std::nullopt}};
    // The filler words leave gaps of 700 ms, so "Berlin." stays in the same sentence as "Paris".
    // After a long silence it could open a sentence of its own, and a sentence's first word is no
    // mention. Four seconds apart takes three fillers, five seconds takes four.
    for (double t = 2000; t < 1000 + apart; t += 1000) two.push_back({"and", t, t + 300, std::nullopt, std::nullopt});
    two.push_back({"Berlin.", 1000 + apart, 1300 + apart, std::nullopt, std::nullopt});
    EXPECT_EQ(TakeMoments::byRules(two).mentions.size(), apart < 5000 ? 1U : 2U);
  }
}

TEST(MomentsByRules, TheSentenceThatReachesSixMentionsIsScannedToItsEnd) {
  Take take;
  // Just over the 5 s that mentions must be apart, so neighbouring names can both be kept.
  take.wordMs = 4960;  // 5010 ms from one word's start to the next's
  take.said("so Ann Bob Cat Dan Eve Fay Gus Hal.");
  // "Ivy" starts more than 10 s after "Hal", so spacing would allow it. It is left out because six
  // mentions were already reached when the first sentence ended, while that sentence still gave
  // all eight of its names.
  take.said("so Ivy.", 300);
  const auto mentions = TakeMoments::byRules(take.words).mentions;
  EXPECT_EQ(mentions.size(), 8U);
  EXPECT_EQ(mentions.back().text, "Hal");
}

TEST(MomentsByRules, SectionStartsAfterLongPausesFifteenSecondsApart) {
  struct Case {
    double pauseMs;
    double afterMs;  // since the first word
    bool starts;
  };
  // Each limit is tested at its value and one millisecond below, with the other condition met: a
  // pause of 1200 ms, and 15000 ms since the take began. Both have to hold for a section to start.
  const std::vector<Case> cases = {
      {1199, 20000, false},
      {1200, 20000, true},
      {1200, 14999, false},
      {1200, 15000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pauseMs << " ms pause, " << c.afterMs << " ms in");
    Take take;
    take.said("This opening sentence is the hook.");
    // Sentences of one word, 300 ms apart, until the pause.
    while (take.words.back().endMs + c.pauseMs + 300 < c.afterMs) take.said("more.", 300);
    const double start = c.afterMs;
    // Moves the end of the last filler word so that the pause is exact. The loop stops with that
    // end within 300 ms of the wanted one, so the word, 300 ms long, still ends after it starts.
    take.words.back().endMs = start - c.pauseMs;
    take.words.push_back({"Next.", start, start + 300, std::nullopt, std::nullopt});
    const auto starts = TakeMoments::byRules(take.words).sectionStarts;
    if (c.starts)
      EXPECT_THAT(starts, ElementsAre(static_cast<int>(take.words.size()) - 1));
    else
      EXPECT_THAT(starts, IsEmpty());
  }
}

TEST(TakeMomentsJson, RoundTripsWithItsKeys) {
  TakeMoments moments;
  moments.hook = Phrase{{0, 4}, "Is this the fastest way?"};
  moments.keyPhrases = {Phrase{{7, 7}, "40"}};
  moments.mentions = {Mention{{7, 8}, "40% faster", Kind::number}, Mention{{12, 12}, "Brevanto", Kind::name},
                      Mention{{14, 18}, "ship it before it's done", Kind::quote}};
  moments.sectionStarts = {10, 30};
  moments.picker = "on-device";
  const Json json = moments.toJson();
  EXPECT_EQ(json, parseJson(R"({"hook": {"words": [0, 4], "text": "Is this the fastest way?"},
    "keyPhrases": [{"words": [7, 7], "text": "40"}],
    "mentions": [{"words": [7, 8], "text": "40% faster", "kind": "number"},
                 {"words": [12, 12], "text": "Brevanto", "kind": "name"},
                 {"words": [14, 18], "text": "ship it before it's done", "kind": "quote"}],
    "sectionStarts": [10, 30], "picker": "on-device"})"));
  EXPECT_EQ(TakeMoments::fromJson(json), moments);

  // A record without a hook leaves the key out rather than writing null, and reading accepts its
  // absence. The other four keys are required, as the loop below checks.
  const Json empty = TakeMoments{}.toJson();
  EXPECT_FALSE(empty.contains("hook"));
  EXPECT_EQ(TakeMoments::fromJson(empty), TakeMoments{});

  Json unknown = json;
  // A stored record is read strictly: a kind outside the three known ones is an error. A model's
  // draft is treated more gently, since there an unknown kind becomes a name.
  unknown["mentions"][1]["kind"] = "person";
  EXPECT_THROW(TakeMoments::fromJson(unknown), DecodingError);
  for (const char* key : {"keyPhrases", "mentions", "sectionStarts", "picker"}) {
    SCOPED_TRACE(key);
    Json missing = json;
    missing.erase(key);
    EXPECT_THROW(TakeMoments::fromJson(missing), DecodingError);
  }
  Json badRange = json;
  // A range must hold two numbers, so a single index is refused rather than read as a one-word
  // range.
  badRange["keyPhrases"][0]["words"] = Json::array({7});
  EXPECT_THROW(TakeMoments::fromJson(badRange), DecodingError);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Ten sentences, each starting 7 s after the one before.
class MomentsFromDraft : public ::testing::Test {
 protected:
  // Words start 350 ms apart within a sentence and sentences 7000 ms apart, so word i of sentence
  // s starts at 7000 * s + 350 * i. The spacing cases below depend on these times and on the
  // sentence numbers.
  void SetUp() override {
    const std::vector<const char*> texts = {
        "Hi there friends.",                                           // 0: three words
        "Big wins, come from small steps every day.",                  // 1
        "Acme Corp makes twenty percent more with 40% faster tools.",  // 2
        "We shipped the product to Paris last week.",                  // 3
        "Ship it before it is done, they said.",                       // 4
        "Our team at Globex tried it first.",                          // 5
        "The results were really great.",                              // 6
        "Berlin loved the new dashboard feature.",                     // 7
        "Try it for 40% less.",                                        // 8
        "Thanks for watching everyone.",                               // 9
    };
    for (std::size_t s = 0; s < texts.size(); ++s) {
      double t = 7000.0 * static_cast<double>(s);
      std::string_view text = texts[s];
      std::size_t at = 0;
      while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        words.push_back({std::string(text.substr(at, end - at)), t, t + 300, std::nullopt, std::nullopt});
        t += 350;
        at = end + 1;
      }
    }
    sentences = momentSentences(words);
    // The tests index into the sentences by number, so a different split has to stop the test
    // here.
    ASSERT_EQ(sentences.size(), texts.size());
    // The rules start with only a hook and one section start, so a key phrase or mention in a
    // result came from the draft unless the test adds some to the rules first.
    rules.hook = Phrase{sentences[6], "The results were really great."};
    rules.sectionStarts = {sentences[5].first};
  }

  int first(std::size_t sentence) const { return sentences[sentence].first; }
  // Reads the rules at the time of the call, so a test can change them between two conversions of
  // the same draft.
  TakeMoments convert(const MomentsDraft& draft) const {
    return TakeMoments::fromDraft(draft, words, sentences, rules);
  }

  std::vector<Word> words;
  std::vector<WordRange> sentences;
  TakeMoments rules;
};

TEST_F(MomentsFromDraft, HookIsANamedSentenceOfFourWordsOrTheRules) {
  struct Case {
    int sentence;
    std::optional<std::size_t> hook;  // else the rules'
  };
  // Sentences -1 and 10 are out of range and sentence 0 has three words, so all three fall back to
  // the rules' hook. Sentence 9 has exactly four words, the fewest accepted. The picker stays
  // "on-device" even when the hook came from the rules.
  for (const auto& c : std::vector<Case>{{-1, {}}, {10, {}}, {0, {}}, {1, 1}, {9, 9}}) {
    SCOPED_TRACE(c.sentence);
    MomentsDraft draft;
    draft.hookSentence = c.sentence;
    const auto moments = convert(draft);
    EXPECT_EQ(moments.picker, "on-device");
    ASSERT_TRUE(moments.hook);
    if (c.hook) {
      EXPECT_EQ(moments.hook->words, sentences[*c.hook]);
      EXPECT_EQ(moments.hook->text,
                c.sentence == 1 ? "Big wins, come from small steps every day." : "Thanks for watching everyone.");
    } else {
      EXPECT_EQ(moments.hook, rules.hook);
    }
  }
  // With no usable hook in the draft and none from the rules, the record simply has no hook.
  TakeMoments none = rules;
  none.hook.reset();
  EXPECT_FALSE(TakeMoments::fromDraft(MomentsDraft{}, words, sentences, none).hook);
}

TEST_F(MomentsFromDraft, KeyPhrasesAreFoundInTheirOwnSentence) {
  struct Case {
    const char* name;
    int sentence;
    const char* quoted;
    std::optional<Phrase> kept;
  };
  // The kept text comes from the take and not from the draft: "Big Wins!" matches "Big wins," and
  // is stored as "Big wins", with the take's capitals and without the punctuation at its edges.
  const std::vector<Case> cases = {
      {"case and edge punctuation ignored", 1, "Big Wins!", Phrase{{first(1), first(1) + 1}, "Big wins"}},
      {"inner words", 7, "new dashboard", Phrase{{first(7) + 3, first(7) + 4}, "new dashboard"}},
      {"in another sentence only", 2, "small steps", std::nullopt},
      {"a sentence out of range", 10, "great", std::nullopt},
      {"five words", 3, "shipped the product to Paris", std::nullopt},
      {"four words", 3, "shipped the product to", Phrase{{first(3) + 1, first(3) + 4}, "shipped the product to"}},
      {"one word shared with the hook", 6, "great", std::nullopt},
      {"nothing but punctuation", 1, " , ! ", std::nullopt},
      {"longer than its sentence", 0, "hi there friends and more", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MomentsDraft draft;
    draft.hookSentence = 6;
    draft.keyPhrases = {{c.sentence, c.quoted}};
    const auto phrases = convert(draft).keyPhrases;
    if (c.kept)
      EXPECT_THAT(phrases, ElementsAre(*c.kept));
    else
      EXPECT_THAT(phrases, IsEmpty());
  }
}

TEST_F(MomentsFromDraft, FewerThanThreeKeyPhrasesAreToppedUpFromTheRules) {
  MomentsDraft draft;
  draft.hookSentence = 6;
  // "dashboard" starts at 50400 ms. From the rules' list, "feature" at 50750 is too close, while
  // "acme" at 14000 and "less" at 57400 fit. That makes three, so "ship" isn't added although it
  // is far enough away.
  draft.keyPhrases = {{7, "dashboard"}};
  // In the hook; 350 ms after the kept phrase; 6 s and more away; then the list is full.
  rules.keyPhrases = {Phrase{{first(6) + 2, first(6) + 2}, "were"}, Phrase{{first(7) + 5, first(7) + 5}, "feature"},
                      Phrase{{first(2), first(2)}, "acme"}, Phrase{{first(8) + 4, first(8) + 4}, "less"},
                      Phrase{{first(4), first(4)}, "ship"}};
  std::vector<std::string> texts;
  for (const auto& p : convert(draft).keyPhrases) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"acme", "dashboard", "less"}));  // sorted by first word

  // "loved" starts 1050 ms before "dashboard", so spacing counts in both directions. Three is what
  // the topping up aims for, not a guarantee: a phrase that doesn't fit is left out and the list
  // stays at one.
  rules.keyPhrases = {Phrase{{first(7) + 1, first(7) + 1}, "loved"}};
  EXPECT_EQ(convert(draft).keyPhrases.size(), 1U);
}

TEST_F(MomentsFromDraft, MentionsFitTheirKindOnceEachAndSpacedOut) {
  struct Case {
    const char* name;
    std::vector<MomentsDraft::Mention> mentions;
    std::vector<std::pair<std::string, Kind>> kept;
  };
  // In the repeat case, the first "40%" starts 2450 ms after "Acme" and is dropped, yet it still
  // counts as seen, so the one in sentence 8 is refused as a repeat. The case before it shows the
  // same mention kept when nothing came earlier. In the last case the names are at least 5250 ms
  // apart, so "Try" is lost to the limit of six and not to spacing.
  const std::vector<Case> cases = {
      {"an unknown kind is a name", {{5, "Globex", "person"}}, {{"Globex", Kind::name}}},
      {"a lowercase name", {{3, "the product", "name"}}, {}},
      {"a name of five words", {{2, "Acme Corp makes twenty percent", "name"}}, {}},
      {"a name said twice", {{1, "Big Big", "name"}}, {}},
      {"a number without a digit", {{2, "twenty percent", "number"}}, {}},
      {"a number with one", {{2, "40% faster", "number"}}, {{"40% faster", Kind::number}}},
      {"a quote of four words", {{4, "before it is done", "quote"}}, {{"before it is done", Kind::quote}}},
      {"a quote of three", {{4, "it is done", "quote"}}, {}},
      {"3 s after the last kept", {{2, "Acme Corp", "name"}, {2, "40%", "number"}}, {{"Acme Corp", Kind::name}}},
      {"far apart",
       {{2, "Acme Corp", "name"}, {8, "40%", "number"}},
       {{"Acme Corp", Kind::name}, {"40", Kind::number}}},
      {"a repeat of a mention dropped as too close",
       {{2, "Acme Corp", "name"}, {2, "40%", "number"}, {8, "40%", "number"}},
       {{"Acme Corp", Kind::name}}},
      {"in sentence order",
       {{7, "Berlin", "name"}, {2, "Acme", "name"}, {5, "Globex", "name"}},
       {{"Acme", Kind::name}, {"Globex", Kind::name}, {"Berlin", Kind::name}}},
      {"six at most",
       {{1, "Big", "name"},
        {2, "Acme", "name"},
        {3, "Paris", "name"},
        {4, "Ship", "name"},
        {5, "Globex", "name"},
        {7, "Berlin", "name"},
        {8, "Try", "name"}},
       {{"Big", Kind::name},
        {"Acme", Kind::name},
        {"Paris", Kind::name},
        {"Ship", Kind::name},
        {"Globex", Kind::name},
        {"Berlin", Kind::name}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MomentsDraft draft;
    draft.mentions = c.mentions;
    std::vector<std::pair<std::string, Kind>> kept;
    for (const auto& m : convert(draft).mentions) kept.emplace_back(m.text, m.kind);
    EXPECT_EQ(kept, c.kept);
  }
  // The rules' mentions never fill in.
  rules.mentions = {Mention{{first(3) + 5, first(3) + 5}, "Paris", Kind::name}};
  EXPECT_THAT(convert(MomentsDraft{}).mentions, IsEmpty());
}

TEST_F(MomentsFromDraft, SectionStartsAreFirstWordsOfNamedSentences) {
  MomentsDraft draft;
  // Sentence 0 opens the take and starts no section, the second 3 is a repeat, and 12 and -2 are
  // out of range, which leaves 3 and 8.
  draft.sectionStarts = {0, 3, 3, 12, 8, -2};
  EXPECT_THAT(convert(draft).sectionStarts, ElementsAre(first(3), first(8)));
  // Once sentence 0 is dropped nothing is left, and an empty result takes the rules' section
  // starts instead.
  draft.sectionStarts = {0};
  EXPECT_EQ(convert(draft).sectionStarts, rules.sectionStarts);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Answers with a scripted value, or fails; counts and keeps what it was asked.
class ScriptedModel : public MomentsModel {
 public:
  bool available = true;
  std::optional<Json> answer;  // none: the request fails
  std::vector<std::string> prompts;
  Json schema;

  bool isAvailable() const override { return available; }
  Json respond(std::string_view instructions, const std::string& prompt, const Json& s) override {
    EXPECT_EQ(instructions, MomentsRequest::kInstructions);
    // Kept before the failure below, so a request that fails still counts as asked.
    prompts.push_back(prompt);
    schema = s;
    if (!answer) throw Error("The model server is not answering.");
    return *answer;
  }
};

// `count` words in sentences of five, each sentence 2 s after the one before.
std::vector<Word> sentencesOfFive(std::size_t count, const char* text = "word") {
  std::vector<Word> words;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i / 5) * 2000 + static_cast<double>(i % 5) * 300;
    words.push_back({i % 5 == 4 ? std::string(text) + "." : std::string(text), t, t + 250, std::nullopt, std::nullopt});
  }
  return words;
}

// Valid for a take of at least four sentences from sentencesOfFive(), since it names sentences 1,
// 2 and 3 and quotes the helper's default word.
const Json kDraft = parseJson(R"({"hookSentence": 1, "keyPhrases": [{"sentence": 2, "words": "word word"}],
  "mentions": [], "sectionStarts": [3]})");

TEST(PickMoments, TheModelIsAskedForTakesOfAtMost3000Words) {
  struct Case {
    std::size_t words;
    bool available;
    bool asked;
  };
  for (const auto& c :
       std::vector<Case>{{0, true, false}, {3000, true, true}, {3001, true, false}, {3000, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.words << (c.available ? " words" : " words, no model"));
    ScriptedModel model;
    model.available = c.available;
    model.answer = kDraft;
    std::vector<std::string> log;
    const auto words = sentencesOfFive(c.words);
    const auto moments = pickMoments(words, &model, [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(model.prompts.size(), c.asked ? 1U : 0U);
    EXPECT_EQ(moments.picker, c.asked ? "on-device" : "rules");
    if (!c.asked) {
      EXPECT_EQ(moments, TakeMoments::byRules(words));
    }
    // Using the rules because the take is empty or too long, or because no model is available, is
    // a normal outcome and isn't logged. Only a failed or malformed answer is.
    EXPECT_THAT(log, IsEmpty());
  }
  // Both the model and the log may be null, which gives the rules' record.
  EXPECT_EQ(pickMoments(sentencesOfFive(20), nullptr, nullptr), TakeMoments::byRules(sentencesOfFive(20)));
}

TEST(PickMoments, AFailedOrMalformedAnswerGivesTheRulesAndOneLogLine) {
  // One fault is enough to discard the whole draft, even when its other parts are well formed: a
  // fraction for a sentence number, a key phrase without its words, a kind that isn't text, or a
  // missing list.
  const std::vector<std::optional<Json>> answers = {
      std::nullopt,
      Json("not a draft"),
      parseJson(R"({"hookSentence": 1.5, "keyPhrases": [], "mentions": [], "sectionStarts": []})"),
      parseJson(R"({"hookSentence": 1, "keyPhrases": [{"sentence": 2}], "mentions": [], "sectionStarts": []})"),
      parseJson(
          R"({"hookSentence": 1, "keyPhrases": [], "mentions": [{"sentence": 2, "words": "w", "kind": 3}], "sectionStarts": []})"),
      parseJson(R"({"hookSentence": 1, "keyPhrases": [], "mentions": []})"),
  };
  const auto words = sentencesOfFive(40);
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer ? answer->dump() : "failing");
    ScriptedModel model;
    model.answer = answer;
    std::vector<std::string> log;
    EXPECT_EQ(pickMoments(words, &model, [&](const std::string& line) { log.push_back(line); }),
              TakeMoments::byRules(words));
    ASSERT_EQ(log.size(), 1U);
    EXPECT_TRUE(log[0].starts_with("Take moments fell back to rules: ")) << log[0];
  }
}

TEST(PickMoments, AValidDraftGivesAnOnDeviceRecord) {
  ScriptedModel model;
  model.answer = kDraft;
  const auto words = sentencesOfFive(40);
  const auto moments = pickMoments(words, &model, nullptr);
  EXPECT_EQ(moments.picker, "on-device");
  ASSERT_TRUE(moments.hook);
  // Sentences hold five words each, so sentence 1 covers words 5 to 9 and sentence 3 begins at
  // word 15.
  EXPECT_EQ(moments.hook->words, (WordRange{5, 9}));
  EXPECT_THAT(moments.sectionStarts, ElementsAre(15));
  EXPECT_EQ(model.schema, MomentsRequest::draftSchema());
}

TEST(MomentsRequestTest, EachSentenceGetsItsShareOfThePrompt) {
  struct Case {
    std::size_t sentences;
    std::size_t budget;
  };
  // A sentence of five 59-character words (the last with its full stop) is 300 characters long.
  const std::string long60(59, 'x');
  // The expected shares match 9000 characters divided by the number of sentences, rounded down,
  // but at least 80: 9000 / 31 gives 290 and 9000 / 40 gives 225, while 9000 / 113 would give 79
  // and is raised to 80. With 1 or 29 sentences the share exceeds the 300 characters of the text,
  // which then appears whole.
  for (const auto& c : std::vector<Case>{{1, 300}, {29, 300}, {31, 290}, {40, 225}, {112, 80}, {113, 80}, {200, 80}}) {
    SCOPED_TRACE(c.sentences);
    const auto words = sentencesOfFive(c.sentences * 5, long60.c_str());
    const auto sentences = momentSentences(words);
    ASSERT_EQ(sentences.size(), c.sentences);
    const std::string prompt = MomentsRequest::prompt(words, sentences);
    ASSERT_TRUE(prompt.starts_with("Numbered sentences:\n[0] "));
    EXPECT_FALSE(prompt.ends_with("\n"));
    std::size_t lines = 0;
    std::size_t at = prompt.find('\n') + 1;
    while (at < prompt.size()) {
      std::size_t end = prompt.find('\n', at);
      if (end == std::string::npos) end = prompt.size();
      const std::string line = prompt.substr(at, end - at);
      // Numbering starts at 0 and matches the indexes of momentSentences(), which is how the
      // sentence numbers in a draft find their way back to the take. The head isn't counted in the
      // sentence's share.
      const std::string head = "[" + std::to_string(lines) + "] ";
      ASSERT_TRUE(line.starts_with(head)) << line;
      EXPECT_EQ(line.size() - head.size(), c.budget);
      ++lines;
      at = end + 1;
    }
    EXPECT_EQ(lines, c.sentences);
  }
  // Characters, not bytes: a sentence of "é" words is cut after whole characters.
  const auto accented = sentencesOfFive(
      40 * 5,
      "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
      "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
      "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9");
  const std::string prompt = MomentsRequest::prompt(accented, momentSentences(accented));
  const std::string first =
      prompt.substr(prompt.find("[0] ") + 4, prompt.find('\n', prompt.find("[0] ")) - prompt.find("[0] ") - 4);
  // Forty sentences leave 225 characters each, as above. Each "é" takes two bytes in UTF-8, so
  // counting bytes would leave only about half as many characters.
  EXPECT_EQ(characterCount(first), 225U);
}

TEST(MomentsRequestTest, DraftsAreCutToTheirBoundsAndHugeNumbersNameNoSentence) {
  Json answer = parseJson(R"({"hookSentence": 99999999999, "keyPhrases": [], "mentions": [], "sectionStarts": []})");
  // Nine entries in each list exceed the limits of six key phrases, eight mentions and eight
  // section starts. The surplus is cut off and the draft is still accepted.
  for (int i = 0; i < 9; ++i) {
    answer["keyPhrases"].push_back({{"sentence", i}, {"words", "w"}});
    answer["mentions"].push_back({{"sentence", i}, {"words", "w"}, {"kind", "person"}});
    answer["sectionStarts"].push_back(i);
  }
  const MomentsDraft draft = MomentsRequest::draftFromJson(answer);
  // The number doesn't fit an int. It is read as -1, which is out of range for any take, so the
  // hook then falls back to the rules instead of the whole answer failing.
  EXPECT_EQ(draft.hookSentence, -1);
  EXPECT_EQ(draft.keyPhrases.size(), 6U);
  EXPECT_EQ(draft.mentions.size(), 8U);
  // The kind is passed on as written. It is judged only when the draft is turned into a record,
  // where an unknown one counts as a name.
  EXPECT_EQ(draft.mentions[0].kind, "person");
  EXPECT_EQ(draft.sectionStarts.size(), 8U);
  const Json schema = MomentsRequest::draftSchema();
  EXPECT_EQ(schema["properties"]["keyPhrases"]["minItems"], 2);
  EXPECT_EQ(schema["properties"]["keyPhrases"]["maxItems"], 6);
  EXPECT_EQ(schema["properties"]["mentions"]["items"]["properties"]["kind"]["enum"],
            Json::array({"number", "name", "quote"}));
  EXPECT_EQ(schema["required"], Json::array({"hookSentence", "keyPhrases", "mentions", "sectionStarts"}));
}

}  // namespace
}  // namespace brevanto
