// The flow form's input editors offscreen, bound to a real form model: the
// ingredients columns, consent and sheet preview; the lyrics-fit line; the takes
// panel. Each drives its controls and checks what the model holds, and writes a
// screenshot.

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generatewindows/editors/IngredientsField.h"
#include "generatewindows/editors/LyricsFitView.h"
#include "generatewindows/editors/TakesPanel.h"
#include "generatewindows/results/AudioResultView.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Ingredients::Slot;

// Pictures are composed and loaded on the global thread pool. Waiting for it after the last test
// keeps a leftover task from running while the process tears down its static objects.
class PoolDrained : public ::testing::Environment {
 public:
  void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it, so this pointer must not be deleted.
const auto* const kPoolDrained = ::testing::AddGlobalTestEnvironment(new PoolDrained);

// Pastes the inputs into a fixed flow, so the argument has to be the text of a complete JSON
// array. Everything else about the flow is the same in all tests.
ComfyFlow flowFrom(const std::string& inputs) {
  return ComfyFlow::fromJson(parseJson(R"({"id": "mix", "title": "Mix", "summary": "s", "category": "other",
    "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "video", "estimatedSeconds": 90,
    "inputs": )" + inputs + "}"));
}

const char* kIngredientInputs = R"([{"key": "prompt", "label": "Prompt", "kind": "text"},
  {"key": "refs", "label": "Refs", "kind": "image", "assist": "ingredients"}])";

// The members are built from top to bottom and each uses earlier ones: the secrets need the
// keyring and settings, the center needs the pods and settings. They are destroyed in reverse, so
// the order of these declarations must hold.
struct Form {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  Form() {
    testing::ensureOffscreenApplication();
    fs::create_directories(dir / "scratch");
  }
  // The form gets plain pointers to the settings and secrets held here, so it must not outlive
  // this Form. Calling open twice gives separate forms over the same settings, which is how the
  // consent test sees a stored answer.
  std::unique_ptr<FlowFormModel> open(const ComfyFlow& flow) {
    FlowFormModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir / "scratch";
    s.songLibrary = dir / "songs";
    return std::make_unique<FlowFormModel>(center, flow, std::nullopt, s);
  }
};

// Writes a picture of one flat colour, which can be recognised later by a single pixel of the
// composed sheet. The format follows from the file's extension, and the path is returned for use
// in place.
fs::path picture(const fs::path& file, int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
  return file;
}

// Reads the headers in the order of kSlots, which the expectations below rely on: person, outfit,
// prop, place.
std::vector<std::string> headers(IngredientsField& field) {
  std::vector<std::string> out;
  for (const Slot slot : Ingredients::kSlots) out.push_back(field.slot(slot)->header()->text().toStdString());
  return out;
}

