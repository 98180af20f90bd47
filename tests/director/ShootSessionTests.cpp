#include "director/ShootSession.h"

#include <gtest/gtest.h>

namespace brevanto {
namespace {

ShootShot shot(std::string id, std::string title, std::string source, std::optional<double> seconds,
               std::vector<int> takes) {
  ShootShot s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.source = std::move(source);
  s.seconds = seconds;
  for (const int number : takes) s.takes.push_back({.project = "/takes/" + s.id, .number = number});
  return s;
}

Shoot shoot() {
  Shoot s;
  s.id = "s";
  s.shots = {shot("intro", "Intro", "camera", 8.0, {1, 3}), shot("demo", "Demo", "screen", std::nullopt, {})};
  return s;
}

TEST(ShootSessionTest, TheCurrentShotAndItsSlate) {
  struct Case {
    const char* name;
    std::optional<std::string> shootID, shotID;
    ShootSession::Stage stage;
    int stageTake;
    std::optional<std::pair<int, int>> position;
    std::optional<std::string> slate;
  } cases[] = {
      {"ready: the next take after the highest", "s", "intro", ShootSession::Stage::ready, 1, std::pair{2, 2},
       "intro · take 4"},
      {"recording: the stage's take", "s", "intro", ShootSession::Stage::recording, 2, std::pair{2, 2},
       "intro · take 2"},
      {"review: the stage's take", "s", "demo", ShootSession::Stage::review, 1, std::pair{1, 2}, "demo · take 1"},
      {"a shot without takes starts at 1", "s", "demo", ShootSession::Stage::ready, 7, std::pair{1, 2},
       "demo · take 1"},
      {"done", "s", "intro", ShootSession::Stage::done, 1, std::pair{2, 2}, std::nullopt},
      {"an unknown shot", "s", "outro", ShootSession::Stage::ready, 1, std::nullopt, std::nullopt},
      {"no shoot", std::nullopt, "intro", ShootSession::Stage::ready, 1, std::nullopt, std::nullopt},
      {"a shoot that cannot be found", "gone", "intro", ShootSession::Stage::ready, 1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShootSession session;
    session.findShoot = [](const std::string& id) { return id == "s" ? std::optional<Shoot>(shoot()) : std::nullopt; };
    session.setQueue({"demo", "intro"});
    session.setShootID(c.shootID);
    session.setShotID(c.shotID);
    session.setStage(c.stage);
    session.setStageTake(c.stageTake);
    EXPECT_EQ(session.currentShot(), c.position);
    EXPECT_EQ(session.currentTakeNumber(), c.slate);
  }
}

}  // namespace
}  // namespace brevanto
