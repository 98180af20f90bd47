// A filming call naming a Director shoot: the shoot it names among those kept, and
// the sentences that refuse one that is not there.
#include "director/DirectorShots.h"

#include <gtest/gtest.h>

#include "foundation/Error.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

// Each shoot has the single shot "intro", so any other shot id is one the shoot does not have.
Shoot shootNamed(std::string id) {
  Shoot shoot;
  shoot.id = std::move(id);
  ShootShot intro;
  intro.id = "intro";
  shoot.shots.push_back(intro);
  return shoot;
}

// Returns the message of the Error the call throws, so that whole sentences can be compared. Any
// other exception type passes through and fails the test.
std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(DirectorShots, TheNamedShootOrTheNewestAndASentenceForOneThatIsNotThere) {
  // The list runs from newest to oldest, so "launch" is what "latest" or no name at all resolves
  // to.
  const std::vector<Shoot> shoots{shootNamed("launch"), shootNamed("teaser")};
  EXPECT_EQ(DirectorShots::resolve(shoots, Json{{"shoot", " teaser "}}).id, "teaser");
  EXPECT_EQ(DirectorShots::resolve(shoots, Json{{"shoot", "latest"}}).id, "launch");
  EXPECT_EQ(DirectorShots::resolve(shoots, Json::object()).id, "launch");
  // The keyword is matched by case: "Latest" is looked up as an ordinary id and refused.
  EXPECT_EQ(refusal([&] { DirectorShots::resolve(shoots, Json{{"shoot", "Latest"}}); }), "No shoot Latest.");
  // With no shoots kept, a given name is still the one reported; only "latest" gets the sentence
  // about having none.
  EXPECT_EQ(refusal([&] { DirectorShots::nextShot({}, Json{{"shoot", "launch"}}); }), "No shoot launch.");
  EXPECT_EQ(refusal([&] {
              DirectorShots::shotDone({}, Json{{"shoot", "latest"}, {"shot", "intro"}});
            }),
            "No shoots yet.");
  EXPECT_EQ(refusal([&] {
              DirectorShots::shotDone(shoots, Json{{"shoot", "launch"}});
            }),
            "Pass `shot` (an id of this shoot's shots).");
  EXPECT_EQ(refusal([&] {
              DirectorShots::shotDone(shoots, Json{{"shoot", "launch"}, {"shot", "outro"}});
            }),
            "No shot outro in this shoot.");
}

}  // namespace
}  // namespace brevanto