TEST(IngredientsField, ColumnsFollowTheFilledSlotsAndWriteTheFormModel) {
  Form f;
  auto form = f.open(flowFrom(kIngredientInputs));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // The field and the preview don't know each other. The field writes to the form, and the preview
  // redraws from it.
  auto* field = new IngredientsField(*form, &window);
  auto* preview = new SentToModel(&window);
  preview->bind(*form);
  layout->addWidget(field);
  layout->addWidget(preview);
  window.resize(760, 420);
  window.show();

  using H = std::vector<std::string>;
  EXPECT_EQ(headers(*field), (H{"Required", "Optional", "Optional", "Optional"}));
  // An empty column shows its drop well from the start.
  EXPECT_FALSE(field->slot(Slot::place)->findChild<QLabel*>()->pixmap().isNull());
  // No person has been added yet, so there is nothing to consent to.
  EXPECT_FALSE(field->consent()->isVisible());

  const fs::path person = picture(f.dir / "person.png", 300, 600, QColor(200, 60, 60));
  const fs::path jacket = picture(f.dir / "jacket.png", 400, 400, QColor(60, 60, 200));
  const fs::path place = picture(f.dir / "place.png", 1200, 400, QColor(60, 160, 60));

  // A prop alone takes the whole sheet; the person still reads "Required".
  field->slot(Slot::prop)->receive({jacket});
  EXPECT_EQ(form->pieces().at(Slot::prop), jacket);
  EXPECT_EQ(headers(*field), (H{"Required", "Optional", "Whole sheet", "Optional"}));
  // Removing a piece erases its entry from the form instead of leaving an empty path, and the next
  // steps start from no pieces.
  field->slot(Slot::prop)->remove();
  EXPECT_FALSE(form->pieces().contains(Slot::prop));

  // Several files dropped on one column: the first is kept.
  field->slot(Slot::person)->receive({person, jacket});
  // Replaces the file dialog with a function that answers at once, so choose() can run without
  // anyone at the screen.
  field->slot(Slot::place)->setChooser([&](QWidget*) { return std::optional<fs::path>(place); });
  field->slot(Slot::place)->choose();
  EXPECT_EQ(form->pieces().at(Slot::person), person);
  // Two pieces split the sheet into left and right. Adding the outfit gives the middle to it and
  // leaves the other two where they are.
  EXPECT_EQ(headers(*field), (H{"Left", "Optional", "Optional", "Right"}));
  field->slot(Slot::outfit)->receive({jacket});
  EXPECT_EQ(headers(*field), (H{"Left", "Middle", "Optional", "Right"}));
  EXPECT_EQ(field->slot(Slot::person)->accessibleName(), "Person, Left");

  // Labels go straight into the model; a cleared label stays as empty text.
  QLineEdit* label = field->slot(Slot::outfit)->labelField();
  EXPECT_EQ(label->placeholderText(), "Red bomber jacket");
  QTest::keyClicks(label, "Denim");
  EXPECT_EQ(form->pieceLabels().at(Slot::outfit), "Denim");
  label->selectAll();
  QTest::keyClick(label, Qt::Key_Backspace);
  // An empty entry means that the user cleared the label, which differs from a slot that was never
  // labelled. The presence check also keeps at() from throwing.
  ASSERT_TRUE(form->pieceLabels().contains(Slot::outfit));
  EXPECT_EQ(form->pieceLabels().at(Slot::outfit), "");
  // Typed again because the prompt checked at the end must contain this label.
  QTest::keyClicks(label, "Red bomber jacket");

  // The consent box shows with a person until it is ticked, then never again.
  ASSERT_TRUE(field->consent()->isVisible());
  EXPECT_EQ(field->consent()->text().toStdString(), IngredientsField::kConsent);
  field->consent()->click();
  EXPECT_TRUE(form->personAgreed());
  EXPECT_FALSE(field->consent()->isVisible());
  // Read through a new PersonConsent over the same settings, so it proves that the answer was
  // stored and not just kept in the form. The later form then gets a person and must not ask
  // again.
  EXPECT_TRUE(PersonConsent{*f.settings}.agreed()) << "stored for every later form";
  auto later = f.open(flowFrom(kIngredientInputs));
  later->setPiece(person, Slot::person);
  IngredientsField laterField(*later);
  laterField.show();
  EXPECT_FALSE(laterField.consent()->isVisible());

  // The sheet is drawn again as the pieces come; the one of them all has the person's
  // picture in the left cell.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage sheet = preview->sheet();
        // The pixel lies near the left edge at half the height of a sheet of 1536 by 896, well
        // inside the left cell. The tolerance of 8 allows for slight colour changes when the
        // picture is scaled.
        return !sheet.isNull() && testing::near(sheet.pixelColor(150, 448), QColor(200, 60, 60), 8);
      },
      10000));
  EXPECT_EQ(preview->sheet().size(), QSize(1536, 896));
  EXPECT_EQ(preview->promptLabel()->text().toStdString(), form->promptPreview());
  EXPECT_TRUE(preview->promptLabel()->text().contains("Middle (wardrobe): Red bomber jacket."));
  // Waits for the slots' thumbnails before the picture is taken.
  QTest::qWait(0);
  // Draining the pool finishes the loading, and processing events afterwards delivers the results
  // to the widgets. In the other order the screenshot could miss a thumbnail.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  testing::saveScreenshot(window, "ingredients-editor");
}

