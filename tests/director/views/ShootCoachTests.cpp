// The plan screen's coach on the offscreen platform: "Locations & gear" opens the
// panel with its three tabs; the Locations tab's day, crew, places and times at the
// place's own clock, places of another city suggested by the in-app model behind a
// scripted stand-in on 127.0.0.1, its cards and the sun's path by pixel probes; gear ticks kept in
// the shoot file as gear_plan reads them; the call sheet saved as PDF and CSV with
// its messages, a failed save keeping the earlier file; with screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <unistd.h>

#include <fmt/format.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include "assistant/llm/OpenAICompatibleClient.h"
#include "design/BVButton.h"
#include "design/SegmentedControl.h"
#include "director/DirectorModel.h"
#include "director/LocationSuggester.h"
#include "director/ShootPlanModel.h"
#include "director/views/ShootCoachPanel.h"
#include "director/views/ShootPlanView.h"
#include "foundation/Files.h"
#include "foundation/TimeZones.h"
#include "support/ScratchFolder.h"
#include "support/SseStandIn.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Tab = ShootCoachPanel::Tab;

// A launch on the couch and at the desk, or a walk through the city.
Shoot launchPlan(const char* format = "yc-launch") {
  ShootAnswers answers;
  answers.product = "Brightly";
  answers.oneLine = "Meeting notes that write themselves";
  answers.url = "brightly.app";
  answers.names = {"Ada"};
  // The fixed id lets the fixture find the shoot and its file. Saving another launchPlan to the
  // same folder replaces the earlier one, which tests use to change the format or the city.
  return Shoot::plan(format, answers, nullptr, "plan1");
}

// One flag sets two fields: an indoor place is a cafe and an outdoor one a park. The zone is
// passed separately, so coordinates and clock can be chosen independently.
ShootLocation placeAt(std::string id, double latitude, double longitude, std::string zone, bool indoor = false) {
  ShootLocation p;
  p.id = id;
  p.name = "Place " + id;
  p.kind = indoor ? ShootLocation::Kind::cafe : ShootLocation::Kind::park;
  p.latitude = latitude;
  p.longitude = longitude;
  p.indoor = indoor;
  p.timeZone = std::move(zone);
  p.cameraFacing = 90;
  return p;
}

std::string tomorrow() {
  // Formatted in this computer's zone, since the day is compared with the one the Locations tab
  // gives before a place has been chosen.
  return TimeZones::formatDay(std::chrono::system_clock::now() + std::chrono::hours(24), TimeZones::currentId());
}

template <typename W>
W* part(QWidget* in, const std::string& name) {
  // Searches the descendants by object name and type. A missing parent, an unknown name or a
  // widget of another type all give null, so tests can also use it to show that something is
  // absent.
  return in ? in->findChild<W*>(QString::fromStdString(name)) : nullptr;
}

bool hasOrange(const QImage& image, QRect area) {
  // QRect's bottom and right are the last row and column inside the area, hence the inclusive
  // comparisons.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Strong red, middling green and little blue count as orange, so (255, 150, 0) passes while
      // white and grey fail on their blue. The alpha limit leaves out nearly transparent edge
      // pixels.
      if (c.red() > 180 && c.green() > 90 && c.green() < 190 && c.blue() < 90 && c.alpha() > 60) return true;
    }
  return false;
}

// Holds one saved shoot and a director over the same folder, and records what the panel's hooks
// are asked to do. The tests change the plan through the view and read it back either from the
// live model or from the file.
class Coach : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  // Runs after the members are built, so the folder path is ready, and before the test body, which
  // may save a different plan under the same id.
  void SetUp() override { launchPlan().save(folder); }
  testing::ScratchFolder scratch;
  fs::path folder = scratch.path() / "Shoots";
  DirectorModel director{folder, {}};
  std::vector<fs::path> revealed;
  std::vector<QUrl> opened;
  std::optional<fs::path> chosen;       // what the save dialog answers; none: cancelled
  std::shared_ptr<PlaceSearch> search;  // none: the gazetteer
  QString suggested;

  std::unique_ptr<ShootPlanView> screen() {
    // The shoot is dereferenced without a check, so a plan with this id must have been saved
    // before the screen is made.
    auto view = std::make_unique<ShootPlanView>(
        *director.shoot("plan1"), ShootPlanView::Services{&director, nullptr, scratch.path() / "Scripts", {}}, [] {});
    // A fixed size keeps the screenshots comparable and gives the panel's width limits a known
    // window to work in.
    view->resize(1280, 800);
    view->show();
    return view;
  }
  ShootCoachPanel* open(ShootPlanView& view) {
    // The button is a toggle: on a view whose panel is already open this click closes it, and the
    // method then returns null.
    view.coachButton()->click();
    ShootCoachPanel* panel = view.coach();
    // The dialog hook reads the chosen path at the moment of saving, so a test may change it
    // later. The search is handed over here, so it has to be set before open is called.
    if (panel)
      panel->setHooks({[this](const QString& name, bool) {
                         // Kept so that a test can compare the file name offered to the dialog
                         // with the one the tab works out.
                         suggested = name;
                         return chosen;
                       },
                       [this](const fs::path& file) { revealed.push_back(file); },
                       [this](const QUrl& url) { opened.push_back(url); }, search});
    return panel;
  }
  // Loads the file anew rather than asking the director, so it proves what reached the disk. It
  // needs a file that exists and can be read.
  Shoot stored() { return *Shoot::load(Shoot::fileURL("plan1", folder)); }
  bool written(ShootPlanView& view) {
    // Saves are delayed, and the event loop has to run for the delay to pass. A false result means
    // the save was still pending after three seconds.
    return QTest::qWaitFor([&] { return !view.plan().isSavePending(); }, 3000);
  }
};

