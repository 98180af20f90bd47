// The instant versions card on the offscreen platform: its key, kinds and the
// versions it offers; what it shows while versions are made, offered and hidden;
// watching, switching, going back and keeping as single undo steps, each pick
// recorded; and pictures of the capsule and the card over the editor's player.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include "editor/EditorView.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/InstantVersionsCard.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Fills in the id and the name and leaves the rest at its defaults, since the checks below tell
// the versions apart by these two alone.
EditVersion named(std::string name, std::string id) {
  EditVersion v;
  v.id = std::move(id);
  v.name = std::move(name);
  return v;
}

TEST(InstantVersionsCardPieces, KeysKindsAndTheVersionsOffered) {
  // The slashes of the path are written as %2F behind a fixed prefix, so the whole path becomes
  // one flat settings key with no further levels in it.
  EXPECT_EQ(instantVersionsClosedKey("/home/a/Take.brevn"), "instantVersions.closed:%2Fhome%2Fa%2FTake.brevn");
  // Two bundles whose paths differ only by "\" and "/" never share a flag.
  EXPECT_NE(instantVersionsClosedKey("/a\\b"), instantVersionsClosedKey("/a/b"));
  // A folder may really be called "a%2Fb". The two keys stay different only if the percent sign is
  // encoded as well as the slash.
  EXPECT_NE(instantVersionsClosedKey("/a%2Fb"), instantVersionsClosedKey("/a/b"));
  EXPECT_EQ(instantKindNumber("Clean"), 0);
  EXPECT_EQ(instantKindNumber("Story"), 2);
  // A kind that is not known gets 3, one past Story's 2, so it counts as last and does not fail.
  EXPECT_EQ(instantKindNumber("Later"), 3);
  EXPECT_EQ(instantTileDescription(1, {}), "Big words behind you, punch-ins, changing layouts");

  // Newest first, as the versions folder lists them.
  const std::vector<EditVersion> saved{named("Instant \u00b7 Story", "s2"), named("Instant \u00b7 ", "x"),
                                       named("Instant \u00b7 Clean", "c2"), named("Instant \u00b7 Story", "s1"),
                                       named("Instant \u00b7 Clean", "c1"), named("Long cut", "l")};
  // The list is walked by kind: Story has s2 and s1, Clean has c2 and c1, and the one listed first
  // wins each time. The entry with nothing after the prefix and the one without the prefix drop
  // out. The result is in kind order, so Clean comes before Story although s2 was listed first.
  const auto offered = newestInstantVersions(saved);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].id, "c2");
  EXPECT_EQ(offered[1].id, "s2");
  // The kind has to match as a whole word; a name that merely begins with "Clean" offers nothing.
  EXPECT_TRUE(newestInstantVersions({named("Instant \u00b7 Cleanish", "q")}).empty());
}

class InstantVersionsCardTest : public ::testing::Test {
 protected:
  // The order matters: the application has to exist before widgets are made, the take has to be on
  // disk before a model can open its bundle, and the tests need the loaded document to copy from.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    take = testing::makeCountingTake(folder.path());
    EditorModel::Environment environment;
    environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    model = std::make_unique<EditorModel>(take.bundle, environment);
    model->setUndoStack(&undo);
    model->load();
    ASSERT_TRUE(model->document());
  }

  // The callbacks capture the fixture and read its members at each call. A test can therefore
  // change the settings or the set of runs between two calls, and the card sees the new state when
  // it next asks.
  InstantVersionsCard::Environment environment() {
    InstantVersionsCard::Environment e;
    // A key that was never written comes back as an invalid QVariant, which is not the same as a
    // stored false.
    e.readSetting = [this](std::string_view key) {
      const auto it = settings.find(std::string(key));
      return it == settings.end() ? QVariant() : it->second;
    };
    e.writeSetting = [this](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; };
    e.building = [this](const std::string& path) { return building.contains(path); };
    e.recordSignal = [this](const std::string& kind, const std::string& value, const fs::path&) {
      signals_.push_back(kind + " " + value);
    };
    e.reduceMotion = true;
    return e;
  }

  // The three versions, each its own change of the edit.
  void saveVersions() {
    // Each version is a copy of the model's document with another speed on its first segment:
    // 1.25, 1.5 and 1.75. The model's own edit is left alone, and documents[i] keeps what was
    // saved, so comparing documents shows which version is in use. The order matches tile buttons
    // 0, 1 and 2.
    const char* titles[] = {"Clean", "Kinetic", "Story"};
    for (int i = 0; i < 3; ++i) {
      EditDocument d = *model->document();
      d.timeline.segments.front().speed = 1.0 + 0.25 * (i + 1);
      documents.push_back(d);
      EditVersion::save(d, std::string("Instant \u00b7 ") + titles[i], take.bundle.url, std::nullopt,
                        std::chrono::system_clock::now());
    }
  }

  // Members are destroyed in reverse order, so the model goes before the undo stack it points to
  // and before the folder that holds its bundle.
  testing::ScratchFolder folder;
  testing::CountingTake take;
  QUndoStack undo;
  std::unique_ptr<EditorModel> model;
  std::map<std::string, QVariant> settings;
  std::set<std::string> building;
  // The underscore is needed because Qt defines the plain word as a macro.
  std::vector<std::string> signals_;
  std::vector<EditDocument> documents;
};