TEST(SentToModel, LabelsChangeOnlyThePromptAndALatePreviewNeverWins) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path red = picture(dir / "red.png", 100, 100, Qt::red);
  const fs::path blue = picture(dir / "blue.png", 100, 100, Qt::blue);
  SentToModel preview;
  // The red sheet is held back until the blue one has been shown.
  QSemaphore redMayFinish;
  std::atomic<int> redDone = 0;
  // The composer runs off the GUI thread, so blocking on the semaphore holds back the red sheet
  // while the test goes on. redDone is atomic because it is written there and read here.
  preview.setComposer([&](const std::vector<fs::path>& pictures) {
    if (!pictures.empty() && pictures.front() == red) {
      redMayFinish.acquire();
      QImage late = SentToModel::composePreview(pictures);
      redDone = 1;
      return late;
    }
    return SentToModel::composePreview(pictures);
  });
  // Counts the sheets actually shown. Red is overtaken before it finishes, so blue alone should
  // raise the signal.
  QSignalSpy changes(&preview, &SentToModel::sheetChanged);
  preview.show();
  EXPECT_TRUE(preview.sheet().isNull());
  preview.setContent({{Slot::person, red, ""}}, "first");
  // The generation marks which composition is current. A changed label keeps the number, as the
  // pictures are the same, while the prompt text is still updated.
  const std::uint64_t started = preview.generation();
  preview.setContent({{Slot::person, red, "a label"}}, "second");
  EXPECT_EQ(preview.generation(), started) << "a label alone draws no new sheet";
  EXPECT_EQ(preview.promptLabel()->text(), "second");
  // Blue must be composed while red still waits on the semaphore, which makes red the older result
  // that arrives last.
  preview.setContent({{Slot::person, blue, ""}}, "third");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.sheet().isNull(); }, 10000));
  EXPECT_TRUE(testing::near(preview.sheet().pixelColor(768, 448), QColor(Qt::blue), 8));
  // redDone is set just before the composer returns, so it doesn't prove that the result was
  // delivered. Draining the pool and then processing events gives the late sheet every chance to
  // replace the blue one before the pixel is read again.
  redMayFinish.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return redDone == 1; }, 10000));
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(testing::near(preview.sheet().pixelColor(768, 448), QColor(Qt::blue), 8))
      << "the late red sheet never replaces the blue one";
  EXPECT_EQ(changes.count(), 1);
  // Clearing the content takes effect at once, with no wait, since nothing has to be composed.
  preview.setContent({}, "");
  EXPECT_TRUE(preview.sheet().isNull()) << "no pieces: no sheet";
}

// Builds a line whose text follows from its id. The defects all share the kind "stress", so only
// their messages differ.
LineReport line(int id, int score, std::vector<std::string> defects = {}) {
  LineReport l;
  l.id = id;
  l.text = "line " + std::to_string(id);
  l.score = score;
  for (const std::string& d : defects) l.defects.push_back({"stress", d});
  return l;
}

// An empty line number makes an issue about the lyrics as a whole. Severity defaults to a failure,
// so warnings have to be asked for.
CheckIssue issue(std::string message, std::optional<int> at,
                 CheckIssue::Severity severity = CheckIssue::Severity::fail) {
  CheckIssue i;
  i.rule = "r";
  i.severity = severity;
  i.message = std::move(message);
  i.line = at;
  return i;
}

