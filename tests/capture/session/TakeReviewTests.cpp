#include "capture/session/TakeReview.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using namespace std::chrono;
using testing::ScratchTest;

TakeReview::Date at(int seconds) {
  return TakeReview::Date{sys_days{2026y / March / 14}} + std::chrono::seconds(seconds);
}

TakeReview::Delivery report(int wpm, int fillers) {
  return {nlohmann::json{{"wordsPerMinute", wpm},
                         {"parts", nlohmann::json::array()},
                         {"fillers", fillers},
                         {"fillerWords", {"um"}},
                         {"tips", {"Breathe."}}}};
}

TakeReview review(int seconds, std::optional<int> confidence = {}, std::optional<TakeReview::Delivery> d = {}) {
  TakeReview r;
  r.createdAt = at(seconds);
  r.text = "note " + std::to_string(seconds);
  r.confidence = confidence;
  r.delivery = std::move(d);
  return r;
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class TakeReviewTest : public ScratchTest {
 protected:
  std::filesystem::path bundle(const std::string& name) {
    auto folder = dir / (name + ".brevanto");
    std::filesystem::create_directories(folder);
    return folder;
  }
};

TEST_F(TakeReviewTest, AFullRecordIsWrittenWithSortedKeysAndReadsBackEqual) {
  auto r = review(5373, 4, report(148, 3));
  r.takeTwo = TakeReview::TakeTwo::maybe;
  r.feelings = {"Confident", "Rushed"};
  const auto folder = bundle("a");
  r.write(folder);
  const std::string bytes = readFile(folder / "review.json");
  std::vector<std::size_t> positions;
  for (const char* key : {"\"confidence\"", "\"createdAt\"", "\"delivery\"", "\"feelings\"", "\"takeTwo\"", "\"text\""})
    positions.push_back(bytes.find(key));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << bytes;
  EXPECT_NE(bytes.find("\"createdAt\": \"2026-03-14T01:29:33Z\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\n  \"text\""), std::string::npos) << "pretty-printed";
  EXPECT_EQ(TakeReview::load(folder), r);
}

TEST_F(TakeReviewTest, ABareReviewLeavesItsOptionalKeysOut) {
  const auto folder = bundle("a");
  auto r = review(0);
  r.createdAt = at(7);
  r.write(folder);
  const auto j = nlohmann::json::parse(readFile(folder / "review.json"));
  for (const char* key : {"confidence", "takeTwo", "delivery"}) EXPECT_FALSE(j.contains(key)) << key;
  EXPECT_EQ(TakeReview::load(folder), r);
}

TEST_F(TakeReviewTest, AnythingButACompleteRecordCountsAsNoneAndIsLeftAlone) {
  const std::string good = R"("createdAt":"2026-03-14T09:26:53Z","text":"t","feelings":[])";
  struct Case {
    const char* name;
    std::string file;
    bool reads;
  } cases[] = {
      {"complete", "{" + good + "}", true},
      {"unknown key ignored", "{" + good + R"(,"mood":"x"})", true},
      {"feelings missing", R"({"createdAt":"2026-03-14T09:26:53Z","text":"t"})", false},
      {"other take-two word", "{" + good + R"(,"takeTwo":"perhaps"})", false},
      {"confidence as text", "{" + good + R"(,"confidence":"3"})", false},
      {"fractional confidence", "{" + good + R"(,"confidence":3.5})", false},
      {"date with fraction", R"({"createdAt":"2026-03-14T09:26:53.5Z","text":"t","feelings":[]})", false},
      {"date with offset", R"({"createdAt":"2026-03-14T09:26:53+01:00","text":"t","feelings":[]})", false},
      {"delivery without pace", "{" + good + R"(,"delivery":{"fillers":2}})", false},
      {"not JSON", "review: fine", false},
      {"an array", "[]", false},
      {"a delivery nested 100,000 deep",
       "{" + good + R"(,"delivery":{"wordsPerMinute":150,"fillers":0,"x":)" + std::string(100'000, '[') +
           std::string(100'000, ']') + "}}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = bundle(c.name);
    writeText(folder / "review.json", c.file);
    EXPECT_EQ(TakeReview::load(folder).has_value(), c.reads);
    EXPECT_EQ(readFile(folder / "review.json"), c.file) << "never rewritten";
  }
  EXPECT_FALSE(TakeReview::load(bundle("none")).has_value());
}

TEST_F(TakeReviewTest, RecentReadsEachBundleOnceOldestFirstWithinTheLimit) {
  const auto a = bundle("a"), b = bundle("b"), c = bundle("c"), none = bundle("none");
  review(30).write(a);
  review(10).write(b);
  review(10).write(c);  // same date as b: the list's order holds
  const std::vector<std::filesystem::path> list = {c, a / "." / ".." / "a.brevanto", none, b, a, dir / "missing"};
  const auto all = TakeReview::recent(list, 10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].first, c);
  EXPECT_EQ(all[1].first, b);
  EXPECT_EQ(all[2].first, a / "." / ".." / "a.brevanto") << "the first spelling is kept";
  const auto newest = TakeReview::recent(list, 1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0].second.createdAt, at(30));
}

TEST(TakeReviewTrend, ComparesTheLastFourReviews) {
  using D = TakeReview::Delivery;
  struct Case {
    const char* name;
    std::vector<TakeReview> reviews;
    std::optional<std::string> line;
  } cases[] = {
      {"one review", {review(1, 3, report(150, 2))}, std::nullopt},
      {"the worked example",
       {review(1, 2), review(2, {}, report(150, 6)), review(3, 3, report(0, 4)), review(4, 4, report(162, 3))},
       "Confidence 2 → 3 → 4 · pace 150 → 162 wpm · fillers 6 → 4 → 3"},
      {"six reviews, last four",
       {review(1, 1), review(2, 2), review(3, 3), review(4, 4), review(5, 5), review(6, 1)},
       "Confidence 3 → 4 → 5 → 1"},
      {"one confidence only",
       {review(1, 3, report(120, 1)), review(2, {}, report(130, 2))},
       "pace 120 → 130 wpm · fillers 1 → 2"},
      {"no pace, zero fillers", {review(1, {}, D{report(0, 0)}), review(2, {}, report(0, 0))}, "fillers 0 → 0"},
      {"nothing to compare", {review(1), review(2)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TakeReview::trend(c.reviews), c.line);
  }
}

// A save onto a volume with no room left keeps the earlier review readable.
TEST_F(TakeReviewTest, ASaveOntoAFullDiskKeepsTheOldFile) {
  const auto mountPoint = dir / "full";
  std::filesystem::create_directories(mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const auto folder = mountPoint / "take.brevanto";
  std::filesystem::create_directories(folder);
  const auto old = review(1, 2);
  old.write(folder);
  {
    std::ofstream filler(mountPoint / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  auto next = review(2, 5);
  next.text = std::string(20'000, 'n');
  EXPECT_THROW(next.write(folder), FileError);
  EXPECT_EQ(TakeReview::load(folder), old);
}

}  // namespace
}  // namespace brevanto