// ---- the panel ----------------------------------------------------------------------

TEST(CoachTabs, TitlesAndTheirTexts) {
  EXPECT_EQ(ShootCoachPanel::tabNamed("Call sheet"), Tab::sheet);
  EXPECT_EQ(ShootCoachPanel::tabNamed("Locations"), Tab::locations);
  EXPECT_EQ(ShootCoachPanel::tabNamed("Gear"), Tab::gear);
  // Titles match exactly: another case, a trailing space or part of a title finds no tab.
  for (const char* other : {"call sheet", "", "Gear ", "Sheet"})
    EXPECT_FALSE(ShootCoachPanel::tabNamed(other)) << other;
}

TEST_F(Coach, LocationsAndGearOpensThePanelOnLocationsAndClosesIt) {
  auto view = screen();
  EXPECT_EQ(view->coachButton()->text(), QStringLiteral("Locations & gear"));
  EXPECT_FALSE(view->coach());
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  EXPECT_TRUE(view->coachButton()->isChecked());
  EXPECT_EQ(panel->tab(), Tab::locations);
  // The cast gives null for a widget of another class, so this checks which view the tab really
  // holds.
  EXPECT_TRUE(qobject_cast<ShootLocationsView*>(panel->content()));
  // The panel's width is settled by the layout, which needs the pending events handled before it
  // is measured.
  QApplication::processEvents();
  EXPECT_GE(panel->width(), ShootCoachPanel::kMinWidth);
  EXPECT_LE(panel->width(), ShootCoachPanel::kMaxWidth);
  testing::saveScreenshot(*view, "director-coach-locations");

  panel->setTab(Tab::gear);
  EXPECT_TRUE(qobject_cast<ShootGearView*>(panel->content()));
  testing::saveScreenshot(*view, "director-coach-gear");
  panel->setTab(Tab::sheet);
  EXPECT_TRUE(qobject_cast<CallSheetTab*>(panel->content()));
  testing::saveScreenshot(*view, "director-coach-sheet");

  view->coachButton()->click();
  EXPECT_FALSE(view->coach());
  EXPECT_FALSE(view->coachButton()->isChecked());
  // Made afresh: it starts on Locations again.
  ASSERT_TRUE(open(*view));
  EXPECT_EQ(view->coach()->tab(), Tab::locations);
}

// ---- Locations ----------------------------------------------------------------------

TEST_F(Coach, TheLocationsTabGivesAShootWithoutADayTomorrowOnce) {
  auto view = screen();
  // Guards the start of the test: the plan has no coach record, so the one found after opening was
  // made by the Locations tab.
  ASSERT_FALSE(view->plan().shoot().coach);
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(view->plan().shoot().coach);
  EXPECT_EQ(view->plan().shoot().coach->date, tomorrow());
  // The change is in memory at once and on disk later, so the file is compared after the wait.
  EXPECT_TRUE(view->plan().isSavePending());
  ASSERT_TRUE(written(*view));
  EXPECT_EQ(stored().coach->date, tomorrow());

  // A day already chosen is left alone.
  view->plan().change([](Shoot& shoot) { shoot.coach->date = "2026-06-20"; });
  // Going to another tab and back shows Locations a second time, which gives the step that fills
  // in a day a chance to run again.
  panel->setTab(Tab::gear);
  panel->setTab(Tab::locations);
  EXPECT_EQ(view->plan().shoot().coach->date, "2026-06-20");
  // Fetched after the tab changes, because the content shown now need not be the widget from
  // before them.
  auto* locations = qobject_cast<ShootLocationsView*>(panel->content());
  ASSERT_TRUE(locations);
  EXPECT_EQ(locations->dayEdit()->date(), QDate(2026, 6, 20));
  // Setting the date on the editor is enough to change the plan; there is no separate step to
  // confirm it.
  locations->dayEdit()->setDate(QDate(2026, 7, 4));
  EXPECT_EQ(view->plan().shoot().coach->date, "2026-07-04");
}

TEST(CoachLocations, CrewShownAndNames) {
  // A crew that has been entered wins. Otherwise the rows fit one more than the people on camera
  // and at least two: 0 gives 2, 1 gives 2 and 5 gives 6.
  const struct {
    std::int64_t people;
    std::optional<std::int64_t> crew;
    std::int64_t shown;
  } cases[] = {{0, {}, 2}, {1, {}, 2}, {5, {}, 6}, {5, 12, 12}};
  for (const auto& c : cases) {
    Shoot shoot;
    shoot.answers.people = c.people;
    // The coach record is made for rows with a crew, so the other rows also cover a shoot without
    // any coach record.
    if (c.crew) {
      shoot.coach = ShootCoach{};
      shoot.coach->crew = c.crew;
    }
    EXPECT_EQ(ShootLocationsView::crewShown(shoot), c.shown) << c.people;
  }
  EXPECT_EQ(ShootLocationsView::capitalised("landmark view"), "Landmark View");
  // The letters after the first are lowered, not merely left as they are.
  EXPECT_EQ(ShootLocationsView::capitalised("DESK"), "Desk");
  Shoot none;
  EXPECT_TRUE(ShootLocationsView::builtInCatalog(none)) << "no city: San Francisco's places";
  none.answers.city = "Atlantis";
  // A city the app has no places for counts as not built in, which is different from no city at
  // all.
  EXPECT_FALSE(ShootLocationsView::builtInCatalog(none));
  EXPECT_EQ(LocationCardView::kindSymbol(ShootLocation::Kind::park), "tree");
  EXPECT_EQ(LocationCardView::kindName(ShootLocation::Kind::cowork), "Co-working couch");
  ShootLocation bare = placeAt("b", 0, 0, "UTC");
  // Without a background the separator is left out too.
  EXPECT_EQ(LocationCardView::subtitle(bare), "Park");
  bare.background = "Grass and the skyline";
  EXPECT_EQ(LocationCardView::subtitle(bare), "Park \u00B7 Grass and the skyline");
}