TEST_F(InstantVersionsCardTest, ShowsTheCapsuleThenTheTilesAndStaysHiddenOnceClosed) {
  QWidget player;
  player.resize(900, 520);
  const std::string path = take.bundle.url.string();
  InstantVersionsCard card(*model, &undo, environment(), &player);
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::nothing) << "no versions and no run";

  // The set must change before buildingChanged is called. Changing the set notifies nobody, and
  // the card learns the new state by asking the callback.
  building.insert(path);
  card.buildingChanged(path);
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::capsule);
  // The versions are on disk before the run is taken out of the set, so the next buildingChanged
  // finds no run and three versions to offer.
  saveVersions();
  building.erase(path);
  card.buildingChanged(path);
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::card);
  ASSERT_EQ(card.versions().size(), 3u);
  ASSERT_NE(card.tileButton(2), nullptr);

  card.closeButton()->click();
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::nothing);
  EXPECT_EQ(settings.at(instantVersionsClosedKey(take.bundle.url)), true);
  // Another run while hidden keeps it hidden.
  building.insert(path);
  card.buildingChanged(path);
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::nothing);
  // Starting the versions again clears the flag: the capsule shows.
  settings[instantVersionsClosedKey(take.bundle.url)] = false;
  card.buildingChanged(path);
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::capsule);
  // A later window of the same project reads the flag too.
  settings[instantVersionsClosedKey(take.bundle.url)] = true;
  // Nothing but the constructor has run when this card is checked. The run is still in the set, so
  // it would show the capsule if it had not read the flag by then.
  InstantVersionsCard later(*model, &undo, environment(), &player);
  EXPECT_EQ(later.shows(), InstantVersionsCard::Shows::nothing);
}

TEST_F(InstantVersionsCardTest, WatchingSwitchingAndGoingBackAreSingleSteps) {
  saveVersions();
  // Copied before the first pick, as this is the edit that going back has to restore.
  const EditDocument mine = *model->document();
  QWidget player;
  player.resize(900, 520);
  InstantVersionsCard card(*model, &undo, environment(), &player);
  ASSERT_EQ(card.shows(), InstantVersionsCard::Shows::card);
  const int before = undo.count();

  card.tileButton(0)->click();
  EXPECT_EQ(undo.count(), before + 1);
  EXPECT_EQ(undo.undoText(), "Use Clean Version");
  EXPECT_EQ(*model->document(), documents[0]);
  EXPECT_EQ(card.picked(), "Clean");
  EXPECT_TRUE(model->isPlaying());
  EXPECT_TRUE(card.backButton()->isVisibleTo(&card));
  EXPECT_EQ(card.keepButton()->text(), "Keep Clean");

  card.tileButton(1)->click();
  EXPECT_EQ(undo.undoText(), "Use Kinetic Version");
  card.tileButton(1)->click();  // the one watched: plays again, no step
  EXPECT_EQ(undo.count(), before + 2);
  // The signal is recorded for each click, the replay included: three entries stand beside two
  // undo steps.
  EXPECT_EQ(signals_,
            (std::vector<std::string>{"instantPicked Clean", "instantPicked Kinetic", "instantPicked Kinetic"}));

  // Going back skips Clean and returns to the edit from before both picks. It is a step of its
  // own, so undoing it brings Kinetic back.
  card.backButton()->click();
  EXPECT_EQ(undo.undoText(), "Back to My Edit");
  EXPECT_EQ(undo.count(), before + 3);
  EXPECT_EQ(*model->document(), mine);
  EXPECT_FALSE(card.picked());
  EXPECT_FALSE(card.backButton()->isVisibleTo(&card));
  undo.undo();
  EXPECT_EQ(*model->document(), documents[1]);

  // Keeping hides the card and leaves the watched version as the edit.
  card.tileButton(2)->click();
  card.keepButton()->click();
  EXPECT_EQ(card.shows(), InstantVersionsCard::Shows::nothing);
  EXPECT_EQ(*model->document(), documents[2]);
}

