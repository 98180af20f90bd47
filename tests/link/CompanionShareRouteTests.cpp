/*
 * Checks the decision that turns a shared item, together with whether its file has been delivered,
 * into a single route. For files a shoot comes first, then a camera take, and only then the action
 * and the extension of the name; links and texts ignore the first two. The route is a value
 * computed in the constructor, so each test builds an item, constructs the route and compares it
 * with the expected one. No state is shared between the cases.
 */
#include <gtest/gtest.h>

#include "link/CompanionShareRoute.h"

namespace brevanto {
namespace {

using R = CompanionShareRoute;
using K = SharedItem::Kind;
using A = SharedItem::Action;

// Sets a random ID and leaves the take and the shoot unset, so an item from here is decided by
// kind, action, name and address alone until a test adds them.
SharedItem item(K kind, A action, std::optional<std::string> fileName = std::nullopt,
                std::optional<std::string> url = std::nullopt) {
  SharedItem s;
  s.id = Uuid::random();
  s.kind = kind;
  s.action = action;
  s.fileName = std::move(fileName);
  s.url = std::move(url);
  return s;
}

TEST(CompanionShareRoute, ByActionKindNameAndDelivery) {
  struct Case {
    const char* what;
    SharedItem item;
    bool hasFile;
    R expected;
  };
  // An import needs both a delivered file and a video extension, otherwise the file is only added
  // as media. The extension is what follows the last dot of the last path part, whatever its case:
  // "clip.MOV" is a video, "clips.mov/video" has none. Writing from a video imports it even when
  // the file is not there yet.
  const std::vector<Case> cases = {
      {"video delivered", item(K::file, A::importVideo, "clip.MOV"), true, R{R::ImportVideo{}}},
      {"video not delivered", item(K::file, A::importVideo, "clip.MOV"), false, R{R::AddMedia{}}},
      {"import without a name", item(K::file, A::importVideo), true, R{R::AddMedia{}}},
      {"import of a document", item(K::file, A::importVideo, "talk.pdf"), true, R{R::AddMedia{}}},
      {"write from a document", item(K::file, A::write, "talk.pdf"), true, R{R::ScriptFromFile{}}},
      {"write from a video", item(K::file, A::write, "talk.mp4"), false, R{R::ImportVideo{}}},
      {"link to write", item(K::link, A::write, std::nullopt, "https://example.com/a?b=1"), false,
       R{R::ScriptFromLink{"https://example.com/a?b=1"}}},
      {"link to write without an address", item(K::link, A::write), false, R{R::Note{}}},
      {"link to import", item(K::link, A::importVideo, std::nullopt, "https://example.com"), false, R{R::Note{}}},
      {"link to add", item(K::link, A::addMedia, std::nullopt, "https://example.com"), false, R{R::Note{}}},
      {"link to research", item(K::link, A::research, std::nullopt, "https://example.com"), false, R{R::Note{}}},
      {"text to write", item(K::text, A::write), false, R{R::ScriptFromText{}}},
      {"text to import", item(K::text, A::importVideo), false, R{R::Note{}}},
      {"text to add", item(K::text, A::addMedia), false, R{R::Note{}}},
      {"text to research", item(K::text, A::research), false, R{R::Note{}}},
      {"file to add", item(K::file, A::addMedia, "clip.mp4"), true, R{R::AddMedia{}}},
      {"file to research", item(K::file, A::research, "paper.pdf"), true, R{R::AddMedia{}}},
      {"last extension counts", item(K::file, A::importVideo, "archive.tar.webm"), true, R{R::ImportVideo{}}},
      {"no extension", item(K::file, A::importVideo, "video"), true, R{R::AddMedia{}}},
      {"a folder's dot is no extension", item(K::file, A::importVideo, "clips.mov/video"), true, R{R::AddMedia{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(R(c.item, c.hasFile), c.expected) << c.what;
}

TEST(CompanionShareRoute, ShootAndCameraTakesComeFirstOnFilesOnly) {
  const Uuid take = Uuid::random();
  ShootShare shot;
  // A shoot with a shot and a take number is a take, and the route carries all of it. The one
  // below, with a name only, is a plan, and its route carries just that name.
  shot.shoot = "kitchen-demo";
  shot.shot = "intro";
  shot.take = 3;
  ShootShare plan;
  plan.shoot = "kitchen-demo";

  auto file = item(K::file, A::research, "a.mov");
  file.takeID = take;
  EXPECT_EQ(R(file, true), R{R::CameraAngle{take}}) << "a camera take, whatever the action";
  file.shoot = shot;
  EXPECT_EQ(R(file, true), R{R::ShootTake{shot}}) << "the shoot rule before the take";
  file.shoot = plan;
  // The take ID is still set, so this loop also shows that a plan goes before a camera take, with
  // each action and without a delivered file.
  for (const A action : {A::importVideo, A::addMedia, A::write, A::research}) {
    file.action = action;
    EXPECT_EQ(R(file, false), R{R::ShootPlan{"kitchen-demo"}});
  }

  auto link = item(K::link, A::importVideo, std::nullopt, "https://example.com");
  link.takeID = take;
  link.shoot = shot;
  EXPECT_EQ(R(link, false), R{R::Note{}}) << "a take or shoot on a link is ignored";
  auto text = item(K::text, A::write);
  text.takeID = take;
  EXPECT_EQ(R(text, false), R{R::ScriptFromText{}});
}

}  // namespace
}  // namespace brevanto
