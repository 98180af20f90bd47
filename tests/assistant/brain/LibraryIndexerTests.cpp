// Takes of the creator brain's index: digests by rules, digests by the brain's model
// (the scripted stand-in server), and the take made of a project folder.
#include <gtest/gtest.h>

#include "assistant/brain/BrainTesting.h"
#include "assistant/brain/LibraryIndexer.h"
#include "foundation/Files.h"
#include "memory/BrainLog.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "support/ScratchFolder.h"

namespace brevanto {

// Lets a failed comparison show the fields. It stands outside the unnamed namespace because
// GoogleTest finds it by argument-dependent lookup, which does not search there.
void PrintTo(const LibraryIndexer::Digest& d, std::ostream* os) {
  *os << "{summary: " << ::testing::PrintToString(d.summary) << ", topics: " << ::testing::PrintToString(d.topics)
      << ", kind: " << ::testing::PrintToString(d.kind) << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::BrainWorld;
using testing::SseFixture;
using Digest = LibraryIndexer::Digest;

// The word repeated with single spaces between, so words(3, "a") is "a a a"; a count of zero gives
// an empty string.
std::string words(int count, const std::string& word) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + word;
  return out;
}

// Topics are lowercased and ordered by count, then by text, and cut at five: "apple" and "zebra"
// occur twice and lead, "grape", "lemon" and "mango" follow, and "peach" is the sixth and falls
// out. Four-letter words such as "back" do not count, nor do stop words such as "today", "first"
// and "about", though they are long enough. The summary keeps its sentence mark unless it is cut
// at 30 words, and any run of white space in it becomes one space.
TEST(LibraryIndexerRules, TheFirstSentenceAndTheMostFrequentLongWords) {
  const struct {
    const char* name;
    std::string text;
    Digest digest;
  } cases[] = {
      {"the first sentence and long words",
       "Welcome back. Today we build a small espresso machine",
       {"Welcome back.", {"build", "espresso", "machine", "small", "welcome"}, std::nullopt}},
      {"a first sentence of 45 words gives its first 30, without the full stop",
       words(44, "word") + " last.",
       {words(30, "word"), {}, std::nullopt}},
      {"no sentence mark: the first 30 words", words(40, "plain"), {words(30, "plain"), {"plain"}, std::nullopt}},
      {"a full stop inside closing quotes ends the sentence",
       "He said \"stop here.\" Then more words",
       {"He said \"stop here.\"", {"words"}, std::nullopt}},
      {"sentence marks of other scripts",
       "こんにちは世界。 次",
       {"こんにちは世界。", {"こんにちは世界"}, std::nullopt}},
      {"equal counts in text order, then five at most",
       "zebra apple mango peach grape lemon zebra apple",
       {"zebra apple mango peach grape lemon zebra apple",
        {"apple", "zebra", "grape", "lemon", "mango"},
        std::nullopt}},
      {"stop words, short words and punctuation",
       "People, people! Really: \"things\" about the cat's (coffee).",
       {"People, people!", {"cat's", "coffee"}, std::nullopt}},
      {"line breaks and tabs split words",
       "First\tline\nsecond\u00A0words here",
       {"First line second words here", {"second", "words"}, std::nullopt}},
      {"nothing said", "  \n ", {"", {}, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryIndexer::ruleDigest(c.text), c.digest) << c.name;
}

// A project folder as the recorder leaves it, with a transcript of the given text.
fs::path project(const fs::path& parent, const std::string& name, const std::string& text, bool manifest = true) {
  const fs::path folder = parent / name;
  fs::create_directories(folder);
  if (manifest) {
    Manifest m;
    m.createdAt = std::chrono::system_clock::time_point{std::chrono::seconds(1772716029)};
    m.duration = 179.5;
    m.write(folder);
  }
  Transcript t;
  t.locale = "en-US";
  // The words are all the text the transcript holds, so the digest is made from them; the model
  // tests expect the same text back in the prompt.
  t.words = Word::spread(text, 0.9, 0, 60000);
  t.save(folder);
  return folder;
}

// The 750 milliseconds are there to be dropped: indexedAt must end in :40, where rounding would
// give :41.
const auto kNow = std::chrono::system_clock::time_point{std::chrono::milliseconds(1772800000750)};

TEST(LibraryIndexerTakes, AProjectWithFiveWordsAndAManifestIsIndexedByRules) {
  testing::ScratchFolder folder;
  BrainWorld brain;
  // With the assistant on the device and nothing stored for the brain, the model has no client
  // settings, so the rules make the digest and the server sees no request.
  brain.world.settings.preset = LLMProviderPreset::onDevice;  // no cloud model
  const auto model = brain.model();
  const fs::path five = project(folder.path(), "My Talk.brevn", "Coffee grinders, explained simply today.");
  // Appending an empty path adds a trailing slash. The id must come out without it, or one folder
  // could be indexed under two ids.
  const auto take = testing::awaited(LibraryIndexer::index(&model, five / "", kNow));
  // Fatal on purpose: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(take);
  EXPECT_EQ(take->id, five.string()) << "the path as it is, without a trailing slash";
  EXPECT_EQ(take->name, "My Talk");
  EXPECT_EQ(take->recordedAt, "2026-03-05T13:07:09Z");
  EXPECT_EQ(take->seconds, 179.5);
  EXPECT_EQ(take->summary, "Coffee grinders, explained simply today.");
  EXPECT_EQ(take->topics, (std::vector<std::string>{"coffee", "explained", "grinders", "simply"}));
  EXPECT_EQ(take->kind, std::nullopt);
  EXPECT_EQ(take->kept, std::nullopt);
  EXPECT_EQ(take->indexedAt, "2026-03-06T12:26:40Z") << "whole seconds";
  EXPECT_TRUE(brain.server.requests().empty());
  // This call passes the folder without the slash, so equality of the whole take also shows that
  // both spellings give the same id.
  EXPECT_EQ(testing::awaited(LibraryIndexer::index(nullptr, five, kNow)), take) << "no brain model: the rules";
}

// Each project lacks one thing only, so each row tests one condition. Four words are one short of
// the five that the test above accepts.
TEST(LibraryIndexerTakes, ProjectsThatCannotBeIndexedGiveNone) {
  testing::ScratchFolder folder;
  const fs::path four = project(folder.path(), "Four.brevn", "Only four words here");
  const fs::path noManifest = project(folder.path(), "Bare.brevn", "Five words but no manifest", false);
  const fs::path badTranscript = project(folder.path(), "Bad.brevn", "Five words and a broken transcript");
  // Replaces the transcript that project() saved with one that is valid JSON but has a number
  // where the list of words belongs.
  writeFileAtomically(badTranscript / "transcript.json", "{\"words\": 3}");
  const fs::path noTranscript = folder / "Empty.brevn";
  fs::create_directories(noTranscript);
  for (const auto& f : {four, noManifest, badTranscript, noTranscript, folder / "Missing.brevn"})
    EXPECT_EQ(testing::awaited(LibraryIndexer::index(nullptr, f, kNow)), std::nullopt) << f;

  // A path that is not UTF-8 could not be stored: skipped, and logged.
  testing::BrainLog log;
  // The byte E9 alone is "é" in Latin-1 and invalid in UTF-8. The folder is really created, so
  // this needs a file system that takes any bytes in names, as the usual Linux ones do. Manifest
  // and words are in order, which leaves the path as the only reason to skip it.
  const fs::path latin1 = project(folder.path(), "Caf\xe9.brevn", "Five words in this one");
  EXPECT_EQ(testing::awaited(LibraryIndexer::index(nullptr, latin1, kNow)), std::nullopt);
  EXPECT_TRUE(log.has("A project whose path is not UTF-8 was not indexed: "));
}

TEST(LibraryIndexerModel, TheModelsDigestWithTheFirstSixTopicsAndAnyKind) {
  testing::ScratchFolder folder;
  BrainWorld brain;
  brain.stored = "custom/indexer";
  // One answer tests several steps: the fence is removed, the line break in the summary becomes a
  // space, the eight topics are cut to the first six, and the unknown key "extra" is ignored.
  brain.server.script({SseFixture::chatAnswer(
      "```json\n{\"summary\": \"How to grind coffee,\\nfor beginners.\", \"topics\": [\"a\", \"b\", \"c\", \"d\", "
      "\"e\", \"f\", \"g\", \"h\"], \"kind\": \"vlog\", \"extra\": 1}\n```")});
  const auto model = brain.model();
  const fs::path demo = project(folder.path(), "Grind.brevn", "Today we grind coffee beans by hand.");
  const auto take = testing::awaited(LibraryIndexer::index(&model, demo, kNow));
  ASSERT_TRUE(take);
  EXPECT_EQ(take->summary, "How to grind coffee, for beginners.") << "stored as one line";
  EXPECT_EQ(take->topics, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(take->kind, "vlog");

  // Checked before requestBody(), which reads the first request with at() and would throw if there
  // were none.
  ASSERT_EQ(brain.server.requests().size(), 1u);
  const Json body = brain.requestBody();
  EXPECT_EQ(body["model"], "indexer");
  ASSERT_EQ(body["messages"].size(), 1u);
  // Prompt and transcript travel as one message, the transcript directly after the prompt with
  // nothing added between or behind.
  EXPECT_EQ(body["messages"][0]["content"],
            std::string(LibraryIndexer::kPrompt) + "Today we grind coffee beans by hand.");
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "take_index");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"], parseJson(LibraryIndexer::kSchema));
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["properties"]["kind"]["enum"].size(), 7u);
}

// The limit counts characters as a reader sees them. Each one here is "e" plus a combining accent,
// three bytes in UTF-8, so 40,010 of them are cut to 40,000, or 120,000 bytes. Counting scalars
// would keep half as many, and counting bytes would cut through the middle of a character.
TEST(LibraryIndexerModel, TheTranscriptIsCutAtFortyThousandCharacters) {
  BrainWorld brain;
  brain.server.script({SseFixture::chatAnswer(R"({"summary":"s","topics":[],"kind":"talk"})")});
  const auto model = brain.model();
  std::string text;
  for (int i = 0; i < 40'010; ++i) text += "e\u0301";  // one character, two scalars
  const auto digest = testing::awaited(LibraryIndexer::digest(&model, text));
  EXPECT_EQ(digest, (Digest{"s", {}, "talk"}));
  const std::string content = brain.requestBody()["messages"][0]["content"];
  // The exact size also shows that no mark is added where the text was cut.
  EXPECT_EQ(content.size(), LibraryIndexer::kPrompt.size() + 40'000 * std::string("e\u0301").size());
}

// A model that fails, or whose answer does not decode, hands over to the rules at
// once, with one line in the log.
TEST(LibraryIndexerModel, FailuresAndBadAnswersFallBackToTheRules) {
  SseFixture refused;
  refused.status = 500;
  refused.headers = {{"Content-Type", "text/plain"}};
  refused.body = "overloaded";
  // The first row fails in the client, which throws. The others are successful replies whose text
  // does not decode into a digest; the last of them is well-formed JSON, 5000 arrays one inside
  // the other, and must end as an ordinary failure too.
  const struct {
    const char* name;
    SseFixture answer;
  } cases[] = {
      {"HTTP 500", refused},
      {"not JSON", SseFixture::chatAnswer("Sure! Here is the index: summary ...")},
      {"a key missing", SseFixture::chatAnswer(R"({"summary":"s","topics":[]})")},
      {"topics not strings", SseFixture::chatAnswer(R"({"summary":"s","topics":[1],"kind":"talk"})")},
      {"nested too deep", SseFixture::chatAnswer(std::string(5000, '[') + std::string(5000, ']'))},
  };
  testing::ScratchFolder folder;
  const fs::path demo = project(folder.path(), "Grind.brevn", "Today we grind coffee beans by hand.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so the scripted answer and the count of requests start afresh.
    BrainWorld brain;
    brain.server.script({c.answer});
    const auto model = brain.model();
    // Made inside the loop as well, because the check below expects exactly one line for this case
    // alone.
    testing::BrainLog log;
    const auto take = testing::awaited(LibraryIndexer::index(&model, demo, kNow));
    ASSERT_TRUE(take);
    EXPECT_EQ(take->summary, "Today we grind coffee beans by hand.");
    EXPECT_EQ(take->kind, std::nullopt) << "the rules give no kind";
    // Must be fatal, since the next line reads lines()[0] for its message; a failure here also
    // ends the remaining cases.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.has("Indexing with the brain's model failed, using rules: ")) << log.lines()[0];
    EXPECT_EQ(brain.server.requests().size(), 1u) << "asked once";
  }
}

}  // namespace
}  // namespace brevanto