TEST(LyricsFitView, HeadlinesTakeTheirFourForms) {
  const auto report = [](std::vector<LineReport> lines, std::vector<CheckIssue> issues, int fit) {
    CheckReport r;
    r.lines = std::move(lines);
    r.issues = std::move(issues);
    r.fit = fit;
    return r;
  };
  // A warning must not count as a thing to fix, so it is added to cases whose headline should stay
  // the same.
  const auto warn = issue("loose", 1, CheckIssue::Severity::warn);
  // The cases show which form wins. Failures come first: a line at 10 with two failures reads "2
  // things to fix" and doesn't mention the line. Next come lines under 60, so 59 is off the beat
  // and 60 is not, even when the overall fit is 90. With neither, a fit of 75 fits and 74 almost
  // fits.
  struct Case {
    CheckReport report;
    std::string headline;
  } cases[] = {
      {report({}, {}, 80), "Fits the beat \u00B7 80"},
      {report({line(1, 60), line(2, 90)}, {warn}, 75), "Fits the beat \u00B7 75"},
      {report({line(1, 60), line(2, 90)}, {}, 74), "Almost fits \u00B7 74"},
      {report({line(1, 59), line(2, 90)}, {}, 74), "1 line off the beat \u00B7 fit 74"},
      {report({line(1, 59), line(2, 20)}, {warn}, 90), "2 lines off the beat \u00B7 fit 90"},
      {report({line(1, 95)}, {issue("too long", std::nullopt)}, 95), "1 thing to fix \u00B7 fit 95"},
      {report({line(1, 10)}, {issue("a", 1), issue("b", std::nullopt)}, 10), "2 things to fix \u00B7 fit 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(LyricsFitView::headline(c.report), c.headline);
}

TEST(LyricsFitView, RowsAreTheWorstSixAndFailuresGoWhereTheyBelong) {
  CheckReport r;
  r.fit = 50;
  // Nine lines under 75, two of them tied; a line of 90 that a failure names.
  const int scores[] = {70, 40, 65, 40, 30, 72, 55, 74, 68};
  for (int i = 0; i < 9; ++i) r.lines.push_back(line(i + 1, scores[i], {"d1", "d2", "d3"}));
  r.lines.push_back(line(10, 90));
  r.issues = {issue("on ninety", 10),         issue("on the seventh worst", 1),
              issue("general", std::nullopt), issue("second on 5", 5),
              issue("first on 5", 5),         issue("warned", 2, CheckIssue::Severity::warn)};
  std::vector<int> ids;
  for (const LineReport& l : LyricsFitView::linesToLookAt(r)) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<int>{5, 2, 4, 7, 3, 9})) << "lowest first, ties in report order, six at most";
  std::vector<std::string> others;
  for (const CheckIssue& i : LyricsFitView::otherFailures(r)) others.push_back(i.message);
  EXPECT_EQ(others, (std::vector<std::string>{"on ninety", "on the seventh worst", "general"}));
  const LineReport five = r.lines[4];
  // Failures come before defects and keep the report's order, not an alphabetical one. Two
  // failures leave room for just the first of the three defects, so a row holds three notes at
  // most.
  EXPECT_EQ(LyricsFitView::notes(r, five), (std::vector<std::string>{"second on 5", "first on 5", "d1"}));

  // A failure that names a well-sung line brings it into the rows, its message first.
  CheckReport named;
  named.fit = 90;
  named.lines = {line(1, 90, {"late stress"})};
  named.issues = {issue("too many syllables", 1)};
  ASSERT_EQ(LyricsFitView::linesToLookAt(named).size(), 1u);
  EXPECT_EQ(LyricsFitView::notes(named, named.lines[0]),
            (std::vector<std::string>{"too many syllables", "late stress"}));
  // A failure is shown in one place: since its line is now among the rows, nothing is left for the
  // separate list.
  EXPECT_TRUE(LyricsFitView::otherFailures(named).empty());
}

