// Background music and transition sounds chosen from the catalogue without asking:
// tracks left out, scored by source, genre, energy, moods and length, one of the best
// five picked by the seed; sounds rotating through their titles by kind.
#include <gtest/gtest.h>

#include "stock/Lumasto.h"

namespace brevanto {
namespace {

using Entry = LumastoCatalog::Entry;

Entry entry(Json j) {
  if (!j.contains("r2_key")) j["r2_key"] = "music/" + j.at("id").get<std::string>() + ".mp3";
  return Entry::fromJson(j);
}

TEST(MusicChoice, UnsuitableTracksAreLeftOut) {
  struct Case {
    Json entry;
    bool unsuitable;
  };
  const Case cases[] = {
      {{{"id", "a"}, {"title", "Chill Beats (Slowed + Reverb)"}}, true},
      {{{"id", "b"}, {"title", "NIGHTCORE mix"}}, true},
      {{{"id", "c"}, {"genre", "metal"}}, true},
      {{{"id", "d"}, {"genre", "Metal"}}, false},  // genres compare exactly
      {{{"id", "e"}, {"duration_ms", 480001}}, true},
      {{{"id", "f"}, {"duration_ms", 480000}}, false},
      {{{"id", "g"}, {"niches", {"focus", "sleep"}}}, true},
      {{{"id", "h"}, {"title", "Morning"}, {"genre", "ambient"}, {"niches", {"focus"}}}, false},
      {{{"id", "i"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    EXPECT_EQ(LumastoLibrary::isUnsuitable(entry(c.entry)), c.unsuitable);
  }
}

TEST(MusicChoice, ScoresAddUpBySourceGenreEnergyMoodsAndLength) {
  const auto& up = LumastoLibrary::upbeatProfile();
  struct Case {
    Json entry;
    double least;
    int score;
  };
  const Case cases[] = {
      {{{"id", "mixkit-1"}, {"genre", "funk"}}, 1e9, 6},
      {{{"id", "archive-7"}, {"genre", "funk"}, {"energy", "high"}}, 1e9, 3},
      {{{"id", "--pixabay-2"}, {"moods", {"happy", "happy", "sad"}}}, 1e9, 5},
      {{{"id", "torvanek"}, {"genre", "Funk"}}, 1e9, 2},
      {{{"id", "openverse-x"}, {"duration_ms", 70000}}, 62000, 0},
      {{{"id", "other-x"}}, 0, 2},  // no length counts only when nothing is wanted
      {{{"id", "other-y"}}, 1, 0},
      {{{"id", ""}, {"energy", "medium"}}, 1e9, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    EXPECT_EQ(LumastoLibrary::musicScore(entry(c.entry), up, c.least).score, c.score);
  }
  EXPECT_EQ(LumastoLibrary::musicScore(entry({{"id", "a"}, {"duration_ms", 1234}}), up, 0).lengthMs, 1234);
}

TEST(MusicChoice, TheSeedPicksAmongTheBestFiveStably) {
  const auto& calm = LumastoLibrary::cinematicProfile();
  std::vector<Entry> list;
  // Seven candidates of one score (genre and energy, 5 + length 2 = 7), given out of id order.
  for (const char* id : {"t7", "t3", "t5", "t1", "t6", "t2", "t4"})
    list.push_back(entry({{"id", id}, {"genre", "ambient"}, {"energy", "low"}, {"duration_ms", 100000}}));
  list.push_back(entry({{"id", "t0"}, {"title", "Ambient (sped up)"}, {"genre", "ambient"}, {"energy", "low"}}));
  list.push_back(entry({{"id", "weak"}, {"genre", "ambient"}}));  // 3: no candidate
  std::set<std::string> picked;
  for (int i = 0; i < 60; ++i) {
    const std::string seed = "project-" + std::to_string(i);
    const auto track = LumastoLibrary::bestMusic(calm, seed, list, 60000);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->kind, LibraryItem::Kind::music);
    EXPECT_EQ(LumastoLibrary::bestMusic(calm, seed, list, 60000), track) << "the same seed, the same track";
    picked.insert(track->id);
  }
  // Ties are cut by id, so only the five first ids are ever chosen.
  EXPECT_EQ(picked, (std::set<std::string>{"lumasto:t1", "lumasto:t2", "lumasto:t3", "lumasto:t4", "lumasto:t5"}));

  // The hash of "" is 5381: with three candidates, 5381 % 3 = 2, the third by id.
  const std::vector<Entry> three(list.begin() + 4, list.begin() + 7);  // t6, t2, t4
  EXPECT_EQ(LumastoLibrary::bestMusic(calm, "", three, 60000)->id, "lumasto:t6");
  // "a": 5381 * 33 + 97 = 177670, % 3 = 1.
  EXPECT_EQ(LumastoLibrary::bestMusic(calm, "a", three, 60000)->id, "lumasto:t4");
  EXPECT_FALSE(LumastoLibrary::bestMusic(calm, "a", {list.back()}, 60000));
  EXPECT_FALSE(LumastoLibrary::bestMusic(calm, "a", {}, 0));
}

TEST(MusicChoice, TransitionSoundsRotateThroughTheTitlesThereAre) {
  LumastoCatalog catalog;
  for (const char* title : {"Transition windy swoosh", "Fast whoosh transition", "Arrow whoosh", "Long pop",
                            "Fast small sweep transition", "Fast whoosh transition"})
    catalog.sfx.push_back(entry({{"id", std::string("s-") + title}, {"title", title}}));
  catalog.sfx.push_back(entry({{"id", "untitled"}}));
  LumastoLibrary::Environment e;
  e.catalogue = &catalog;
  const LumastoLibrary library(e);
  // No "Air woosh": the four others in title order, variant 4 wrapping to the first.
  const std::vector<std::string> whooshes{"s-Fast whoosh transition", "s-Arrow whoosh", "s-Fast small sweep transition",
                                          "s-Transition windy swoosh"};
  for (std::size_t variant = 0; variant < 6; ++variant) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(library.soundQueries("whoosh", variant)->id, "lumasto:" + whooshes[variant % 4]);
  }
  EXPECT_EQ(library.soundQueries("pop", 3)->id, "lumasto:s-Long pop");
  EXPECT_FALSE(library.soundQueries("riser", 0));
  LumastoCatalog empty;
  e.catalogue = &empty;
  EXPECT_FALSE(LumastoLibrary(e).soundQueries("whoosh", 0));
}

}  // namespace
}  // namespace brevanto
