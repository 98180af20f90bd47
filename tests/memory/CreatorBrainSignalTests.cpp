// Signals recorded in the creator brain's file: the file kept as it was apart from
// the new signal and the learned sentences, the newest 500 kept, a file that does
// not read kept beside it once, and writers at the same time losing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/BrainLog.h"
#include "memory/CreatorBrain.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Kind = CreatorBrain::Signal::Kind;

const auto kAt = std::chrono::system_clock::time_point{std::chrono::seconds(1772716029)};

TEST(CreatorBrainSignals, ARestoredVersionIsAppendedToANewOrExistingBrain) {
  testing::ScratchFolder folder;
  const fs::path file = folder.path() / "Brevanto" / "brain.json";
  CreatorBrain::recordSignal(file, Kind::versionRestored, "Long cut", folder.path() / "My Talk.brevn", kAt);
  Json brain = parseJson(readFile(file));
  EXPECT_EQ(brain, (Json{{"version", 1},
                         {"takes", Json::array()},
                         {"signals", Json::array({{{"kind", "versionRestored"},
                                                   {"value", "Long cut"},
                                                   {"at", "2026-03-05T13:07:09Z"},
                                                   {"project", (folder.path() / "My Talk.brevn").string()}}})},
                         {"learned", Json::array()},
                         {"insights", Json::array()},
                         {"runLog", Json::array()}}))
      << "no youtube, youtubeFetchedAt or lastRun key, and the path as it is";
  EXPECT_EQ(readFile(file), dumpPretty(brain)) << "pretty-printed, keys sorted";

  // What else the file holds stays; only the newest 500 signals are kept, and the
  // learned sentences follow them.
  brain["insights"] = Json::array({"Keeps long intros"});
  brain["lastRun"] = "2026-03-01T08:00:00Z";
  for (int i = 0; i < 520; ++i)
    brain["signals"].push_back(
        {{"kind", "instantPicked"}, {"value", i < 510 ? std::to_string(i) : "Tight"}, {"at", "2026-01-01T00:00:00Z"}});
  brain["learned"] = Json::array({"Usually picks the Old instant version (3 of the last 3)."});
  writeFileAtomically(file, dumpPretty(brain));
  CreatorBrain::recordSignal(file, Kind::styleRated, "4", std::nullopt, kAt);
  brain = parseJson(readFile(file));
  ASSERT_EQ(brain["signals"].size(), 500u);
  EXPECT_EQ(brain["signals"][0]["value"], "21") << "the oldest 22 of 522 went";
  EXPECT_EQ(brain["signals"][499], (Json{{"kind", "styleRated"}, {"value", "4"}, {"at", "2026-03-05T13:07:09Z"}}));
  EXPECT_EQ(brain["insights"], Json::array({"Keeps long intros"}));
  EXPECT_EQ(brain["lastRun"], "2026-03-01T08:00:00Z");
  EXPECT_EQ(brain["learned"], Json::array()) << "ten of the newest 30 picks name Tight: below half";
}

// A brain.json that does not read is kept beside it, once, and logged before the
// new brain is saved in its place; nothing the person had is replaced unseen.
TEST(CreatorBrainSignals, AFileThatDoesNotReadIsKeptBesideItOnce) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong type", R"({"version": 1, "takes": "oops"})"},
      {"no runLog", R"({"version":1,"takes":[],"signals":[],"learned":[],"insights":[]})"},
      {"unknown kind",
       R"({"version":1,"takes":[],"signals":[{"kind":"liked","value":"x","at":"2026-01-01T00:00:00Z"}],)"
       R"("learned":[],"insights":[],"runLog":[]})"},
      {"fraction of a second",
       R"({"version":1,"takes":[],"signals":[{"kind":"modelKept","value":"x","at":"2026-01-01T00:00:00.5Z"}],)"
       R"("learned":[],"insights":[],"runLog":[]})"},
      {"nested too deep", std::string(100'000, '[') + std::string(100'000, ']')},
      {"not JSON", "\xff\xfe{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder folder;
    const fs::path file = folder / "brain.json";
    writeFileAtomically(file, c.bytes);
    // The first writer to come finds it: kept under the writer's time.
    {
      testing::BrainLog log;
      CreatorBrain::recordSignal(file, Kind::versionRestored, "x", std::nullopt, kAt);
      const fs::path kept = folder / "brain-unreadable-1772716029.json";
      ASSERT_TRUE(fs::exists(kept));
      EXPECT_EQ(readFile(kept), c.bytes);
      EXPECT_EQ(CreatorBrain::load(file).choiceSignals.size(), 1u);
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.has("brain.json could not be read (")) << log.lines()[0];
      EXPECT_NE(log.lines()[0].find("brain-unreadable-1772716029.json"), std::string::npos) << log.lines()[0];

      CreatorBrain::recordSignal(file, Kind::versionRestored, "y", std::nullopt, kAt);
      EXPECT_EQ(CreatorBrain::load(file).choiceSignals.size(), 2u);
      EXPECT_EQ(log.lines().size(), 1u) << "set aside once";
      EXPECT_FALSE(fs::exists(folder / "brain-unreadable-1772716029-2.json"));
    }

    // A reader comes first: it keeps the file aside and says where, and reads a new brain.
    fs::remove(folder / "brain-unreadable-1772716029.json");
    writeFileAtomically(file, c.bytes);
    testing::BrainLog log;
    EXPECT_EQ(CreatorBrain::load(file), CreatorBrain{}) << "reads as a new brain";
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      if (entry.path().filename().string().starts_with(CreatorBrain::unreadablePrefix)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), c.bytes);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(kept[0].filename().string()), std::string::npos) << log.lines()[0];
    CreatorBrain::recordSignal(file, Kind::versionRestored, "x", std::nullopt, kAt);
    EXPECT_EQ(CreatorBrain::load(file).choiceSignals.size(), 1u);
  }
}