TEST(LyricsFitView, TheLineOpensOnAClickAndShowsOnlyWhatTheChecksFound) {
  testing::ensureOffscreenApplication();
  CheckReport r;
  r.fit = 64;
  // Of the 70 lines, the fourth scores 41 and the sixth 66, and the rest score 88. The first two
  // should therefore appear as rows. Having more than 64 lines also tests the limit on the dots.
  for (int i = 0; i < 70; ++i)
    r.lines.push_back(line(i + 1, i == 3 ? 41 : (i == 5 ? 66 : 88), {"stress on a weak beat"}));
  r.issues = {issue("The chorus runs past one breath.", std::nullopt)};
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new LyricsFitView(&window);
  layout->addWidget(view);
  layout->addStretch(1);
  view->setReport(r, {{"Saudade no peito", "Longing in the chest", false}, {"mar sem fim", "endless sea", true}});
  window.resize(560, 420);
  window.show();
  EXPECT_EQ(view->dotCount(), 64);
  EXPECT_FALSE(view->details()->isVisible());
  // The line at 41 is off the beat, but the general failure decides the headline.
  EXPECT_EQ(view->header()->accessibleName(), "1 thing to fix \u00B7 fit 64");
  EXPECT_EQ(view->header()->accessibleDescription(), "Shows the lines to look at");
  view->header()->click();
  EXPECT_TRUE(view->expanded());
  EXPECT_TRUE(view->details()->isVisible());
  EXPECT_EQ(view->header()->accessibleDescription(), "Hides the details");
  // Collects the text of all labels under the details, whether visible or not, so a missing text
  // means that the label was never made.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (QLabel* l : view->details()->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
    return out;
  };
  const auto shown = texts();
  const auto has = [&](const std::string& t) { return std::find(shown.begin(), shown.end(), t) != shown.end(); };
  EXPECT_TRUE(has("The chorus runs past one breath."));
  EXPECT_TRUE(has("41"));
  EXPECT_TRUE(has("66"));
  EXPECT_TRUE(has("Meaning"));
  EXPECT_TRUE(has("Check with a native speaker"));
  // The message that everything fits must not stand beside rows and a failure.
  EXPECT_FALSE(has(std::string(LyricsFitView::kAllFit)));
  QCoreApplication::processEvents();
  testing::saveScreenshot(window, "lyrics-fit-report");
  // A new report keeps the details open.
  r.issues.clear();
  // The second report has no failures and no meanings, so the details are rebuilt with other
  // content. Being open belongs to the view and not to the report, and only the header changes it.
  view->setReport(r, {});
  EXPECT_TRUE(view->expanded());
  view->header()->click();
  EXPECT_FALSE(view->details()->isVisible());
}

TEST(LyricsFitView, HiddenUntilTheFormHasAReport) {
  Form f;
  auto form = f.open(flowFrom(R"([{"key": "lyrics", "label": "Lyrics", "kind": "longText", "assist": "lyrics",
      "required": false}])"));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new LyricsFitView(&window);
  layout->addWidget(view);
  view->bind(*form, "lyrics");
  window.show();
  EXPECT_FALSE(view->isVisible()) << "no checks ran: no fit line and no score";
  // Entering lyrics alone produces no report, so the view stays hidden with text in the field too.
  form->setValue("lyrics", "[Verse]\nRain on the roof");
  EXPECT_FALSE(view->isVisible());
}

// A player that plays nothing, so the panel's cards need no sound device.
struct SilentPlayer : AudioFilePlayer {
  // Kept as a member because file() returns a reference, which must stay valid as long as the
  // player does.
  fs::path path;
  explicit SilentPlayer(fs::path p) : path(std::move(p)) {}
  const fs::path& file() const override { return path; }
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  double currentSeconds() const override { return 0; }
  void setCurrentSeconds(double) override {}
  double durationSeconds() const override { return 30; }
};