TEST_F(Coach, APlaceChosenForASetupShowsItsCardAndTakesATimeAtItsOwnClock) {
  // Replaces the saved plan before the screen loads it, since this test needs a format with an
  // outdoor setup.
  launchPlan("walk-talk").save(folder);
  auto view = screen();
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  // Set after the panel has opened and given its own day. A fixed date keeps the sun's times the
  // same on every run.
  view->plan().change([](Shoot& shoot) { shoot.coach->date = "2026-06-20"; });
  auto* locations = qobject_cast<ShootLocationsView*>(panel->content());
  ASSERT_TRUE(locations);
  const auto sf = LocationCatalog::named("San Francisco");
  ASSERT_TRUE(sf);
  // An outdoor setup that San Francisco's places suit.
  std::string role;
  // Takes the first setup whose best-ranked place is outdoors. The ranking is tested for being
  // empty before its front is read.
  for (const std::string& r : view->plan().shoot().setupRoles())
    if (!ShootCoach::rankedPlaces(r, *sf).empty() && !ShootCoach::rankedPlaces(r, *sf).front().indoor) {
      role = r;
      break;
    }
  // The steps below look up widgets and placements by this role, so the test stops here if none
  // was found.
  ASSERT_FALSE(role.empty());
  const std::vector<ShootLocation> ranked = ShootCoach::rankedPlaces(role, *sf);
  ASSERT_TRUE(part<QWidget>(locations->setups(), "setup:" + role));
  EXPECT_FALSE(part<QWidget>(locations->setups(), "card:" + role));
  // Checks both sides of the limit: the first three ranked places have a button and the later ones
  // have none.
  for (std::size_t i = 0; i < ranked.size(); ++i)
    EXPECT_EQ(part<QPushButton>(locations->setups(), "candidate:" + role + ":" + ranked[i].id) != nullptr, i < 3)
        << "at most three candidates: " << i;

  part<QPushButton>(locations->setups(), "candidate:" + role + ":" + ranked.front().id)->click();
  // Copied rather than referenced, so it still holds the choice without a time when the expected
  // card is worked out below.
  const ShootCoach::Placement placed = view->plan().shoot().coach->places.at(role);
  EXPECT_EQ(placed.location, ranked.front());
  EXPECT_FALSE(placed.time);
  EXPECT_EQ(placed.owner, sf->owner(ranked.front().owner)) << "the catalogue's owner goes with the choice";
  auto* card = part<LocationCardView>(locations->setups(), "card:" + role);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->diagram()) << "outdoors: the sun's path";
  EXPECT_EQ(part<QLabel>(card, "placeName")->text().toStdString(), ranked.front().name);
  EXPECT_FALSE(part<QPushButton>(locations->setups(), "bestTime:" + role)) << "no time chosen yet";

  // The picker shows the card's planned time on the place's clock; what is picked is
  // stored as that clock, whatever this computer's zone.
  auto* time = part<QTimeEdit>(locations->setups(), "time:" + role);
  ASSERT_TRUE(time);
  // Works out the same card from the same coach, placement and catalogue, which gives the planned
  // time the picker should show before one is chosen.
  const LocationCard planned = LocationCard::forPlacement(*view->plan().shoot().coach, placed, &*sf, {});
  ASSERT_TRUE(planned.planned);
  EXPECT_EQ(time->time().toString(QStringLiteral("HH:mm")).toStdString(),
            TimeZones::formatClock(*planned.planned, ranked.front().timeZone));
  // Setting the time is not the end of an edit, and no key or focus change happens here, so the
  // signal that ends it is sent by hand.
  time->setTime(QTime(18, 40));
  emit time->editingFinished();
  EXPECT_EQ(view->plan().shoot().coach->places.at(role).time, "18:40");
  // Looked up after the edit, because the setup's block is made anew when its placement changes.
  auto* best = part<QPushButton>(locations->setups(), "bestTime:" + role);
  ASSERT_TRUE(best);
  EXPECT_EQ(part<QTimeEdit>(locations->setups(), "time:" + role)->time(), QTime(18, 40));
  // Blocks made anew show, and are laid out, once the events of this turn are done:
  // the card then has the room it asks for.
  auto* shownCard = part<LocationCardView>(locations->setups(), "card:" + role);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return shownCard->isVisible() && shownCard->height() >= shownCard->minimumSizeHint().height(); }, 3000))
      << shownCard->height() << " of " << shownCard->minimumSizeHint().height();
  testing::saveScreenshot(*view, "director-coach-placed");
  // Going back to the best time clears the stored time instead of storing another one, so the card
  // plans the time itself again.
  best->click();
  EXPECT_FALSE(view->plan().shoot().coach->places.at(role).time);

  // Replace lists every suitable place, then clears.
  auto* replace = part<QToolButton>(locations->setups(), "replace:" + role);
  ASSERT_TRUE(replace);
  QStringList items;
  for (QAction* action : replace->menu()->actions())
    if (!action->isSeparator()) items << action->text();
  EXPECT_EQ(items.size(), static_cast<qsizetype>(ranked.size() + 1));
  EXPECT_EQ(items.back(), QStringLiteral("Clear this place"));
  // The clearing entry is the last action of the menu, as checked just above.
  replace->menu()->actions().back()->trigger();
  EXPECT_FALSE(view->plan().shoot().coach->places.contains(role));
  // With the placement gone, the setup offers its candidates again.
  EXPECT_TRUE(part<QPushButton>(locations->setups(), "candidate:" + role + ":" + ranked.front().id));
  ASSERT_TRUE(written(*view));
  EXPECT_EQ(stored().coach->date, "2026-06-20");
}

