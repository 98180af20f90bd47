/*
 * Checks the store that keeps a creator memory in step with its file. A change goes through update
 * or one of the learn calls, which work on what the file now holds, save the result and send
 * memoryChanged if anything differs, while setMemory changes only the copy in memory. The tests
 * therefore watch three things: the memory, the text on disk and the count of signals. The tests
 * that build a store call application() first, because signals from a watched file need Qt's event
 * loop. The learnTerm table needs no store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/MemoryStore.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

// Qt allows one application object per process, so it is made on the first call and shared.
// QCoreApplication keeps references to argc and argv, which is why they are static too and not
// locals.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "test_memory";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

TEST(CreatorMemory, LearnsWordsFromCorrections) {
  struct Step {
    std::string heard, correct;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<CreatorMemory::Term> vocabulary;
  } cases[] = {
      {"a new word keeps inner punctuation and loses the outer",
       {{"sore bit", "  Zor-bit, "}},
       {{"Zor-bit", {"sore bit"}, 1}}},
      {"the same word again counts a use and keeps one heard form",
       {{"sore bit", "Zorbit"}, {"Sore  bit!", "zorbit"}, {"soar bit", "ZORBIT"}},
       {{"Zorbit", {"sore bit", "soar bit"}, 3}}},
      {"texts equal apart from case teach nothing", {{"zorbit", "Zorbit"}}, {}},
      {"an empty or wordless correction teaches nothing", {{"x", "   "}, {"x", "?!"}}, {}},
      {"a heard form without letters adds the word alone", {{"...", "Qwen"}}, {{"Qwen", {}, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreatorMemory memory;
    // The steps of a row build on one another. In the second row "sore bit" creates the term,
    // "Sore  bit!" has the same key and only raises the count to 2, and "soar bit" adds a second
    // form and makes it 3. The spelling from the first step stays.
    for (const auto& s : c.steps) memory.learnTerm(s.heard, s.correct);
    EXPECT_EQ(memory.vocabulary, c.vocabulary);
  }
}

// Every writer saves the whole record: a save through a store that held only part
// of it would drop the rest of what the person had.
TEST(MemoryStore, SavesTheWholeRecordWithTheUnknownKeysItHeld) {
  application();
  ScratchFolder folder;
  const fs::path file = folder / "Brevanto" / "memory.json";
  fs::create_directories(file.parent_path());
  // Unknown keys sit at two depths here: "later" at the top level, and "later" and "size" inside
  // the brand and the captions.
  writeFileAtomically(file, R"({
    "version": 1,
    "vocabulary": [],
    "preferences": {"exportPreset": "youtube4K", "brand": {"primary": "#ff0000", "later": 1},
                    "captions": {"preset": "classic", "size": 1}},
    "notes": [{"id": "0c1f2d2e-0000-4000-8000-000000000001", "text": "short intros", "source": "you",
               "created": "2026-01-01T10:00:00Z"}],
    "profile": {"making": ["tutorials"], "destinations": ["youtube"], "appearance": "screenOnly",
                "delivery": "script", "polish": "tight"},
    "later": {"kept": false}
  })");
  MemoryStore store(file);
  ASSERT_TRUE(store.memory().preferences.captions);
  EXPECT_EQ(store.memory().preferences.captions->preset, "classic");
  ASSERT_TRUE(store.memory().profile);
  EXPECT_EQ(store.memory().notes.size(), 1U);

  // The three edits are made inside one update, so they reach the file together.
  store.update([](CreatorMemory& m) {
    m.preferences.captions.reset();
    m.preferences.cleanup = CreatorMemory::Cleanup{true, false, 450, true};
    m.learnTerm("sore bit", "Zorbit");
  });
  const std::string text = readFile(file);
  const Json saved = parseJson(text);
  EXPECT_EQ(saved["preferences"]["exportPreset"], "youtube4K");
  // Only top-level unknown keys are carried through a save. The one inside the brand is gone.
  EXPECT_EQ(saved["preferences"]["brand"], Json({{"primary", "#ff0000"}}));
  EXPECT_FALSE(saved["preferences"].contains("captions")) << "captions turned off are left out, never null";
  EXPECT_EQ(saved["preferences"]["cleanup"],
            Json({{"fillers", true}, {"pauses", false}, {"minPauseMs", 450.0}, {"earlierTakes", true}}));
  EXPECT_EQ(saved["notes"][0]["id"], "0C1F2D2E-0000-4000-8000-000000000001") << "written upper case";
  EXPECT_EQ(saved["profile"]["polish"], "tight");
  EXPECT_EQ(saved["vocabulary"][0]["text"], "Zorbit");
  EXPECT_EQ(saved["later"], Json({{"kept", false}})) << "a top-level key a later program wrote is written back";
  // toJson also writes the unknown top-level keys, so they belong to the memory itself and travel
  // with any copy of it.
  EXPECT_EQ(text, dumpPretty(store.memory().toJson())) << "pretty-printed, keys sorted";
  EXPECT_EQ(MemoryStore::load(file), store.memory()) << "what was saved reads back the same";
}

TEST(MemoryStore, UpdatesNotifyAndSaveOnlyWhenTheMemoryChanged) {
  application();
  ScratchFolder folder;
  const fs::path file = folder / "Brevanto" / "memory.json";  // the folder is made by the first save
  MemoryStore store(file);
  QSignalSpy changed(&store, &MemoryStore::memoryChanged);

  store.learnCaptionStyle(std::nullopt);  // already none
  // The two texts differ only in case, so the correction teaches nothing and the record stays
  // equal to what it was.
  store.learnCorrection("Zorbit", "zorbit");
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(fs::exists(file)) << "an update that changes nothing writes nothing";

  CaptionStyle style;
  style.preset = "bold";
  store.learnCaptionStyle(style);
  EXPECT_EQ(changed.count(), 1);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(MemoryStore::load(file).preferences.captions, style);

  store.setMemory(store.memory());
  EXPECT_EQ(changed.count(), 1) << "an equal memory is stored silently";
  // Changed as a separate copy, so that setMemory receives a value that really differs from the
  // one the store holds.
  CreatorMemory other = store.memory();
  other.addTerm("Qwen");
  // Read before the assignment, to have the text of the last save to compare with.
  const std::string saved = readFile(file);
  store.setMemory(other);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(readFile(file), saved) << "assigning does not save";
}

TEST(MemoryStore, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  application();
  ScratchFolder folder;
  const fs::path file = folder / "memory.json";
  // Cut off inside the vocabulary array, so it does not parse.
  const std::string damaged = R"({"version": 1, "vocabulary": [)";
  writeFileAtomically(file, damaged);

  // Static because a message handler is a plain function pointer: the lambda cannot capture, so it
  // can reach only a variable like this. Clearing it lets the test run again in the same process.
  static std::vector<std::string> logged;
  logged.clear();
  const QtMessageHandler before = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { logged.push_back(text.toStdString()); });
  MemoryStore store(file);
  EXPECT_EQ(store.memory(), CreatorMemory{});
  // This save finds the damaged file and moves its content aside. The next one finds the readable
  // file just written, so there is nothing more to keep. Both corrections teach the same term,
  // which leaves one vocabulary entry at the end.
  store.learnCorrection("sore bit", "Zorbit");
  store.learnCorrection("sorbet", "Zorbit");
  // Put back before the first ASSERT, which returns from the test on failure and would leave the
  // handler in place for the tests that follow.
  qInstallMessageHandler(before);
  std::vector<std::string> kept;
  for (const auto& entry : folder.entries())
    if (entry.rfind(MemoryStore::unreadablePrefix, 0) == 0) kept.push_back(entry);
  ASSERT_EQ(kept.size(), 1U) << "kept once: the file saved in its place reads";
  EXPECT_EQ(readFile(folder / kept[0]), damaged);
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_NE(logged[0].find("was kept as " + kept[0]), std::string::npos) << logged[0];
  EXPECT_EQ(store.takeSetAsideNote(), "The unreadable memory.json was kept as " + kept[0] + ".");
  EXPECT_EQ(store.takeSetAsideNote(), "") << "told once";
  EXPECT_EQ(MemoryStore::load(file).vocabulary.size(), 1U);
}

// `brevanto tool` and the program each hold a store of the one file: a change by
// either is made on what the other saved, and each sees the other's.
TEST(MemoryStore, TwoStoresOfOneFileKeepEachOthersChanges) {
  application();
  ScratchFolder folder;
  const fs::path file = folder / "memory.json";
  // Both stores are opened before either saves, so the tool starts from a memory without Zorbit.
  // Its own correction has to read the file again first, or its save would wipe out the program's
  // word.
  MemoryStore program(file);
  MemoryStore tool(file);
  program.learnCorrection("sore bit", "Zorbit");
  tool.learnCorrection("kwen", "Qwen");
  EXPECT_EQ(MemoryStore::load(file).vocabulary.size(), 2U) << "the tool's save kept the program's word";

  QSignalSpy changed(&program, &MemoryStore::memoryChanged);
  EXPECT_EQ(program.memory().vocabulary.size(), 2U) << "read again on asking";
  // wait counts only signals that arrive while it runs the event loop, so the notice must come
  // after memory() has returned. It waits for up to five seconds.
  ASSERT_TRUE(changed.wait(5000)) << "and told";

  // A hand edit is kept by the next change too.
  CreatorMemory edited = MemoryStore::load(file);
  edited.addTerm("Brevanto");
  writeFileAtomically(file, dumpPretty(edited.toJson()));
  // Sorbet is one more heard form of Zorbit and adds no term, so the three words are Zorbit, Qwen
  // and the Brevanto added by hand.
  tool.learnCorrection("sorbet", "Zorbit");
  const auto words = MemoryStore::load(file).vocabulary;
  EXPECT_EQ(words.size(), 3U);
}

TEST(MemoryStore, AFailedSaveKeepsTheMemoryAndTheFile) {
  application();
  ScratchFolder folder;
  // A plain file takes the name the store needs for its folder, so the folder cannot be made and
  // each save fails, whatever rights the test runs with.
  writeFileAtomically(folder / "Brevanto", "not a folder");
  MemoryStore store(folder / "Brevanto" / "memory.json");
  // The failed save inside update neither throws nor takes the new word back. Only a direct call
  // to save reports the failure, by returning false.
  store.update([](CreatorMemory& m) { m.learnTerm("a", "Zorbit"); });
  EXPECT_EQ(store.memory().vocabulary.size(), 1U);
  EXPECT_FALSE(store.save());
  EXPECT_EQ(readFile(folder / "Brevanto"), "not a folder");
}

}  // namespace
}  // namespace brevanto
