// A song job's folder loaded into its result: mastered takes listed with their
// times, song.json read, and, with ranking on, takes scored by a scripted
// transcriber and the best two kept; the ranking table on its own.
#include <gtest/gtest.h>

#include <fstream>

#include "support/ScratchTest.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "voice/SongResultLoading.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The label stands in for the path as well, since the ranking cases look only at labels, scores
// and order.
SongResult::Take take(const char* label, std::optional<int> score) { return {label, label, 1, score}; }

std::vector<std::string> labels(const std::vector<SongResult::Take>& takes) {
  std::vector<std::string> out;
  for (const auto& t : takes) out.push_back(t.label);
  return out;
}

TEST(SongResultRanking, Table) {
  using V = std::vector<std::string>;
  // A and D tie at 80, and the earlier one gets the second place. The unscored B ranks below both.
  EXPECT_EQ(labels(SongResult::rank({take("A", 80), take("B", {}), take("C", 95), take("D", 80)}, 2)), (V{"C", "A"}));
  // An unscored take still fills a free place after the scored ones, again the earliest first.
  EXPECT_EQ(labels(SongResult::rank({take("A", {}), take("B", 40), take("C", {})}, 2)), (V{"B", "A"}));
  // Without a single score there is nothing to choose by, so all three stay although the limit is
  // two.
  EXPECT_EQ(labels(SongResult::rank({take("A", {}), take("B", {}), take("C", {})}, 2)), (V{"A", "B", "C"}));
  EXPECT_EQ(SongResult::speechLocale("Chinese (Mandarin)"), "zh-CN");
  EXPECT_EQ(SongResult::speechLocale("Kannada (beta)"), std::nullopt);
  EXPECT_EQ(SongResult::speechLocale("english"), std::nullopt) << "the exact name only";
}

// Each test gets its own scratch folder, queue and counters. The scripted callbacks from loading()
// write to these members through the fixture, so a test reads passes and locales after load() to
// see what work was done.
class SongResultLoadingTest : public testing::ScratchTest {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  fs::path job() const { return dir / "Generate" / "a1b2c3d4"; }
  // The takes are not audio: each holds just its own name, which is enough as mastering, timing
  // and transcribing are all scripted.
  void takes(std::initializer_list<const char*> names) {
    fs::create_directories(job());
    for (const char* n : names) std::ofstream(job() / n) << n;
  }
  void made(const std::string& lyrics, const std::string& language) {
    SongResult::Made m;
    m.lyrics = lyrics;
    m.language = language;
    m.voice = "Female";
    m.title = "Night drive";
    m.save(job());
  }
  SongLoading loading(bool rank, std::map<std::string, std::string> heard = {}) {
    SongLoading l;
    l.queue = &queue;
    // The output file has to be written, as a later load finds the mastered take by it; the
    // counter tells a real pass from a reused file.
    l.master = [this](fs::path, fs::path output, std::stop_token) {
      ++passes;
      std::ofstream(output) << "mastered";
      return SongMaster::Report{};
    };
    l.rankTakes = rank;
    l.seconds = [](const fs::path& f) { return f.filename().string().starts_with("song-take-c") ? NAN : 61.26; };
    // The locale is noted before anything can fail, so each attempt is counted. A text in `heard`
    // wins over the failure scripted for take-b. The map is captured by value because the callback
    // outlives the argument.
    l.transcribe = [heard, this](const fs::path& f, const std::string& locale) -> std::optional<std::string> {
      locales.push_back(locale);
      for (const auto& [marker, text] : heard)
        if (f.filename().string().find(marker) != std::string::npos) return text;
      if (f.filename().string().find("take-b") != std::string::npos) throw Error("the recogniser failed");
      return std::nullopt;
    };
    return l;
  }
  SongResult load(SongLoading l) {
    auto r = testing::runTask(loadSongResult(job(), "a1b2c3d4", std::move(l)));
    // The check can't be an ASSERT in a function that returns a value; if the result is an error,
    // std::get throws and the test ends there.
    EXPECT_TRUE(std::holds_alternative<SongResult>(r));
    return std::get<SongResult>(r);
  }
  MasteringQueue queue;
  int passes = 0;
  std::vector<std::string> locales;
};

