#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "capture/QtTestSupport.h"
#include "capture/camera/CameraHub.h"
#include "capture/recorder/CoachModel.h"
#include "design/DesignTokens.h"
#include "design/GalleryChip.h"
#include "recorder/CoachParts.h"
#include "recorder/CoachView.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

RecipeRow* rowOf(const std::vector<RecipeRow*>& rows, const std::string& id) {
  for (auto* row : rows)
    if (row->recipe().id == id) return row;
  return nullptr;
}

void settle(std::chrono::milliseconds time = 400ms) {
  testing::waitUntil([] { return false; }, time);
}

QImage render(QWidget& widget) {
  widget.ensurePolished();
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  return image;
}

CameraReading reading(int width, int height, double fps, std::optional<QRectF> face = std::nullopt) {
  CameraReading r;
  r.deviceID = "cam";
  r.name = "Desk Camera";
  r.width = width;
  r.height = height;
  r.framesPerSecond = fps;
  if (face) r.face = CameraReading::Face{*face, std::nullopt, std::nullopt, std::nullopt};
  return r;
}

class CoachViews : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureQtApplication(); }
};

TEST_F(CoachViews, RecipeRowsShowTheirSymbolAndTheSummaryOnlyWhenSelected) {
  const std::pair<const char*, const char*> symbols[] = {
      {"monitor-tripod", "web.camera"},
      {"talking-head", "person.crop.square"},
      {"wide-tight", "rectangle.split.2x1"},
      {"hands", "hand.raised"},
      {"screen-demo", "rectangle.on.rectangle"},
      {"vertical", "iphone"},
      {"something-else", "video"},
  };
  for (const auto& [id, symbol] : symbols) {
    SCOPED_TRACE(id);
    EXPECT_EQ(RecipeRow::symbolName(id), symbol);
  }

  const auto recipe = *SetupRecipe::named("talking-head");
  int selects = 0;
  QWidget list;
  auto* plain = new RecipeRow(
      recipe, false, [&] { ++selects; }, &list);
  auto* chosen = new RecipeRow(recipe, true, {}, &list);
  const int plainHeight = plain->heightForWidth(272);
  const int chosenHeight = chosen->heightForWidth(272);
  EXPECT_GT(chosenHeight, plainHeight + 10) << "the summary adds its lines";
  EXPECT_FALSE(plain->showsSummary());
  EXPECT_TRUE(chosen->isChecked()) << "selected, as assistive technology hears it";
  EXPECT_FALSE(plain->isChecked());
  EXPECT_EQ(plain->accessibleName().toStdString(), recipe.title);

  plain->setGeometry(0, 0, 272, plainHeight);
  chosen->setGeometry(0, plainHeight + 2, 272, chosenHeight);
  list.resize(272, plainHeight + chosenHeight + 2);
  QTest::mouseClick(plain, Qt::LeftButton);
  EXPECT_EQ(selects, 1);
  EXPECT_FALSE(plain->isChecked()) << "a click asks to select; the owner decides";
  testing::saveScreenshot(render(list), "coach-recipe-rows");
}

TEST_F(CoachViews, TilesTakeTheReadingsAspectAndRoundTheFrameRate) {
  struct Case {
    const char* name;
    std::optional<CameraReading> reading;
    double width;
  };
  const Case cases[] = {
      {"no reading is 16:9", std::nullopt, 130 * 16.0 / 9.0},
      {"an upright phone", reading(1080, 1920, 30), 73.125},
      {"720p", reading(1280, 720, 30), 231.111},
      {"height 0 divides by 1", reading(2, 0, 30), 260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraTile tile(c.reading, std::nullopt, "Cam");
    EXPECT_NEAR(tile.pictureSize().width(), c.width, 0.01);
    EXPECT_EQ(tile.pictureSize().height(), 130);
  }
  const std::pair<double, const char*> rates[] = {{29.97, "30 fps"}, {29.5, "30 fps"}, {29.49, "29 fps"}, {0, "0 fps"}};
  for (const auto& [rate, text] : rates) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CameraTile::frameRateText(rate).toStdString(), text);
  }
  const QRectF box = CameraTile::faceBox({QRectF(0.25, 0.1, 0.5, 0.6), {}, {}, {}}, QSizeF(231, 130));
  EXPECT_DOUBLE_EQ(box.x(), 57.75);
  EXPECT_DOUBLE_EQ(box.y(), 13);
  EXPECT_DOUBLE_EQ(box.width(), 115.5);
  EXPECT_DOUBLE_EQ(box.height(), 78);
}