TEST_F(InstantVersionsCardTest, TheWatchedTilesFillComesInOverAMoment) {
  saveVersions();
  QWidget player;
  player.resize(900, 520);
  // The tile's own fill, below its text.
  const auto fillOf = [](QAbstractButton* tile) {
    return tile->grab().toImage().pixelColor(tile->width() / 2, tile->height() - 3);
  };
  auto moving = environment();
  moving.reduceMotion = false;
  InstantVersionsCard card(*model, &undo, moving, &player);
  ASSERT_EQ(card.shows(), InstantVersionsCard::Shows::card);
  const QColor faint = fillOf(card.tileButton(0));
  card.tileButton(0)->click();
  const QColor first = fillOf(card.tileButton(0));
  // Red and blue differences are added up and compared with 8 here and again after the wait.
  // Differences of 3 and 4 give 7 and still count as the faint fill.
  EXPECT_LT(std::abs(first.blue() - faint.blue()) + std::abs(first.red() - faint.red()), 8)
      << "it starts from the faint fill";
  // qWait keeps the event loop running, which the animation needs to advance; a plain sleep would
  // leave the fill where it was.
  QTest::qWait(400);
  const QColor watched = fillOf(card.tileButton(0));
  EXPECT_GT(std::abs(watched.blue() - faint.blue()) + std::abs(watched.red() - faint.red()), 8)
      << "and ends on the accent";
  // The tile left goes back the same way; under Reduce Motion the fill jumps.
  card.tileButton(1)->click();
  QTest::qWait(400);
  EXPECT_EQ(fillOf(card.tileButton(0)), faint);
  // No wait stands between this card's click and the grab, so the colour has to be final at once.
  // It is compared with the colour tile 0 ended on.
  InstantVersionsCard still(*model, &undo, environment(), &player);
  still.tileButton(2)->click();
  EXPECT_EQ(fillOf(still.tileButton(2)), watched);
}

TEST_F(InstantVersionsCardTest, PicturesOverThePlayer) {
  const std::string path = take.bundle.url.string();
  EditorView::Environment environment;
  environment.settings.read = [this](std::string_view key) {
    const auto it = settings.find(std::string(key));
    return it == settings.end() ? QVariant() : it->second;
  };
  environment.settings.write = [this](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; };
  environment.instantVersionsBuilding = [this](const std::string& p) { return building.contains(p); };
  // The run is in the set before the window is made, so the card opens as the capsule without a
  // buildingChanged call.
  building.insert(path);
  EditorModel::Environment modelEnvironment;
  // The window has a model of its own. The fixture's model still serves saveVersions, and both use
  // the same bundle, which is how the window's card finds the versions.
  modelEnvironment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView window(std::make_unique<EditorModel>(take.bundle, modelEnvironment), environment);
  window.resize(1180, 760);
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return window.model().player().frame() != nullptr; }));
  InstantVersionsCard* card = window.instantVersionsCard();
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->shows(), InstantVersionsCard::Shows::capsule);
  QApplication::processEvents();
  // The condition is never true, so the call just uses up its 400 ms and its result is ignored.
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(400));  // the fade
  // The test checks only that a picture was made; what it looks like is left to whoever opens it.
  EXPECT_FALSE(testing::saveScreenshot(window, "instant-versions-capsule").empty());

  saveVersions();
  building.clear();
  card->buildingChanged(path);
  ASSERT_EQ(card->shows(), InstantVersionsCard::Shows::card);
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_FALSE(testing::saveScreenshot(window, "instant-versions-offering").empty());
  card->tileButton(1)->click();
  QApplication::processEvents();
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(300));  // the tile's fill
  EXPECT_FALSE(testing::saveScreenshot(window, "instant-versions-watching").empty());
}

}  // namespace
}  // namespace brevanto