TEST_F(Coach, AnIndoorPlaceHasACardWithoutTimeOrSunAndTheDroneBoxFollowsTheToggle) {
  auto view = screen();
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  const std::string role = view->plan().shoot().setupRoles().front();
  auto* locations = qobject_cast<ShootLocationsView*>(panel->content());
  // Placed directly, without a click, since this place is in no catalogue; the missing owner says
  // so as well.
  locations->choose(placeAt("in", 37.77, -122.42, "America/Los_Angeles", true), std::nullopt, role);
  auto* card = part<LocationCardView>(locations->setups(), "card:" + role);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->diagram());
  EXPECT_FALSE(part<QTimeEdit>(locations->setups(), "time:" + role));
  EXPECT_TRUE(part<QLabel>(card, "sunTimes"));

  // The box starts out as the plan's own use of a drone says, whichever way that is, and the
  // toggle then opens it.
  const bool flies = view->plan().shoot().usesDrone();
  // Visibility is asked relative to the locations view, so the answer depends on what is hidden
  // inside it and not on the window around it.
  EXPECT_EQ(locations->droneBox()->isVisibleTo(locations), flies);
  locations->droneToggle()->setChecked(true);
  EXPECT_TRUE(locations->droneBox()->isVisibleTo(locations));
  EXPECT_TRUE(locations->airspaceLabel()) << "San Francisco's airspace line";
  // The FAA's pages open in the browser; links are only http or https.
  const auto rows = locations->droneBox()->findChildren<QLabel*>(QStringLiteral("links"));
  // The links are spread over several labels, so the anchors are counted across them.
  qsizetype anchors = 0;
  for (const QLabel* row : rows) anchors += row->text().count(QStringLiteral("<a "));
  EXPECT_EQ(anchors, 6);
  ASSERT_FALSE(rows.empty());
  // A link carries its index rather than its address. The signal is sent by hand with "0", which
  // opens the first page, and then with an index past the end.
  emit rows.front()->linkActivated(QStringLiteral("0"));
  emit rows.front()->linkActivated(QStringLiteral("99"));  // no such link: nothing opens
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().scheme(), QStringLiteral("https"));
  // Besides other schemes, the list has an https address without a host and a text that is no
  // address; the scheme alone is not enough.
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "ftp://x.org/a", "https://", "not a url"})
    EXPECT_FALSE(CoachHooks::webLink(bad)) << bad;
  EXPECT_TRUE(CoachHooks::webLink("http://example.org/a"));
}

TEST_F(Coach, APlaceFoundThroughTheSearchIsStoredWithoutAnOwnerAndMarkedToCheck) {
  testing::SseStandIn server;
  // The reply gives coordinates as text and no time zone, so the zone checked below has to come
  // from somewhere else.
  server.script({testing::SseFixture::file(
      R"([{"name": "Sightglass Coffee", "display_name": "Sightglass Coffee, 270, 7th Street, San Francisco, United States",
           "lat": "37.7770", "lon": "-122.4085", "address": {"country_code": "us"}}])",
      200, "application/json")});
  // Has to be set before the panel opens, because open hands the search over with the other hooks.
  search = std::make_shared<NominatimSearch>(QUrl(QString::fromStdString(server.address("/"))));
  auto view = screen();
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  auto* locations = qobject_cast<ShootLocationsView*>(panel->content());
  // The first setup is unplaced in a fresh plan, and an unplaced setup is what shows the search
  // field.
  const std::string role = view->plan().shoot().setupRoles().front();
  auto* field = part<PlaceSearchField>(locations->setups(), "search:" + role);
  ASSERT_TRUE(field) << "an unplaced setup takes a typed place";
  field->queryField()->setText(QStringLiteral("sightglass"));
  field->search();
  // The answer arrives through the event loop, so the rows are awaited before the first is
  // clicked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !field->rows().empty(); }, 10000));
  EXPECT_NE(server.requests().front().path.find("bounded=1"), std::string::npos) << "held around the city's places";
  field->rows().front()->click();
  const ShootCoach::Placement placed = view->plan().shoot().coach->places.at(role);
  EXPECT_EQ(placed.location.name, "Sightglass Coffee");
  // The id is made from the coordinates with four decimals, so the last zero of 37.7770 is kept.
  EXPECT_EQ(placed.location.id, "typed-37.7770,-122.4085");
  EXPECT_EQ(placed.location.timeZone, "America/Los_Angeles") << "the zone of the city's places";
  // A place found by searching carries the same mark as a generated one, which is what brings up
  // the badge asking to check it.
  EXPECT_TRUE(placed.location.generated);
  EXPECT_FALSE(placed.owner);
  auto* card = part<LocationCardView>(locations->setups(), "card:" + role);
  ASSERT_TRUE(card);
  EXPECT_TRUE(part<QLabel>(card, "checkBadge"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return card->isVisible() && card->height() >= card->minimumSizeHint().height(); }, 3000));
  testing::saveScreenshot(*view, "director-coach-found-place");
}