TEST_F(SongResultLoadingTest, WithoutRankingEveryTakeIsMasteredAndListedInLetterOrder) {
  takes({"song-take-a_00001_.flac", "song-take-b_00001_.flac", "song-take-c_00001_.flac"});
  made("[Verse]\nStay with me", "English");
  const SongResult r = load(loading(false));
  EXPECT_EQ(passes, 3);
  ASSERT_EQ(labels(r.takes), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(r.takes[0].url, job() / "song-take-a_00001_-mastered.m4a");
  EXPECT_DOUBLE_EQ(r.takes[0].seconds, 61.26);
  EXPECT_EQ(r.takes[2].seconds, 0) << "a time that can't be read";
  EXPECT_TRUE(locales.empty());
  ASSERT_TRUE(r.made);
  EXPECT_EQ(r.made->title, "Night drive");
  const Json status = r.statusDictionary();
  // The status rounds the time to a tenth, 61.26 to 61.3, while the take itself keeps the full
  // figure.
  EXPECT_EQ(status["takes"][0]["seconds"], 61.3);
  EXPECT_FALSE(status["takes"][0].contains("dictionScore"));
  // Loaded again: the mastered files are the cache.
  load(loading(false));
  EXPECT_EQ(passes, 3);
}

TEST_F(SongResultLoadingTest, WithRankingTheBestTwoScoredTakesComeFirst) {
  takes({"song-take-a_1.flac", "song-take-b_1.flac", "song-take-c_1.flac", "song-take-d_1.flac"});
  made("[Verse]\nStay with me tonight", "English");
  // Take-b's recogniser throws and take-d's hears nothing. Neither fails the load: both stay
  // unscored and drop out behind the two scored takes.
  const SongResult r = load(loading(true, {{"take-a", "stay with me"}, {"take-c", "stay with me tonight"}}));
  EXPECT_EQ(locales, (std::vector<std::string>{"en-US", "en-US", "en-US", "en-US"}));
  ASSERT_EQ(labels(r.takes), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(r.takes[0].dictionScore, 100);
  // The lyrics have 17 letters and \"tonight\" is 7 of them, so 10 / 17 gives 59. The [Verse] tag
  // is not counted, or even the full text would fall short of 100.
  EXPECT_EQ(r.takes[1].dictionScore, 59) << "7 of 17 letters missing";
  EXPECT_EQ(r.statusDictionary()["takes"][0]["dictionScore"], 100);
}

TEST_F(SongResultLoadingTest, NothingIsScoredWithoutWordsOrALocale) {
  takes({"song-take-a_1.flac", "song-take-b_1.flac"});
  struct Case {
    std::optional<std::string> lyrics;
    std::string language;
  };
  // In turn: only a tag and a bracketed aside, a language without a speech locale, empty lyrics,
  // and no song.json. In each the transcriber must not be called at all, even though it has a text
  // ready for take-a.
  for (const Case& c : {Case{"[Chorus]\n(ooh)", "English"}, Case{"Stay", "Kannada (beta)"}, Case{"", "English"},
                        Case{std::nullopt, "English"}}) {
    // All cases share one job folder, so the song.json of the case before has to go, or the last
    // case would still find one.
    fs::remove(job() / "song.json");
    if (c.lyrics) made(*c.lyrics, c.language);
    locales.clear();
    const SongResult r = load(loading(true, {{"take-a", "stay"}}));
    EXPECT_TRUE(locales.empty()) << c.language;
    EXPECT_EQ(labels(r.takes), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(r.made.has_value(), c.lyrics.has_value());
  }
}

// A folder without takes is a result with an empty list, not an error, and what song.json says is
// still read.
TEST_F(SongResultLoadingTest, AFolderWithoutTakesGivesNoTakes) {
  fs::create_directories(job());
  made("Stay", "English");
  const SongResult r = load(loading(true));
  EXPECT_TRUE(r.takes.empty());
  EXPECT_TRUE(r.made);
  EXPECT_EQ(passes, 0);
}

}  // namespace
}  // namespace brevanto
