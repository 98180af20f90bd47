// Shoot planning's records and queries held against what they are written to answer:
// one row per case where the program once answered otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "director/Shoot.h"
#include "director/ShotList.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(ShootPlanningAsWritten, SpokenWordsLeaveOutBracketsThenAsides) {
  // Directions in square brackets are taken out before asides in round ones, so an
  // aside is read on what is left once the directions are gone.
  const struct {
    const char* text;
    std::int64_t words;
  } rows[] = {
      {"a (b [c) d] e)", 1},
      {"[x (y] z) w", 2},
  };
  for (const auto& row : rows) EXPECT_EQ(spokenWordCount(row.text), row.words) << row.text;
}

TEST(ShootPlanningAsWritten, AShotListWritesATakesMomentAsSecondsSince2001) {
  testing::ScratchFolder scratch;
  const auto folder = scratch.path();
  ShootShot shot;
  shot.id = "export";
  // 2026-03-05 13:07:09.5 UTC.
  const auto moment = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772716029500));
  shot.takes = {{.project = "/p/one.brevn", .number = 1, .recorded = moment}};
  ShotList::save({shot}, folder);
  const Json written = parseJson(readFile(folder / ShotList::fileName));
  ASSERT_TRUE(written[0]["takes"][0]["recorded"].is_number()) << written.dump();
  EXPECT_DOUBLE_EQ(written[0]["takes"][0]["recorded"].get<double>(), 1772716029.5 - kSecondsFrom1970To2001);
  const auto back = ShotList::load(folder);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], shot) << "read back to the millisecond";

  // A list written with internet date-times before still reads.
  std::ofstream(folder / ShotList::fileName)
      << R"([{"id":"export","takes":[{"project":"/p/one.brevn","recorded":"2026-03-05T13:07:09Z"}]}])";
  const auto older = ShotList::load(folder);
  ASSERT_EQ(older.size(), 1u);
  ASSERT_EQ(older[0].takes.size(), 1u);
  EXPECT_EQ(older[0].takes[0].recorded, decodeInternetDate("2026-03-05T13:07:09Z"));
}

}  // namespace
}  // namespace brevanto