// A place the model names in Lisbon, in the shape its answer takes.
Json lisbonPlace(std::string name, std::string kind, bool indoor, Json roles) {
  // Name, kind, indoor and roles vary, and the rest is fixed. The nulls stand for facts the model
  // may leave open, and the owner has to match an id in the answer's owners list.
  return Json{{"name", std::move(name)},
              {"kind", std::move(kind)},
              {"latitude", 38.7071},
              {"longitude", -9.1364},
              {"timeZone", "Europe/Lisbon"},
              {"indoor", indoor},
              {"background", "The river"},
              {"roles", std::move(roles)},
              {"cameraFacing", nullptr},
              {"light", "Soft"},
              {"wind", ""},
              {"noise", ""},
              {"crowds", ""},
              {"owner", "lisboa"},
              {"windyAfternoons", false}};
}

TEST_F(Coach, ACityWithoutPlacesOfItsOwnAsksTheModelAndItsPlacesServeUntilTheCityIsEdited) {
  testing::SseStandIn server;
  Json places = Json::array();
  // One place is made for each setup, so the first setup is sure to have a candidate of its own.
  for (const std::string& role : launchPlan().setupRoles())
    places.push_back(lisbonPlace("Lisbon " + role, "landmark", false, Json::array({role})));
  const Json answer{{"places", places},
                    {"owners", Json::array({{{"id", "lisboa"},
                                             {"name", "Lisbon city"},
                                             {"rule", "Ask the city."},
                                             {"permit", "yes"},
                                             {"link", nullptr}}})},
                    {"airspace", "Lisbon airport is close."}};
  // One reply is scripted for the whole test, since the second request fails before it reaches the
  // server.
  server.script({testing::SseFixture::chatAnswer(answer.dump())});
  Shoot lisbon = launchPlan();
  lisbon.answers.city = "Lisbon";
  lisbon.save(folder);
  // Captured by reference in the model's settings function, so clearing it later turns the model
  // off without building the view again.
  bool cloud = true;
  DirectorModel asking{
      folder, [&](const std::optional<ChatModel::ModelChoice>& choice) -> std::optional<ChatModel::ClientSettings> {
        // With no choice, or with the switch off, there are no settings, and the suggester then
        // reports that it has no model.
        if (!choice || !cloud) return std::nullopt;
        ChatModel::ClientSettings s;
        s.settings.preset = LLMProviderPreset::anthropic;
        // The client talks to the scripted server whatever the preset says, so no request leaves
        // the machine.
        s.client =
            std::make_shared<OpenAICompatibleClient>(server.address("/v1"), "k", "", "", std::nullopt, 1000, nullptr);
        return s;
      }};
  // Built here instead of by screen(), which would use the fixture's director and its missing
  // client settings.
  ShootPlanView view(*asking.shoot("plan1"), ShootPlanView::Services{&asking, nullptr, scratch.path() / "Scripts", {}},
                     [] {});
  view.resize(1280, 800);
  view.show();
  ShootCoachPanel* panel = open(view);
  ASSERT_TRUE(panel);
  auto* locations = qobject_cast<ShootLocationsView*>(panel->content());
  ASSERT_TRUE(locations);
  const std::string role = view.plan().shoot().setupRoles().front();
  const auto hint = [&] {
    // Looked up on every call, because the setups are made anew as the plan changes. A missing
    // hint gives an empty text.
    auto* label = part<QLabel>(locations->setups(), "hint:" + role);
    return label ? label->text().toStdString() : std::string();
  };
  const auto offered = [&] {
    // The set of slugs in use starts empty on every call, so earlier calls cannot change the id
    // that is looked for.
    LocationSuggester::UsedSlugs used;
    return part<QPushButton>(locations->setups(),
                             "candidate:" + role + ":gen-" + LocationSuggester::slug("Lisbon " + role, used));
  };
  EXPECT_TRUE(locations->cityRow()->isVisibleTo(locations));
  EXPECT_EQ(hint(), "Suggest places, or type one.");
  EXPECT_EQ(locations->suggestButton()->toolTip().toStdString(), ShootLocationsView::kSuggestTip);

  // A city of blanks has nothing to ask about.
  view.plan().change([](Shoot& s) { s.answers.city = " \t "; });
  EXPECT_TRUE(locations->cityRow()->isVisibleTo(locations));
  EXPECT_FALSE(locations->suggestButton()->isEnabled());
  // Called past the disabled button, so the method itself has to refuse a blank city.
  locations->suggest();
  EXPECT_FALSE(locations->suggesting());
  // The real city is put back before asking, which enables the button again.
  view.plan().change([](Shoot& s) { s.answers.city = "Lisbon"; });
  ASSERT_TRUE(locations->suggestButton()->isEnabled());

  locations->suggestButton()->click();
  EXPECT_TRUE(locations->suggesting());
  EXPECT_FALSE(locations->suggestButton()->isEnabled()) << "one request at a time";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !locations->suggesting(); }, 10000));
  // One click made exactly one request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(locations->message(),
            fmt::format("{} places in Lisbon, generated: check each before you go.", places.size()));
  EXPECT_TRUE(locations->suggestButton()->isEnabled());
  ASSERT_TRUE(offered()) << "the suggested places serve the setups";
  // Reads as a condition: if the plan uses a drone, the airspace line from the answer has to be
  // shown.
  EXPECT_TRUE(locations->airspaceLabel() || !view.plan().shoot().usesDrone());

  // A request that fails says why and keeps the places suggested before.
  cloud = false;
  locations->suggest();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !locations->suggesting(); }, 10000));
  // The message is a fixed prefix and the error's own text, so it is compared with that error
  // rather than with a copied sentence.
  EXPECT_EQ(locations->message(), "No suggestions: " + std::string(LocationSuggester::SuggestError::noModel().what()));
  EXPECT_TRUE(offered());

  // Editing the city drops them.
  QTest::keyClicks(locations->cityField(), QStringLiteral("x"));
  EXPECT_EQ(view.plan().shoot().answers.city, "Lisbonx");
  EXPECT_FALSE(offered());
  EXPECT_EQ(hint(), "Suggest places, or type one.");
  EXPECT_TRUE(locations->message()) << "the last outcome stays said";
}