TEST_F(CoachViews, ATileDrawsTheThirdsGridTheFaceBoxAndItsLabel) {
  CameraTile bare(std::nullopt, std::nullopt, "Side Camera");
  bare.resize(bare.sizeHint());
  EXPECT_EQ(bare.accessibleName(), "Side Camera") << "no reading: no frame rate";
  const QImage plain = render(bare);
  const int w = static_cast<int>(bare.pictureSize().width());
  // The grid's lines are lighter than the dark fill beside them.
  const auto lightness = [&](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
  EXPECT_GT(lightness(plain, w / 3, 65), lightness(plain, w / 3 + 6, 65));
  EXPECT_GT(lightness(plain, 50, 43), lightness(plain, 50, 50));
  EXPECT_GT(lightness(plain, 50, 87), lightness(plain, 50, 80));

  QImage picture(320, 180, QImage::Format_RGB32);
  picture.fill(QColor(70, 110, 90));
  CameraTile live(reading(1280, 720, 29.97, QRectF(0.25, 0.1, 0.5, 0.6)), picture, "Desk Camera");
  live.resize(live.sizeHint());
  EXPECT_EQ(live.accessibleName(), "Desk Camera, 30 fps, face found");
  const QImage shown = render(live);
  // The face box's left edge at x 57.75 in the accent colour; the thumbnail inside.
  const QColor accent = DesignColor::accent(live.palette());
  const QColor edge = shown.pixelColor(58, 60);
  EXPECT_LT(std::abs(edge.hue() - accent.hue()), 30) << edge.name().toStdString();
  EXPECT_EQ(shown.pixelColor(120, 30), QColor(70, 110, 90));
  testing::saveScreenshot(plain, "coach-tile-empty");
  testing::saveScreenshot(shown, "coach-tile-face");
}

TEST_F(CoachViews, TheDiagramScalesToItsHeightAndColoursEachRole) {
  const auto f = PlacementDiagram::frame(QSizeF(272, 220));
  EXPECT_NEAR(f.scale, 133.333, 0.001);
  EXPECT_EQ(f.cx, 136);
  EXPECT_EQ(f.py, 186);
  const QPointF ahead = PlacementDiagram::point({"Main", "Webcam", 0, 0.75, ""}, f);
  EXPECT_NEAR(ahead.y(), f.monitorY, 1e-9) << "0.75 straight ahead is the monitor";
  EXPECT_NEAR(ahead.x(), f.cx, 1e-9);
  const QPointF right = PlacementDiagram::point({"Side", "iPhone", 90, 1, ""}, f);
  EXPECT_NEAR(right.x(), f.cx + 133.333, 0.001);
  EXPECT_NEAR(right.y(), f.py, 1e-9);

  const QPalette palette = QApplication::palette();
  struct Case {
    const char* role;
    QColor colour;
    double radius;
  };
  const Case cases[] = {{"Light", coachYellow(), 7},
                        {"Mic", DesignColor::secondary(palette), 3},
                        {"Side", DesignColor::accent(palette), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const SetupRecipe::Place place{c.role, "Thing", 0, 1, ""};
    EXPECT_EQ(PlacementDiagram::colour(place, palette), c.colour);
    EXPECT_EQ(PlacementDiagram::markerRadius(place), c.radius);
  }

  SetupRecipe empty;
  empty.id = "empty";
  EXPECT_EQ(PlacementDiagram::accessibleLabel(empty), "");
  EXPECT_EQ(PlacementDiagram::helpText(empty), "");
  SetupRecipe two = empty;
  two.places = {{"Light", "Key", 40, 1, "Above"}, {"Light", "Fill", -40, 1, "Softer"}};
  EXPECT_EQ(PlacementDiagram::accessibleLabel(two), "Key: Above. Fill: Softer");
  EXPECT_EQ(PlacementDiagram::helpText(two), "Key: Above\nFill: Softer");

  // Two lights draw two yellow round markers where their points say.
  PlacementDiagram drawn(two);
  drawn.resize(272, 220);
  const QImage image = render(drawn);
  for (const auto& place : two.places) {
    const QPointF at = PlacementDiagram::point(place, PlacementDiagram::frame(QSizeF(272, 220)));
    EXPECT_EQ(image.pixelColor(at.toPoint()), coachYellow()) << place.device;
  }
  EXPECT_EQ(drawn.accessibleName(), "Key: Above. Fill: Softer");
}

TEST_F(CoachViews, EveryRecipesDiagram) {
  for (const auto& recipe : SetupRecipe::all()) {
    SCOPED_TRACE(recipe.id);
    PlacementDiagram diagram(recipe);
    diagram.resize(272, 220);
    const QImage image = render(diagram);
    for (const auto& place : recipe.places) {
      const QPointF at = PlacementDiagram::point(place, PlacementDiagram::frame(QSizeF(272, 220)));
      EXPECT_TRUE(QRectF(0, 0, 272, 220).contains(at)) << place.device << " is drawn inside the canvas";
      // Markers may overlap one another (the same angle): something is drawn there.
      EXPECT_NE(image.pixelColor(at.toPoint()), diagram.palette().color(QPalette::Window)) << place.device;
    }
    testing::saveScreenshot(image, "coach-diagram-" + recipe.id);
  }
}

// The window over the application model, offscreen, with synthetic cameras.
class CoachWindow : public testing::AppFixture {
 protected:
  void TearDown() override {
    view.reset();
    if (model) {
      // The cameras stop before the model and its camera system go.
      testing::finish(model->coach().stop("window", true));
      testing::waitUntil([&] { return !model->camera().feed() && model->camera().extras().empty(); }, 10s);
      settle(200ms);
    }
    model.reset();
  }
  CoachView& show() {
    model = makeModel();
    model->recorder().refreshDevices();
    view = std::make_unique<CoachView>(*model);
    view->resize(820, 560);
    view->show();
    return *view;
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<CoachView> view;
};

TEST_F(CoachWindow, WithNoCameraOnItSaysSoAtOnce) {
  cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
  CoachView& window = show();
  ASSERT_TRUE(testing::waitUntil([&] { return model->coach().isRunning(); }));
  EXPECT_TRUE(window.showsNoCameraHint());
  EXPECT_EQ(window.checkTitles(), QStringList{"No camera is on"});
  EXPECT_TRUE(window.statusIsFix()) << "the dot is orange";
  EXPECT_EQ(window.statusText(), "1 thing to fix before recording.");
  ASSERT_EQ(window.chips().size(), 1u);
  EXPECT_EQ(window.chips()[0]->text(), "Desk Camera");
  EXPECT_FALSE(window.chips()[0]->isOn());
  EXPECT_EQ(window.chips()[0]->symbol(), "web.camera");
  settle();
  testing::saveScreenshot(window, "coach-window-no-camera");
}

TEST_F(CoachWindow, ChoosingARecipeSwapsItsDiagramAndSteps) {
  CoachView& window = show();
  ASSERT_EQ(window.recipeRows().size(), 6u);
  for (const auto& recipe : SetupRecipe::all()) {
    SCOPED_TRACE(recipe.id);
    auto* row = rowOf(window.recipeRows(), recipe.id);
    row->click();
    EXPECT_EQ(model->coach().recipeID(), recipe.id);
    ASSERT_NE(window.diagram(), nullptr);
    EXPECT_EQ(window.diagram()->recipe().id, recipe.id);
    QStringList expected;
    for (const auto& step : recipe.steps) expected << QString::fromStdString(step);
    EXPECT_EQ(window.stepTexts(), expected);
    for (auto* r : window.recipeRows()) EXPECT_EQ(r->isSelected(), r == row);
  }
  settle();
  testing::saveScreenshot(window, "coach-window-vertical");
}

TEST_F(CoachWindow, APhoneTheRecipePlacesIsSuggestedAndTurnedOn) {
  cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
  SyntheticCamera phone{"phone", "Studio iPhone", {syntheticFormat(640, 360)}};
  phone.type = CameraDeviceType::continuity;
  cameras.add(phone);
  settings->set(RecorderModel::kCameraIDKey, QStringLiteral("cam-a"));
  CoachView& window = show();
  model->coach().setRecipeID("monitor-tripod");
  ASSERT_TRUE(testing::waitUntil([&] { return model->coach().cameraIDs().size() == 1; }));
  EXPECT_TRUE(window.showsSuggestion());
  ASSERT_EQ(window.chips().size(), 2u);
  EXPECT_EQ(window.chips()[0]->text(), "Desk Camera \u00B7 main");
  EXPECT_EQ(window.chips()[1]->symbol(), "iphone");
  settle();
  testing::saveScreenshot(window, "coach-window-suggestion");
  window.turnOnButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return model->coach().cameraIDs().size() == 2; }));
  EXPECT_EQ(model->recorder().extraCameraIDs(), std::vector<std::string>{"phone"});
  EXPECT_FALSE(window.showsSuggestion());
  EXPECT_TRUE(window.chips()[1]->isOn());
  EXPECT_EQ(window.tiles().size(), 2u);
}

}  // namespace
}  // namespace brevanto
