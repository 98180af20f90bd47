// Signals recorded in the creator brain's file: the file kept as it was apart from
// the new signal, the newest 500 kept, and a file that does not read left alone.
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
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
  ASSERT_EQ(brain["signals"].size(), 1u);
  EXPECT_EQ(brain["signals"][0], (Json{{"kind", "versionRestored"},
                                       {"value", "Long cut"},
                                       {"at", "2026-03-05T13:07:09Z"},
                                       {"project", "file://" + (folder.path() / "My%20Talk.brevn").string()}}));
  EXPECT_NO_THROW(CreatorBrain::fromJson(brain)) << "the file reads as a brain";

  // What else the file holds stays; only the newest 500 signals are kept.
  brain["learned"] = Json::array({"Keeps long intros"});
  for (int i = 0; i < 520; ++i)
    brain["signals"].push_back(
        {{"kind", "instantPicked"}, {"value", std::to_string(i)}, {"at", "2026-01-01T00:00:00Z"}});
  writeFileAtomically(file, dumpPretty(brain));
  CreatorBrain::recordSignal(file, Kind::styleRated, "4", std::nullopt, kAt);
  brain = parseJson(readFile(file));
  ASSERT_EQ(brain["signals"].size(), 500u);
  EXPECT_EQ(brain["signals"][0]["value"], "21") << "the oldest 22 of 522 went";
  EXPECT_EQ(brain["signals"][499], (Json{{"kind", "styleRated"}, {"value", "4"}, {"at", "2026-03-05T13:07:09Z"}}));
  EXPECT_EQ(brain["learned"], Json::array({"Keeps long intros"}));

  // A brain that does not read is not replaced by a new one.
  writeFileAtomically(file, "{\"version\": 1, \"takes\": \"oops\"}");
  CreatorBrain::recordSignal(file, Kind::versionRestored, "x", std::nullopt, kAt);
  EXPECT_EQ(readFile(file), "{\"version\": 1, \"takes\": \"oops\"}");
}

}  // namespace
}  // namespace brevanto
