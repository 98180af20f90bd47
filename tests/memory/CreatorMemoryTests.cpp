#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "memory/CreatorMemory.h"
#include "memory/MemoryStore.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

CreatorMemory::Term term(std::string text, std::vector<std::string> heardAs, int uses = 1) {
  return CreatorMemory::Term{std::move(text), std::move(heardAs), uses};
}

Word word(std::string text, double start, double end, std::optional<double> confidence = 0.5,
          std::optional<int> speaker = std::nullopt) {
  return Word{std::move(text), start, end, confidence, speaker};
}

std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

TEST(CreatorMemory, TermKeysKeepOnlyLettersMarksDigitsAndSingleSpaces) {
  struct Case {
    std::string text;
    std::string key;
  } cases[] = {
      {"  Hello,   World!  ", "hello world"},
      {"???", ""},
      {"", ""},
      {"Zor-bit", "zorbit"},
      {"line\nbreak", "linebreak"},  // a removed character leaves no gap
      {"ÉCOLE 42", "école 42"},
      {"नमस्ते दुनिया", "नमस्ते दुनिया"},  // marks stay
      {"a\u00A0b", "a\u00A0b"},      // other horizontal space is kept, only U+0020 splits
  };
  for (const auto& c : cases) EXPECT_EQ(CreatorMemory::termKey(c.text), c.key) << c.text;
}

TEST(CreatorMemory, TopTermsAreTheHundredMostUsedInStoredOrderForTies) {
  CreatorMemory memory;
  EXPECT_TRUE(memory.topTerms().empty());
  for (int i = 0; i < 150; ++i) memory.vocabulary.push_back(term("t" + std::to_string(i), {}, i % 3));
  const auto top = memory.topTerms();
  ASSERT_EQ(top.size(), 100u);
  EXPECT_EQ(top[0], "t2");  // uses 2, first stored
  EXPECT_EQ(top[1], "t5");
  EXPECT_EQ(top[49], "t149");  // the last of the fifty with uses 2
  EXPECT_EQ(top[50], "t1");    // then uses 1, in stored order
  EXPECT_EQ(top[99], "t148");
}

TEST(CreatorMemory, ReplacesHeardPhrasesWithTheTermsSpelling) {
  CreatorMemory memory;
  memory.vocabulary = {term("Zorbit", {"sore bit", "sorbet"})};
  const std::vector<Word> heard = {word("So", 0, 100, 0.9, 0), word("sore", 100, 200), word("bit,", 250, 400),
                                   word("Sorbet.", 500, 700, 0.2, 1)};
  const auto fixed = memory.applyVocabulary(heard);
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_EQ(fixed[0], heard[0]);
  EXPECT_EQ(fixed[1], (Word{"Zorbit,", 100, 400, 1.0, std::nullopt}));
  EXPECT_EQ(fixed[2], (Word{"Zorbit.", 500, 700, 1.0, std::nullopt}));
}

TEST(CreatorMemory, OnlyWholeTrailingPunctuationFollowsTheReplacement) {
  // Vowel signs and combining accents belong to the letter before them: they are
  // replaced with the word, never carried over after the term.
  struct Case {
    std::string heard;  // the recognised word
    std::string key;    // its stored heard-as form
    std::string fixed;
  } cases[] = {
      {"सोर्बी,", "सोर्बी", "Zorbit,"},
      {"सोर्बी", "सोर्बी", "Zorbit"},
      {"sorbe\u0301!", "sorbe\u0301", "Zorbit!"},
      {"sorbet\u2026\"", "sorbet", "Zorbit\u2026\""},
  };
  for (const auto& c : cases) {
    CreatorMemory memory;
    memory.vocabulary = {term("Zorbit", {c.key})};
    ASSERT_EQ(CreatorMemory::termKey(c.heard), c.key) << c.heard;
    EXPECT_EQ(texts(memory.applyVocabulary({word(c.heard, 0, 1)})), std::vector<std::string>{c.fixed}) << c.heard;
  }
}