TEST(TakesPanel, RowsNameTheTakesAndSaveKeepsThroughTheForm) {
  Form f;
  // The factory is shared by the whole process, so it is set before the first panel builds its
  // cards and cleared again at the end of the test.
  AudioResultView::setPlayerFactory([](const fs::path& file) { return std::make_unique<SilentPlayer>(file); });
  auto form = f.open(flowFrom(kIngredientInputs));
  const fs::path a = f.dir / "take-a.flac";
  const fs::path b = f.dir / "take-b.flac";
  // The files must exist so that the deletion of the unchosen take can be seen. Their contents are
  // not audio, and the silent player never reads them.
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  // The odd values are deliberate test input: the style is expected without its outer spaces, and
  // 96.6 is expected as 96, cut off and not rounded.
  TakeSet set = TakeSet::fromFiles({a, b}, {{"style", "  Bossa nova "}, {"bpm", 96.6}, {"lyrics", "Rain on the roof"}});
  std::vector<fs::path> kept;
  // The take is passed by value, so the coroutine has its own copy even if it is suspended.
  // Returning the same path means that the file is kept where it lies.
  set.keep = [&kept](fs::path take) -> QCoro::Task<fs::path> {
    kept.push_back(take);
    co_return take;
  };
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Added while the form has no takes. What it returns is a holder that watches the form, and the
  // panel itself appears only after setTakes.
  layout->addWidget(TakesPanel::forForm(*form, &window));
  window.resize(620, 300);
  window.show();
  EXPECT_TRUE(window.findChildren<TakesPanel*>().empty()) << "no takes, no panel";
  form->setTakes(set);
  QCoreApplication::processEvents();
  auto panels = window.findChildren<TakesPanel*>();
  ASSERT_EQ(panels.size(), 1u);
  TakesPanel* panel = panels.front();
  EXPECT_EQ(panel->header()->text(), "2 takes");
  EXPECT_EQ(panel->subtitle()->text(), "Bossa nova \u00B7 96 BPM");
  // Asserted before row 1 is used, as the following calls index into the rows.
  ASSERT_EQ(panel->rowCount(), 2u);
  EXPECT_EQ(panel->nameLabel(1)->text(), "Take B");
  EXPECT_EQ(panel->saveButton(1)->accessibleName(), "Save Take B");
  ASSERT_TRUE(panel->lyricsButton());
  EXPECT_EQ(panel->lyricsButton()->accessibleName(), "Show lyrics");
  EXPECT_FALSE(panel->lyricsText()->isVisible());
  panel->lyricsButton()->click();
  EXPECT_EQ(panel->lyricsButton()->accessibleName(), "Hide lyrics");
  EXPECT_TRUE(panel->lyricsText()->isVisible());
  QCoreApplication::processEvents();
  testing::saveScreenshot(window, "takes-panel");

  panel->saveButton(1)->click();
  // Keeping runs as a coroutine, so the click returns before it is done. The note on the form
  // marks the end, and the list of kept files and the deletion are checked after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->keptNote().has_value(); }, 5000));
  EXPECT_EQ(kept, std::vector<fs::path>{b});
  EXPECT_EQ(*form->keptNote(), "Saved Take B.");
  EXPECT_FALSE(fs::exists(a)) << "the other take goes once one is kept";
  QCoreApplication::processEvents();
  // Accepts either outcome, a panel that is gone or one that is merely hidden.
  EXPECT_TRUE(window.findChildren<TakesPanel*>().empty() ||
              !window.findChildren<TakesPanel*>().front()->isVisibleTo(&window));

  // Without lyrics there is no Lyrics button; labels name the rows.
  TakeSet labelled = TakeSet::fromFiles({a, b}, {});
  labelled.labels = {"C", "D"};
  TakesPanel plain(labelled, {});
  EXPECT_FALSE(plain.lyricsButton());
  // This panel is never shown, so plain isVisible would be false for everything. isVisibleTo tells
  // whether the subtitle itself was hidden.
  EXPECT_FALSE(plain.subtitle()->isVisibleTo(&plain));
  EXPECT_EQ(plain.nameLabel(0)->text(), "Take C");
  // Clears the shared factory so that later tests in the same process don't get silent players.
  AudioResultView::setPlayerFactory({});
}

}  // namespace
}  // namespace brevanto
