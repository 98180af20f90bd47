// The Camera section of a real inspector over a real editor model: every control is
// one undo step under its name, none when nothing changes, and undo brings the
// previous look back; the look file chosen, refused and cancelled; camera enhance
// requests run one after another in click order; and pictures of the section off,
// on, with the cut-out rows, a picture behind the person, a key, a look file and
// while enhancing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorofuture.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFuture>
#include <QImage>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "editor/EditorView.h"
#include "editor/inspector/CameraSection.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/OutputFrameRows.h"
#include "editor/inspector/SelectionPickers.h"
#include "support/Processes.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::InspectorFixture;

// A 2-point cube that swaps red and blue.
constexpr const char* kCube = "TITLE \"Swap\"\nLUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";

// The inspector fixture with shortcuts to its camera section. A new one starts with no camera look
// stored, so a test has to switch Show camera on before the other rows appear or write anything.
// Test files go in the fixture's scratch folder.
struct Camera : InspectorFixture {
  Camera() : InspectorFixture(true) {}
  CameraSection& section() { return *inspector->camera(); }
  // An empty text when nothing is recorded makes a comparison fail plainly instead of asking the
  // stack for step -1.
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }
  fs::path file(const std::string& name, const std::string& text) {
    const fs::path path = folder.path() / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anyone is given its path.
    std::ofstream(path) << text;
    return path;
  }
  void picture(const std::string& name) {
    // Rows shown or hidden just before leave layout work pending. It has to run before sizeHint is
    // asked, or the picture would take the earlier height, and again after the resize so that the
    // rows are in place when captured.
    QApplication::processEvents();
    section().resize(360, section().sizeHint().height());
    QApplication::processEvents();
    EXPECT_FALSE(testing::saveScreenshot(section(), name).empty());
  }
};

TEST(CameraSectionStepsTest, EveryControlIsOneNamedStepThatUndoes) {
  Camera f;
  CameraSection& s = f.section();
  ASSERT_TRUE(f.inspector->camera()->isVisibleTo(f.inspector.get())) << "a camera track shows the section";
  EXPECT_FALSE(s.showCamera()->isChecked());
  EXPECT_FALSE(s.showsRow(s.shape())) << "only Show camera without a look";
  const fs::path cube = f.file("Teal.cube", kCube);
  // The asker takes the place of a file dialog, so the click on the choose button further down
  // gets its answer without waiting for anyone.
  s.setLookFileAsker([cube] { return std::optional(cube); });

  const auto drag = [](SliderRow* row, double lower, double upper, std::initializer_list<double> values) {
    return [=] { InspectorFixture::drag(*row, values, lower, upper); };
  };
  // The order matters, because each step is left in place for the next. Show Camera comes first
  // since the look rows write nothing without a look, Layout comes before the cut-out rows, Green
  // Screen before its range, and Look File before its amount and its removal.
  const struct {
    QString action;
    std::function<void()> act;
  } controls[] = {
      {"Show Camera", [&] { s.showCamera()->click(); }},
      {"Hide Camera in Pauses", [&] { s.hidesInPauses()->click(); }},
      {"Layout", [&] { f.inspector->canvas()->layout()->activated(5); }},  // face-cam: the cut-out rows
      {"Facecam Size", drag(s.facecamSize(), 0.5, 1.6, {1.3, 1.4})},
      {"Facecam Position", drag(s.facecamPosition(), 0, 1, {0.3, 0.2})},
      {"Facecam Edge", [&] { s.facecamEdge()->activated(1); }},
      {"Camera Shape", [&] { s.shape()->activated(0); }},
      {"Camera Size", [&] { s.size()->activated(2); }},
      {"Camera Corner", [&] { s.corner()->activated(0); }},
      {"Camera Background", [&] { s.background()->activated(s.background()->findText("Ocean")); }},
      {"Green Screen", [&] { s.cutOut()->activated(1); }},
      {"Green Screen Range", drag(s.keyRange(), 0.15, 0.9, {0.6, 0.7})},
      {"Mirror Camera", [&] { s.mirror()->click(); }},
      {"Camera Look", [&] { s.look()->choose(Grade::Look::warm); }},
      {"Look File", [&] { s.chooseLookFileButton()->click(); }},
      {"Look File Amount", drag(s.lookFileAmount(), 0, 1, {0.8, 0.6})},
      {"Remove Look File", [&] { s.removeLookFile()->click(); }},
  };
  for (const auto& c : controls) {
    // Taken before the control acts, so that undo can be compared with the whole document and not
    // only with the field the control is about.
    const EditDocument before = f.document();
    const int count = f.undo.count();
    c.act();
    ASSERT_EQ(f.undo.count(), count + 1) << c.action.toStdString();
    EXPECT_EQ(f.lastStep(), c.action);
    const EditDocument after = f.document();
    EXPECT_NE(after, before) << c.action.toStdString();
    f.undo.undo();
    EXPECT_EQ(f.document(), before) << "undo " << c.action.toStdString();
    // The step is put back so that the following control works on top of it. It also shows that
    // redo gives exactly the document the control produced.
    f.undo.redo();
    EXPECT_EQ(f.document(), after);
  }
  EXPECT_TRUE(s.showsRow(s.facecamSize()));
  // These are the last values of the drags above, 0.2 and 1.4, still in place because the loop
  // ended on a redo.
  EXPECT_EQ(s.facecamPosition()->valueText()->text(), QStringLiteral("Left"));
  EXPECT_EQ(s.facecamSize()->valueText()->text(), QStringLiteral("140%"));

  // Choosing what is set, or a drag that ends where it began, records nothing.
  const int count = f.undo.count();
  // The choices repeat what the loop left set, and the range drag ends on 0.7, the value the
  // earlier drag stopped at.
  s.shape()->activated(0);
  s.corner()->activated(0);
  s.cutOut()->activated(1);
  s.look()->choose(Grade::Look::warm);
  InspectorFixture::drag(*s.keyRange(), {0.5, 0.7}, 0.15, 0.9);
  EXPECT_EQ(f.undo.count(), count);

  // Off removes the look and every row but its own; undo brings the look back.
  const BubbleLook look = *f.document().bubble;
  // One click must take away the whole look, including the shape, corner and key set above, and a
  // single undo must bring it back as one piece.
  s.showCamera()->click();
  EXPECT_FALSE(f.document().bubble);
  EXPECT_FALSE(s.showsRow(s.mirror()));
  f.undo.undo();
  EXPECT_EQ(f.document().bubble, look);
  EXPECT_TRUE(s.showsRow(s.mirror()));
  // The picker has to follow the undo too: Circle is the entry chosen in the loop, not the shape
  // of a default look.
  EXPECT_EQ(s.shape()->currentText(), QStringLiteral("Circle"));
}