TEST(CreatorMemory, LongerPhrasesComeFirstThenVocabularyOrder) {
  CreatorMemory memory;
  memory.vocabulary = {term("First", {"new york"}), term("Second", {"new york"}), term("Short", {"new"}),
                       term("Long", {"in new york city"})};
  EXPECT_EQ(texts(memory.applyVocabulary({word("New", 0, 1), word("York", 1, 2)})),
            (std::vector<std::string>{"First"}));
  EXPECT_EQ(texts(memory.applyVocabulary(
                {word("in", 0, 1), word("new", 1, 2), word("York", 2, 3), word("city!", 3, 4), word("new", 4, 5)})),
            (std::vector<std::string>{"Long!", "Short"}));
  // A phrase that would run past the end does not match; shorter ones still do.
  EXPECT_EQ(texts(memory.applyVocabulary({word("in", 0, 1), word("new", 1, 2), word("york", 2, 3)})),
            (std::vector<std::string>{"in", "First"}));
}

TEST(CreatorMemory, StoredPhrasesAreUsedAsTheyStand) {
  CreatorMemory memory;
  memory.vocabulary = {term("Acme", {"ACME", "a  cme", ""}), term("Beta", {})};
  const std::vector<Word> heard = {word("acme", 0, 1), word("a", 1, 2), word("cme", 2, 3)};
  // "ACME" is not a key, and the double space is dropped when splitting into tokens.
  EXPECT_EQ(texts(memory.applyVocabulary(heard)), (std::vector<std::string>{"acme", "Acme"}));
  EXPECT_EQ(CreatorMemory{}.applyVocabulary(heard), heard);
  EXPECT_TRUE(memory.applyVocabulary({}).empty());
}

TEST(MemoryStore, ReadsTheVocabularyAndTreatsAnythingElseAsAnEmptyMemory) {
  ScratchFolder folder;
  const std::string good = R"({
    "version": 1,
    "vocabulary": [{"text": "Zorbit", "heardAs": ["sore bit"], "uses": 3, "extra": true}],
    "preferences": {"brand": {"primary": "#ff0000"}},
    "notes": [],
    "unknown": 5
  })";
  writeFileAtomically(folder.path() / "memory.json", good);
  EXPECT_EQ(MemoryStore::load(folder.path() / "memory.json").vocabulary,
            (std::vector<CreatorMemory::Term>{term("Zorbit", {"sore bit"}, 3)}));

  const std::string broken[] = {
      "",
      "{",
      R"({"version": 1, "vocabulary": [], "preferences": {}})",                                           // no notes
      R"({"version": 1, "vocabulary": [{"text": "A", "heardAs": []}], "preferences": {}, "notes": []})",  // no uses
      R"({"version": 1, "vocabulary": [], "preferences": [], "notes": []})",                              // wrong type
      R"([1, 2])",
  };
  for (const auto& text : broken) {
    writeFileAtomically(folder.path() / "memory.json", text);
    EXPECT_EQ(MemoryStore::load(folder.path() / "memory.json"), CreatorMemory{}) << text;
  }
  EXPECT_EQ(MemoryStore::load(folder.path() / "missing.json"), CreatorMemory{});
  EXPECT_EQ(MemoryStore::load(fs::path()), CreatorMemory{});
}

// A memory nested far deeper than any real one once overflowed the stack of every
// check that walked it; it now counts as no memory, like any unreadable file.
TEST(MemoryStore, AMemoryNestedWithoutEndIsAnEmptyMemory) {
  ScratchFolder folder;
  const fs::path file = folder.path() / "memory.json";
  writeFileAtomically(file, R"({"version": 1, "vocabulary": [], "notes": [], "preferences": {"deep": )" +
                                std::string(100'000, '[') + std::string(100'000, ']') + "}}");
  const auto run = testing::runInChild([&] { return MemoryStore::load(file) == CreatorMemory{} ? 0 : 1; });
  EXPECT_EQ(run.signal, 0) << "ended by a signal";
  EXPECT_EQ(run.status, 0);
}

TEST(MemoryStore, TheFileIsInTheProgramsDataFolderAndNothingIsCreated) {
  ScratchFolder data;
  const fs::path folder = data.path() / "Brevanto";
  const fs::path file = MemoryStore::fileURL(folder);
  EXPECT_EQ(file, folder / "memory.json");
  EXPECT_EQ(MemoryStore::load(file), CreatorMemory{});
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(MemoryStore::fileURL(fs::path()), fs::path());
}

}  // namespace
}  // namespace brevanto