// ---- the sun's path -----------------------------------------------------------------

TEST(SunPath, ProjectionRimCentreAndCompass) {
  const QSizeF size(92, 92);  // R = 38
  // The centre is (46, 46), north is up and east is right, and the distance from the centre is 38
  // times (90 - elevation) / 90. At azimuth 90 and elevation 45 that is 19, giving x 65.
  // Elevations below 0 are held on the rim and those above 90 in the centre.
  const struct {
    double azimuth, elevation;
    QPointF at;
  } cases[] = {
      {0, 0, {46, 8}},    {90, 0, {84, 46}}, {180, 0, {46, 84}}, {270, 0, {8, 46}},
      {90, -5, {84, 46}}, {0, 90, {46, 46}}, {0, 95, {46, 46}},  {90, 45, {65, 46}},
  };
  for (const auto& c : cases) {
    const QPointF p = SunPathDiagram::point(c.azimuth, c.elevation, size);
    // The coordinates come from floating-point trigonometry, so they are compared within a tiny
    // margin.
    EXPECT_NEAR(p.x(), c.at.x(), 1e-9) << c.azimuth << " " << c.elevation;
    EXPECT_NEAR(p.y(), c.at.y(), 1e-9) << c.azimuth << " " << c.elevation;
  }
}

LocationCard cardAt(const ShootLocation& place, const std::string& day, std::optional<std::string> time) {
  // The coach holds nothing but the day, and there is no catalogue or owner, so the card depends
  // on the place, the day and the time alone.
  ShootCoach coach;
  coach.date = day;
  return LocationCard::forPlacement(coach, {place, std::move(time), std::nullopt}, nullptr, {});
}

// Orange drawn at the point, within a pixel or two.
bool orangeNear(const QImage& image, QPointF at) {
  // The square of 5 by 5 pixels reaches two pixels to each side of the point, whose fraction is
  // cut off: 46 gives 44 to 48. This allows for rounding and soft edges.
  return hasOrange(image, QRect(static_cast<int>(at.x()) - 2, static_cast<int>(at.y()) - 2, 5, 5));
}

TEST(SunPath, ThePathFollowsTheSunAndNothingElseIsOrange) {
  testing::ensureOffscreenApplication();
  // San Francisco at midsummer: up in the north-east, high in the south at noon,
  // down in the north-west.
  const ShootLocation sf = placeAt("sf", 37.77, -122.42, "America/Los_Angeles");
  LocationCard card = cardAt(sf, "2026-06-20", std::nullopt);
  // The planned sun is drawn in orange too, so it is taken away; what the probes find is then the
  // path.
  card.sun.reset();
  SunPathDiagram diagram(card);
  const QImage image = testing::render(diagram);
  testing::saveScreenshot(image, "director-sun-path");
  // The expected points come from the solar calculation and the projection, so the drawing is
  // checked against both instead of a stored picture.
  const auto path = SolarPosition::sunPath(card.day, sf.latitude, sf.longitude, 10);
  ASSERT_GT(path.size(), 50u);
  const QSizeF size(SunPathDiagram::kSize, SunPathDiagram::kSize);
  // A quarter, a half and three quarters of the way along stay clear of the ends, where the path
  // meets the rim.
  for (const std::size_t i : {path.size() / 4, path.size() / 2, path.size() * 3 / 4}) {
    const QPointF at = SunPathDiagram::point(path[i].second.azimuth, path[i].second.elevation, size);
    EXPECT_TRUE(orangeNear(image, at)) << i << " at " << at.x() << "," << at.y();
  }
  EXPECT_FALSE(hasOrange(image, QRect(40, 12, 12, 10))) << "the sun is never due north at midsummer noon";
  // This box lies due south, 24 to 33 pixels from the centre, which is an elevation of about 33
  // down to 12 degrees. At noon the sun stands near 76 degrees, about 6 pixels from the centre, so
  // the path stays clear of it.
  EXPECT_FALSE(hasOrange(image, QRect(40, 70, 12, 10))) << "nor low in the south";
}

TEST(SunPath, APolarDayHasNoPathAndThePlannedSunSitsOnTheRimOrInTheCentre) {
  testing::ensureOffscreenApplication();
  const QSizeF size(SunPathDiagram::kSize, SunPathDiagram::kSize);
  // Near the pole at midsummer the sun never sets: no sunrise, no path.
  LocationCard polar = cardAt(placeAt("pole", 85, 0, "UTC"), "2026-06-20", std::nullopt);
  // The path depends on there being a sunrise, so its absence here is what leaves the planned sun
  // as the one orange thing.
  EXPECT_FALSE(polar.day.sunrise);
  // At -0.5 degrees the sun is still drawn, held on the rim at (84, 46), while at -1 it is gone.
  // At 90 and 95 it sits in the centre whatever its azimuth.
  const struct {
    std::optional<SolarPosition::Sun> sun;
    std::optional<QPointF> drawnAt;  // none: no orange anywhere
  } cases[] = {
      {std::nullopt, std::nullopt},
      {SolarPosition::Sun{90, -0.5}, QPointF(84, 46)},
      {SolarPosition::Sun{90, -1}, std::nullopt},
      {SolarPosition::Sun{90, -3}, std::nullopt},
      {SolarPosition::Sun{0, 90}, QPointF(46, 46)},
      {SolarPosition::Sun{200, 95}, QPointF(46, 46)},
  };
  for (const auto& c : cases) {
    polar.sun = c.sun;
    // Made after the card has changed, with a new diagram for each row, so no row can show the sun
    // of the one before.
    SunPathDiagram diagram(polar);
    const QImage image = testing::render(diagram);
    if (c.drawnAt)
      EXPECT_TRUE(orangeNear(image, *c.drawnAt)) << (c.sun ? c.sun->elevation : 0);
    else
      EXPECT_FALSE(hasOrange(image, QRect(0, 0, 92, 92))) << (c.sun ? c.sun->elevation : 0);
  }
  EXPECT_EQ(SunPathDiagram::point(90, -0.5, size), QPointF(84, 46));
}