TEST(CameraSectionStepsTest, ALookFileIsImportedRefusedOrCancelled) {
  Camera f;
  CameraSection& s = f.section();
  s.showCamera()->click();
  std::vector<std::pair<QString, QString>> alerts;
  // Alerts are collected here instead of opening a message box, which would hold up the test.
  s.setAlert([&](const QString& message, const QString& detail) { alerts.emplace_back(message, detail); });
  std::optional<fs::path> answer;
  // The answer is captured by reference, so assigning to it changes what the next click receives.
  // While it is empty, the click behaves as a cancelled dialog.
  s.setLookFileAsker([&] { return answer; });
  EXPECT_FALSE(s.showsRow(s.lookFileAmount()));
  EXPECT_EQ(s.chooseLookFileButton()->text(), QStringLiteral("Choose .cube\u2026"));
  const int count = f.undo.count();

  // Cancelled: nothing. Refused: the importer's sentence, nothing recorded.
  s.chooseLookFileButton()->click();
  // A one-dimensional table is a real LUT of a kind that is refused, while the next file is no LUT
  // at all, so the two refusals have different causes.
  answer = f.file("flat.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  s.chooseLookFileButton()->click();
  answer = f.file("notes.cube", "hello");
  s.chooseLookFileButton()->click();
  EXPECT_EQ(f.undo.count(), count);
  EXPECT_FALSE(f.document().grade);
  // Three clicks give two alerts, because cancelling is not an error and says nothing.
  ASSERT_EQ(alerts.size(), 2u);
  for (const auto& [message, detail] : alerts) {
    EXPECT_EQ(message, QStringLiteral("Couldn't use that LUT"));
    EXPECT_FALSE(detail.isEmpty());
  }
  EXPECT_NE(alerts[0].second, alerts[1].second) << "each refusal gives its own reason";

  answer = f.file("A very long name for a colourist's film emulation.cube", kCube);
  s.chooseLookFileButton()->click();
  ASSERT_EQ(f.undo.count(), count + 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Look File"));
  ASSERT_TRUE(f.document().grade);
  // The stored path is relative to the project folder and keeps the chosen file's name, so joining
  // it to the project's location finds the copy.
  const std::string lut = *f.document().grade->lut;
  EXPECT_EQ(lut, "assets/luts/A very long name for a colourist's film emulation.cube");
  EXPECT_TRUE(fs::is_regular_file(f.url / lut));
  EXPECT_EQ(s.chooseLookFileButton()->text(), QStringLiteral("Change\u2026"));
  ASSERT_TRUE(s.showsRow(s.lookFileAmount()));
  // No amount has been stored yet, and the row shows that as full strength.
  EXPECT_EQ(s.lookFileAmount()->valueText()->text(), QStringLiteral("100%"));
  EXPECT_TRUE(s.lookFileName()->text().contains(QStringLiteral("\u2026"))) << "a long name is shortened";
  EXPECT_EQ(s.lookFileName()->toolTip(), QStringLiteral("A very long name for a colourist's film emulation"));

  s.removeLookFile()->click();
  EXPECT_EQ(f.lastStep(), QStringLiteral("Remove Look File"));
  EXPECT_FALSE(f.document().grade) << "nothing else set: the grade goes";
  // Undoing the removal would bring back a grade that names this path, and without the copy it
  // would point at nothing.
  EXPECT_TRUE(fs::is_regular_file(f.url / lut)) << "the copy stays in the project";
  EXPECT_FALSE(s.showsRow(s.lookFileAmount()));
}

// Requests the tool would answer: each waits until the test lets it finish, then
// stores or removes the enhancement as enhance_camera does.
struct FakeEnhance {
  EditorModel* model = nullptr;
  std::vector<bool> asked;
  std::vector<std::shared_ptr<QPromise<void>>> gates;
  // The number of requests in progress and the highest it has been. A peak of 1 at the end of the
  // test proves that no two overlapped.
  int running = 0, mostAtOnce = 0;

  // A static function taking its state as parameters, because a coroutine copies its parameters
  // into its own frame. The shared pointer held there keeps the gate alive while the request is
  // suspended.
  static QCoro::Task<> request(FakeEnhance* fake, bool on, std::shared_ptr<QPromise<void>> gate) {
    fake->mostAtOnce = std::max(fake->mostAtOnce, ++fake->running);
    co_await gate->future();
    --fake->running;
    // The edit is given no undo stack, so an answered request adds no step to the one the test
    // reads.
    fake->model->edit(on ? "Enhance Camera" : "Remove Camera Enhance", nullptr, [on](EditDocument& d) {
      if (!on) return d.cameraEnhance.reset();
      CameraEnhance e;
      e.amount = 1;
      d.cameraEnhance = e;
    });
  }
  CameraSection::RunEnhance runner() {
    return [this](bool on) {
      // The request is noted and its gate stored in the same call, so finish(i) releases the
      // request recorded at asked[i].
      asked.push_back(on);
      auto gate = std::make_shared<QPromise<void>>();
      gate->start();
      gates.push_back(gate);
      return request(this, on, gate);
    };
  }
  void finish(std::size_t i) {
    // Finishing the gate only signals it. The waiting coroutine resumes through the event loop, so
    // the short wait is needed before the section's new state can be checked.
    gates.at(i)->finish();
    QTest::qWait(20);
  }
};

TEST(CameraSectionStepsTest, EnhanceRequestsRunInClickOrder) {
  Camera f;
  CameraSection& s = f.section();
  EXPECT_FALSE(s.enhance()->isEnabled()) << "no tools: no enhance";
  s.showCamera()->click();
  FakeEnhance fake;
  fake.model = f.model.get();
  // Having a runner is what enables the toggle, which is why it was disabled until now.
  s.setEnhanceRunner(fake.runner());
  ASSERT_TRUE(s.enhance()->isEnabled());
  EXPECT_FALSE(s.showsRow(s.enhanceAmount()));
  f.picture("inspector-camera-on");

  // On: the toggle reads on and is disabled until the tool has answered.
  s.enhance()->click();
  EXPECT_EQ(fake.asked, std::vector<bool>{true});
  EXPECT_TRUE(s.enhance()->isChecked());
  EXPECT_FALSE(s.enhance()->isEnabled());
  EXPECT_TRUE(s.enhancing());
  f.picture("inspector-camera-enhancing");
  fake.finish(0);
  EXPECT_FALSE(s.enhancing());
  EXPECT_TRUE(s.enhance()->isChecked());
  EXPECT_TRUE(s.enhance()->isEnabled());
  ASSERT_TRUE(s.showsRow(s.enhanceAmount()));
  EXPECT_EQ(s.enhanceAmount()->valueText()->text(), QStringLiteral("100%"));
  // 0.05 lies below the row's lower end of 0.1, so the thumb stops at its first position and 0.1
  // is stored.
  InspectorFixture::drag(*s.enhanceAmount(), {0.6, 0.05}, 0.1, 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Enhance Amount"));
  EXPECT_NEAR(f.document().cameraEnhance->amount, 0.1, 1e-9) << "never below 10%";

  // Off keeps reading on (enabled) until the enhancement is gone; switched on again
  // meanwhile, the second request waits for the first and the edit ends as asked last.
  s.enhance()->click();
  EXPECT_EQ(fake.asked, (std::vector<bool>{true, false}));
  EXPECT_TRUE(s.enhance()->isChecked());
  EXPECT_TRUE(s.enhance()->isEnabled());
  // The toggle still reads on, so another click would not ask for on. The call makes that request
  // directly, and it has to wait because the second request's gate is still closed.
  s.switchEnhance(true);
  EXPECT_EQ(fake.asked.size(), 2u) << "one request at a time";
  // The state asked for last is now on, so the toggle is disabled again, just as during the first
  // request.
  EXPECT_FALSE(s.enhance()->isEnabled());
  // Releasing the second request removes the enhancement and lets the waiting one start, which is
  // when the third entry appears in the list.
  fake.finish(1);
  ASSERT_EQ(fake.asked, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(s.enhance()->isChecked()) << "the next request is switching it on";
  fake.finish(2);
  EXPECT_EQ(fake.mostAtOnce, 1);
  EXPECT_TRUE(f.document().cameraEnhance);
  EXPECT_TRUE(s.enhance()->isEnabled());
}

TEST(CameraSectionStepsTest, TheSectionIsPicturedInEachState) {
  Camera f;
  CameraSection& s = f.section();
  f.picture("inspector-camera-off");
  s.showCamera()->click();
  f.inspector->canvas()->layout()->activated(5);
  ASSERT_TRUE(s.showsRow(s.facecamEdge()));
  f.picture("inspector-camera-facecam");
  // The default layout is cleared so that the cut-out rows are gone from the pictures that follow.
  f.model->edit("Layout", &f.undo, [](EditDocument& d) { d.canvas.defaultLayout.reset(); });

  const fs::path photo = f.folder.path() / "Sunny beach.png";
  QImage(8, 6, QImage::Format_RGB32).save(QString::fromStdString(photo.string()));
  s.setPictureAsker([photo] { return std::optional(photo); });
  s.pictureButton()->click();
  f.picture("inspector-camera-picture");
  s.cutOut()->activated(1);
  f.picture("inspector-camera-key");
  const fs::path cube = f.file("Kodak 2383 print film emulation.cube", kCube);
  s.setLookFileAsker([cube] { return std::optional(cube); });
  s.look()->choose(Grade::Look::tealOrange);
  s.chooseLookFileButton()->click();
  f.picture("inspector-camera-look-file");
}

TEST(CameraSectionStepsTest, TheSectionSitsBesideThePlayerOnTheExampleProject) {
  testing::ensureOffscreenApplication();
  const fs::path examples = BV_BINARY_DIR "/examples";
  // The script writes the example project into the build folder, and the test opens only a copy in
  // its scratch folder, so nothing the editor saves can alter the built example.
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  testing::ScratchFolder folder;
  const fs::path project = folder.path() / "example.brevn";
  fs::copy(examples / "example.brevn", project, fs::copy_options::recursive);
  EditorModel::Environment environment;
  environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView window(std::make_unique<EditorModel>(ProjectBundle{project}, environment), {});
  window.resize(1180, 900);
  window.show();
  // The first video frame arrives some time after the window opens, and the picture has to include
  // it.
  ASSERT_TRUE(testing::waitUntil([&] { return window.model().player().frame() != nullptr; }));
  window.state().setSidebar(EditorSidebar::style);
  auto* inspector = window.findChild<InspectorView*>(QStringLiteral("inspector"));
  ASSERT_NE(inspector, nullptr);
  CameraSection& camera = *inspector->camera();
  ASSERT_TRUE(camera.isVisibleTo(inspector)) << "the example's camera bubble shows the section";
  EXPECT_TRUE(camera.showCamera()->isChecked());
  EXPECT_EQ(camera.shape()->currentText(), QStringLiteral("Circle"));
  QApplication::processEvents();
  // The section may lie below the visible part of the inspector. Layout has to settle before
  // scrolling to the mirror row, and events run once more so that the scrolled position is what
  // gets captured.
  inspector->ensureWidgetVisible(camera.mirror());
  QApplication::processEvents();
  testing::saveScreenshot(window, "editor-window-camera-section");
}

}  // namespace
}  // namespace brevanto