TEST(CreatorBrainSignals, APlaceThatIsNoFileIsKeptAsideAndAFailedSaveIsLogged) {
  testing::ScratchFolder folder;
  // A folder where brain.json should be: not read, moved aside, a new brain saved.
  const fs::path file = folder / "brain.json";
  fs::create_directories(file / "inside");
  testing::BrainLog log;
  CreatorBrain::recordSignal(file, Kind::modelKept, "Claude", std::nullopt, kAt);
  EXPECT_TRUE(fs::is_directory(folder / "brain-unreadable-1772716029.json" / "inside"));
  EXPECT_EQ(CreatorBrain::load(file).choiceSignals.size(), 1u);

  // A folder that cannot be made: the failure is logged, nothing thrown.
  const fs::path blocked = folder / "plain-file" / "brain.json";
  writeFileAtomically(folder / "plain-file", "x");
  CreatorBrain::recordSignal(blocked, Kind::modelKept, "Claude", std::nullopt, kAt);
  EXPECT_TRUE(log.has("Saving the brain failed: ")) << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(CreatorBrain::update(blocked, [](CreatorBrain&) {}));
}

// A project path that is not UTF-8 (Linux allows any bytes) is left out of the
// signal and logged; the file stays writable.
TEST(CreatorBrainSignals, AProjectPathThatIsNotUtf8IsLeftOut) {
  testing::ScratchFolder folder;
  const fs::path file = folder / "brain.json";
  testing::BrainLog log;
  CreatorBrain::recordSignal(file, Kind::instantPicked, "Tight", folder / "caf\xe9.brevn", kAt);
  const auto brain = CreatorBrain::load(file);
  ASSERT_EQ(brain.choiceSignals.size(), 1u);
  EXPECT_EQ(brain.choiceSignals[0].project, std::nullopt);
  EXPECT_TRUE(log.has("A choice was recorded without its project, whose path is not UTF-8: "));
  CreatorBrain::recordSignal(file, Kind::instantPicked, "Tight", folder / "fine.brevn", kAt);
  EXPECT_EQ(CreatorBrain::load(file).choiceSignals.size(), 2u);
}

// Two writers at once, each loading, changing and saving many times: under the
// lock every change of both is in the file, in no particular interleaving.
TEST(CreatorBrainSignals, WritersAtTheSameTimeLoseNothing) {
  testing::ScratchFolder folder;
  const fs::path file = folder / "brain.json";
  constexpr int kEach = 60;
  const auto write = [&](const std::string& who) {
    for (int i = 0; i < kEach; ++i) {
      if (i % 2 == 0)
        CreatorBrain::recordSignal(file, Kind::modelKept, who, std::nullopt, kAt);
      else
        CreatorBrain::update(file, [&](CreatorBrain& brain) { brain.insights.push_back(who + std::to_string(i)); });
    }
  };
  std::thread a(write, "a"), b(write, "b");
  a.join();
  b.join();
  const auto brain = CreatorBrain::load(file);
  EXPECT_EQ(brain.choiceSignals.size(), std::size_t{kEach});
  EXPECT_EQ(brain.insights.size(), std::size_t{kEach});
  EXPECT_EQ(std::ranges::count(brain.choiceSignals, std::string("a"), &CreatorBrain::Signal::value), kEach / 2);
  EXPECT_EQ(brain.learned, CreatorBrain::learnedLines(brain.choiceSignals)) << "learned from the signals as saved";
}

// A writer that waited (for a model) while another wrote makes its change on what
// the file holds by then.
TEST(CreatorBrainSignals, AChangeAfterAWaitGoesOntoTheFileAsItIsThen) {
  testing::ScratchFolder folder;
  const fs::path file = folder / "brain.json";
  CreatorBrain::Take take;
  take.id = "/videos/Demo.brevn";
  take.name = "Demo";
  take.recordedAt = take.indexedAt = "2026-03-05T13:07:09Z";
  const CreatorBrain before = CreatorBrain::load(file);  // what the indexer saw when it began
  CreatorBrain::recordSignal(file, Kind::versionRestored, "Long cut", std::nullopt, kAt);  // meanwhile
  EXPECT_TRUE(CreatorBrain::update(file, [&](CreatorBrain& brain) { brain.storeTake(take); }));
  auto brain = CreatorBrain::load(file);
  EXPECT_EQ(brain.choiceSignals.size(), 1u);
  ASSERT_EQ(brain.takes.size(), 1u);
  EXPECT_TRUE(before.takes.empty());

  take.summary = "Again.";
  EXPECT_TRUE(CreatorBrain::update(file, [&](CreatorBrain& b) { b.storeTake(take); }));
  brain = CreatorBrain::load(file);
  ASSERT_EQ(brain.takes.size(), 1u) << "the same id replaces the take";
  EXPECT_EQ(brain.takes[0].summary, "Again.");
}

}  // namespace
}  // namespace brevanto