// ---- Gear ---------------------------------------------------------------------------

TEST_F(Coach, GearTicksRoundTripThroughTheShootFile) {
  auto view = screen();
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  // Opening the panel leaves a save pending. Waiting for it here means the later wait is about the
  // ticks alone.
  ASSERT_TRUE(written(*view));  // the day the Locations tab gave
  panel->setTab(Tab::gear);
  auto* gear = qobject_cast<ShootGearView*>(panel->content());
  ASSERT_TRUE(gear);
  // The rows at index 0 and 1 are used below, so the test stops if there are fewer.
  ASSERT_GE(gear->rows().size(), 2u);
  // Taken from the rows rather than written as a number, so a change to the gear list does not
  // break the counts.
  const std::size_t total = gear->rows().size();
  EXPECT_EQ(gear->countLabel()->text().toStdString(), fmt::format("0 of {} packed", total));
  const std::vector<std::string> headings = gear->headings();
  ASSERT_FALSE(headings.empty());
  EXPECT_EQ(headings.front(), "CAMERA");
  if (std::ranges::find(headings, "POWER AND STORAGE") == headings.end()) ADD_FAILURE() << "no power heading";

  // The ids are copied, since they are still needed after the tab and its rows have been replaced.
  const std::string first = gear->rows()[0].first, second = gear->rows()[1].first;
  // The second row is ticked before the first, so ticking order can be told apart from list order.
  gear->rows()[1].second->click();
  gear->rows()[0].second->click();
  EXPECT_EQ(view->plan().shoot().coach->gearTicks, (std::vector<std::string>{second, first})) << "in ticking order";
  EXPECT_EQ(gear->countLabel()->text().toStdString(), fmt::format("2 of {} packed", total));
  EXPECT_EQ(gear->bar()->value(), 2);
  EXPECT_EQ(gear->rows()[0].second->accessibleDescription(), QStringLiteral("packed"));
  testing::saveScreenshot(*panel, "director-coach-gear-ticked");

  // Another tab and back: the ticks are the shoot's.
  panel->setTab(Tab::sheet);
  panel->setTab(Tab::gear);
  // The view is fetched again after the tab changes; the earlier pointer belongs to content that
  // is no longer shown.
  gear = qobject_cast<ShootGearView*>(panel->content());
  EXPECT_EQ(gear->countLabel()->text().toStdString(), fmt::format("2 of {} packed", total));
  gear->rows()[1].second->click();  // unticks
  EXPECT_EQ(view->plan().shoot().coach->gearTicks, (std::vector<std::string>{first}));

  // Saved after the pause, where gear_plan reads them.
  ASSERT_TRUE(written(*view));
  const Shoot saved = stored();
  EXPECT_EQ(saved.coach->gearTicks, (std::vector<std::string>{first}));
  const auto catalog = LocationCatalog::forCity(saved);
  // The catalogue is optional and is passed as null when the city has none. The plan is built from
  // the loaded file, so the ticks are shown to have survived saving.
  const GearPlan plan = GearPlan::make(saved, catalog ? &*catalog : nullptr);
  EXPECT_EQ(plan.tickedCount(), 1);
  EXPECT_TRUE(std::ranges::find(plan.items, first, &GearPlan::Item::id)->ticked);
}

TEST(CoachGear, CountsAndToggles) {
  GearPlan plan;
  EXPECT_EQ(ShootGearView::countText(plan), "0 of 0 packed");
  plan.items = {{"a", GearPlan::Group::camera, "A", "", true}, {"b", GearPlan::Group::power, "B", "", false}};
  EXPECT_EQ(ShootGearView::countText(plan), "1 of 2 packed");
  EXPECT_EQ(ShootGearView::heading(GearPlan::Group::power), "POWER AND STORAGE");
  EXPECT_EQ(ShootGearView::heading(GearPlan::Group::other), "PAPERWORK");
  EXPECT_EQ(ShootGearView::toggled({"a", "b", "a"}, "a"), (std::vector<std::string>{"b", "a"})) << "the first goes";
  // An id that is not in the list is added at its end, so the same call both ticks and unticks.
  EXPECT_EQ(ShootGearView::toggled({}, "c"), (std::vector<std::string>{"c"}));
}

// ---- Call sheet ---------------------------------------------------------------------

CallSheet sheetTitled(std::string title, std::string date) {
  CallSheet sheet;
  sheet.title = std::move(title);
  sheet.date = std::move(date);
  return sheet;
}

TEST(CoachSheet, NamesAndStopLines) {
  // Slash and colon in the title become hyphens, so "1/2:" turns into "1-2-". The flag chooses
  // between the pdf and csv endings.
  EXPECT_EQ(CallSheetTab::suggestedName(sheetTitled("Launch 1/2: studio", "2026-05-14"), true).toStdString(),
            "Call sheet \u00B7 Launch 1-2- studio \u00B7 2026-05-14.pdf");
  EXPECT_EQ(CallSheetTab::suggestedName(sheetTitled("Launch", "2026/05:14"), false).toStdString(),
            "Call sheet \u00B7 Launch \u00B7 2026/05:14.csv")
      << "the date as stored";
  CallSheet::Stop stop;
  stop.best = "Best 6:12 pm\u20137:40 pm";
  // Shots are added up over the stop's setups: one for A and two for B make three.
  stop.setups = {{"A", {CallSheet::Shot{}}}, {"B", {CallSheet::Shot{}, CallSheet::Shot{}}}};
  EXPECT_EQ(CallSheetTab::stopLine(stop), "3 shots \u00B7 Best 6:12 pm\u20137:40 pm");
  stop.setups = {{"A", {CallSheet::Shot{}}}};
  EXPECT_EQ(CallSheetTab::stopLine(stop), "1 shots \u00B7 Best 6:12 pm\u20137:40 pm");
}

TEST_F(Coach, AShootWithoutADayShowsWhyAndNoButtons) {
  testing::ScratchFolder files;
  // Built directly from a plan, because opening the panel would first give the shoot a day and
  // hide this case.
  CallSheetTab tab(launchPlan(), {});
  ASSERT_TRUE(tab.errorLabel());
  EXPECT_EQ(tab.errorLabel()->text().toStdString(),
            "The shoot has no day yet: pick one in Locations (or pass `date` to suggest_locations).");
  EXPECT_FALSE(tab.pdfButton());
  EXPECT_FALSE(tab.csvButton());
  EXPECT_EQ(tab.stopCount(), 0);
}

TEST_F(Coach, TheCallSheetSavesPdfAndCsvAndSaysSo) {
  auto view = screen();
  ShootCoachPanel* panel = open(*view);
  ASSERT_TRUE(panel);
  // One setup gets a place and a time on a fixed day, which gives the sheet a stop to list.
  view->plan().change([](Shoot& shoot) {
    shoot.coach->date = "2026-06-20";
    shoot.coach->places[shoot.setupRoles().front()] = {placeAt("p", 37.77, -122.42, "America/Los_Angeles"), "17:00",
                                                       std::nullopt};
  });
  panel->setTab(Tab::sheet);
  auto* tab = qobject_cast<CallSheetTab*>(panel->content());
  ASSERT_TRUE(tab);
  ASSERT_TRUE(tab->pdfButton());
  const auto catalog = LocationCatalog::forCity(view->plan().shoot());
  // Made from the same shoot and catalogue as the tab's own, so names, stops and rows can be
  // compared without fixed texts.
  const CallSheet sheet = CallSheet::make(view->plan().shoot(), catalog ? &*catalog : nullptr);
  EXPECT_EQ(tab->stopCount(), static_cast<int>(sheet.stops.size()));
  // Keeps the comparison above from passing with no stops on either side.
  EXPECT_GT(tab->stopCount(), 0);

  // A folder of its own, so its permissions can be taken away later without touching the shoots
  // beside it.
  const fs::path out = scratch.path() / "out";
  fs::create_directories(out);
  chosen = out / "sheet.pdf";
  tab->pdfButton()->click();
  EXPECT_EQ(suggested, CallSheetTab::suggestedName(sheet, true));
  EXPECT_EQ(tab->message(), "Saved sheet.pdf.");
  EXPECT_TRUE(tab->messageLabel()->isVisibleTo(tab));
  // A PDF file begins with these five characters, so this tells a real document from an empty or
  // wrong one.
  EXPECT_EQ(readFile(out / "sheet.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(revealed, (std::vector<fs::path>{out / "sheet.pdf"}));

  chosen = out / "sheet.csv";
  tab->csvButton()->click();
  EXPECT_EQ(suggested, CallSheetTab::suggestedName(sheet, false));
  EXPECT_EQ(tab->message(), "Saved sheet.csv.");
  EXPECT_EQ(readFile(out / "sheet.csv"), sheet.csv()) << "the same rows as call_sheet writes";
  testing::saveScreenshot(*view, "director-coach-sheet-saved");

  // Cancelling keeps the message; a save that fails says so and keeps the earlier file.
  chosen.reset();
  // With no path chosen the dialog counts as cancelled, and the message of the last save stays.
  tab->pdfButton()->click();
  EXPECT_EQ(tab->message(), "Saved sheet.csv.");
  const std::string before = readFile(out / "sheet.csv");
  // Without write permission nothing new can be created in the folder, though the old file itself
  // stays writable. The expected failure relies on the save needing to create something there
  // rather than writing over the file in place.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
  chosen = out / "sheet.csv";
  tab->csvButton()->click();
  // Given back before the checks, so a check that ends the test early does not leave a folder that
  // cannot be cleared away.
  fs::permissions(out, fs::perms::owner_all);
  ASSERT_TRUE(tab->message());
  // Root is not held back by these permission bits, so the save can succeed there and the failure
  // is not checked.
  if (::geteuid() != 0) {
    EXPECT_TRUE(tab->message()->starts_with(CallSheetTab::kNotSaved)) << *tab->message();
    EXPECT_EQ(revealed.size(), 2u) << "nothing shown for a failed save";
  }
  // Holds in both cases: a failed save leaves the earlier file, and one that succeeds writes the
  // same rows again.
  EXPECT_EQ(readFile(out / "sheet.csv"), before);
  // The tab never writes the shoot.
  EXPECT_EQ(view->plan().shoot().coach->places.size(), 1u);
}

}  // namespace
}  // namespace brevanto
