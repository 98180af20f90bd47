// The flow form's screen, offscreen: the control each input kind gets, the number and
// slot rules, the rows, the sound row and the Options, the header's pills, the run
// bar's status and action in every case with Ctrl+Return and Escape, and the note of
// an add to the timeline.
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/SegmentedControl.h"
#include "generate/ReadyPod.h"
#include "generatewindows/editors/IngredientsField.h"
#include "generatewindows/editors/MaskPainter.h"
#include "generatewindows/editors/TakesPanel.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/panel/LyricsAssistBar.h"
#include "generatewindows/panel/TryChips.h"
#include "generatewindows/results/FlowResultPanel.h"
#include "generatewindows/results/ResultPreviews.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using C = FlowFormView::Control;
using Action = FlowFormView::Action;
using SK = FlowFormView::Status::Kind;

// Pastes the inputs array and then extra into one JSON object. Since extra lands right after the
// array, it must be empty or begin with a comma, as in , "badge": "New". The licence and the
// output are fixed here, so tests that need others change the parsed flow.
ComfyFlow flowFrom(const std::string& inputs, const std::string& extra = "") {
  return ComfyFlow::fromJson(parseJson(
      R"({"id": "paint", "title": "Paint a sky", "summary": "A sky over a photo", "category": "other",
          "symbol": "photo", "licence": {"name": "MIT"}, "modelSets": [], "output": "image",
          "estimatedSeconds": 90, "inputs": )" +
      inputs + extra + "}"));
}

ComfyFlow::Input input(const std::string& json) { return ComfyFlow::Input::fromJson(parseJson(json)); }

// The temporary stream closes at the end of its statement, so the file is complete before its path
// is returned. Its single byte is not a real picture, which is enough where a test follows paths
// only.
fs::path touch(const fs::path& file) {
  std::ofstream(file) << "x";
  return file;
}

// Holds what a form needs, in an order that matters. Members are destroyed in reverse, so the
// model goes before the center, the center before the pods, and the scratch folder last. A view
// refers to the model and, through its back action, to the Form itself, so declare the Form first
// and let the view die before it.
struct Form {
  testing::ScratchFolder dir;
  // The ini file lies in the scratch folder, so each Form starts with empty settings and leaves
  // the user's own settings alone.
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  // Later changes to keyring.items still reach this store: the constructor adds the key after this
  // line, and one test clears the items before it opens its view.
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  std::unique_ptr<FlowFormModel> model;
  int backs = 0;
  Form() {
    testing::ensureOffscreenApplication();
    fs::create_directories(dir / "scratch");
    // With a key present the run bar gets past its "Connect your GPU" case, so most tests see the
    // later ones. A test of the missing key must remove it before the view is made.
    keyring.items["runpod.apiKey"] = "rp_key";
  }
  // Replaces the model, which ends the reference returned by an earlier call and leaves an earlier
  // view without its model. Use one open() or view() per Form while a view is alive; the tests
  // that need a second flow make a second Form.
  FlowFormModel& open(const ComfyFlow& flow) {
    FlowFormModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir / "scratch";
    s.songLibrary = dir / "songs";
    model = std::make_unique<FlowFormModel>(center, flow, std::nullopt, s);
    return *model;
  }
  std::unique_ptr<FlowFormView> view(const ComfyFlow& flow, FlowFormView::Environment e = {}) {
    open(flow);
    // Counts in backs only if the caller gave no back action of its own.
    if (!e.back) e.back = [this] { ++backs; };
    auto shown = std::make_unique<FlowFormView>(*model, std::move(e));
    shown->show();
    // The form's keys answer while its window is the active one.
    shown->activateWindow();
    // An EXPECT, because the fatal ASSERT form cannot be used in a function that returns a value.
    // If activation fails, the view is still returned and the test goes on with the failure
    // recorded.
    EXPECT_TRUE(QTest::qWaitForWindowActive(shown.get()));
    shown->setFocus();
    return shown;
  }
};

// The flow passed along matters as much as the input. The first row's input has no assist of its
// own and still gets the pieces editor, because the flow's input with the same key, "pieces", is
// its ingredients input; the picture keyed "photo" gets a plain drop slot.
TEST(FlowFormView, ControlPerInputKind) {
  const ComfyFlow flow = flowFrom(R"([{"key": "pieces", "label": "Pieces", "kind": "image", "assist": "ingredients"},
    {"key": "prompt", "label": "Prompt", "kind": "text"}])");
  // The count of options is a separate argument, so the choice rows need no list in their JSON;
  // four is the last count that gives segments. For numbers the count of steps decides: 0 to 10 by
  // 1 is 10 steps and gets a stepped slider, 0 to 1000 by 1 is 1000 and gets the field. A missing,
  // zero or negative step means a continuous slider, and a range that is empty, reversed or open
  // at the top means the field.
  const struct {
    const char* name;
    const char* json;
    std::size_t options;
    C control;
  } cases[] = {
      {"the ingredients input", R"({"key": "pieces", "label": "P", "kind": "image"})", 0, C::pieces},
      {"another picture", R"({"key": "photo", "label": "Photo", "kind": "image"})", 0, C::dropSlot},
      {"a video", R"({"key": "v", "label": "V", "kind": "video"})", 0, C::dropSlot},
      {"a sound", R"({"key": "a", "label": "A", "kind": "audio"})", 0, C::dropSlot},
      {"a mask painted on a video", R"({"key": "m", "label": "M", "kind": "mask", "paintOn": "v"})", 0, C::maskSlot},
      {"a mask without a source", R"({"key": "m", "label": "M", "kind": "mask"})", 0, C::dropSlot},
      {"a line of text", R"({"key": "t", "label": "T", "kind": "text"})", 0, C::textLine},
      {"long text", R"({"key": "t", "label": "T", "kind": "longText"})", 0, C::textBox},
      {"lyrics", R"({"key": "l", "label": "L", "kind": "longText", "assist": "lyrics"})", 0, C::lyricsBox},
      {"0 to 1, no step: 100 steps", R"({"key": "n", "label": "N", "kind": "number", "min": 0, "max": 1})", 0,
       C::slider},
      {"0 to 10 by 1", R"({"key": "n", "label": "N", "kind": "number", "min": 0, "max": 10, "step": 1})", 0,
       C::steppedSlider},
      {"0 to 1000 by 1", R"({"key": "n", "label": "N", "kind": "number", "min": 0, "max": 1000, "step": 1})", 0,
       C::numberField},
      {"a negative step counts as none",
       R"({"key": "n", "label": "N", "kind": "number", "min": 0, "max": 1, "step": -1})", 0, C::slider},
      {"a zero step counts as none", R"({"key": "n", "label": "N", "kind": "number", "min": 0, "max": 5, "step": 0})",
       0, C::slider},
      {"min equal to max", R"({"key": "n", "label": "N", "kind": "number", "min": 3, "max": 3})", 0, C::numberField},
      {"min above max", R"({"key": "n", "label": "N", "kind": "number", "min": 5, "max": 3})", 0, C::numberField},
      {"no max", R"({"key": "n", "label": "N", "kind": "number", "min": 0})", 0, C::numberField},
      {"four choices", R"({"key": "c", "label": "C", "kind": "choice"})", 4, C::segmented},
      {"five choices", R"({"key": "c", "label": "C", "kind": "choice"})", 5, C::popUp},
      {"choices with pictures", R"({"key": "c", "label": "C", "kind": "choice", "optionImages": {"a": "a.png"}})", 2,
       C::gallery},
      {"a switch", R"({"key": "s", "label": "S", "kind": "toggle"})", 0, C::toggle},
      {"points", R"({"key": "p", "label": "P", "kind": "points"})", 0, C::points},
  };
  for (const auto& c : cases) EXPECT_EQ(FlowFormView::controlFor(flow, input(c.json), c.options), c.control) << c.name;

  // Bounds and steps that are not finite numbers.
  ComfyFlow::Input n = input(R"({"key": "n", "label": "N", "kind": "number", "min": 0, "max": 1})");
  // Set on the parsed input, since JSON has no way to write NaN or infinity.
  n.step = std::nan("");
  EXPECT_EQ(FlowFormView::controlFor(flow, n, 0), C::slider) << "a NaN step counts as absent";
  // Without a usable step the slider takes a hundredth of the range, (1 - 0) / 100 = 0.01,
  // compared with a tolerance because the value is a computed double.
  EXPECT_NEAR(*FlowFormView::sliderStep(n), 0.01, 1e-12);
  // The step is still NaN from above, so a step counted as absent does not bring the slider back
  // when the range itself is not finite.
  n.max = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FlowFormView::controlFor(flow, n, 0), C::numberField) << "an endless bound gives the number field";
  n.max = std::nan("");
  EXPECT_EQ(FlowFormView::controlFor(flow, n, 0), C::numberField);
}

TEST(FlowFormView, NumberTextsAndTheStepGrid) {
  // A whole step cuts the fraction off towards zero, so 7.9 gives "7" and -2.5 gives "-2". With a
  // fractional step two decimals stay, 0.5 by 0.01 giving "0.50", unless the value is whole, as 3
  // by 0.5 gives "3". A negative or NaN step counts as none, so 0.333 becomes "0.33". A value that
  // is not finite reads "0", so the label never shows "nan" or "inf".
  const struct {
    double value;
    std::optional<double> step;
    const char* text;
  } cases[] = {{0.25, std::nullopt, "0.25"},
               {1, std::nullopt, "1"},
               {0.5, 0.01, "0.50"},
               {7.9, 1, "7"},
               {12, 5, "12"},
               {-2.5, 1, "-2"},
               {3, 0.5, "3"},
               {NAN, 0.5, "0"},
               {INFINITY, 1, "0"},
               {0.333, -1, "0.33"},
               {2, std::nan(""), "2"}};
  for (const auto& c : cases)
    EXPECT_EQ(FlowFormView::numberText(c.value, c.step), c.text) << c.value << " step " << c.step.value_or(-99);
  // The arguments are value, start of the grid and step. The distance from the start is counted in
  // steps, rounded and turned back: 0.254 is 25.4 steps of 0.01, so 25 and 0.25; 0.255 is 2.55
  // steps of 0.1, so 3 and 0.3.
  EXPECT_DOUBLE_EQ(FlowFormView::snapped(0.254, 0, 0.01), 0.25);
  EXPECT_DOUBLE_EQ(FlowFormView::snapped(0.255, 0, 0.1), 0.3);
  // Halves show that rounding works on the step count and not on the value. From -1, -0.25 lies
  // 1.5 steps of 0.5 away, which rounds to 2 and lands on 0. In the next line -1.75 is -3.5 steps
  // from 0, which rounds to -4 and gives -2.
  EXPECT_DOUBLE_EQ(FlowFormView::snapped(-0.25, -1, 0.5), 0) << "halves away from zero on the grid";
  EXPECT_DOUBLE_EQ(FlowFormView::snapped(-1.75, 0, 0.5), -2);
}

// Checks the binding in both directions on one form: a widget is operated and the model read, or
// the model changes and the widget is read. The cast to the expected widget class comes first in
// each part, so a wrong control stops the test before it is used.
TEST(FlowFormView, EachInputKindGetsItsWidgetBoundToTheModel) {
  Form f;
  // The mask names the video input in paintOn, which is what makes it a mask slot here. The text
  // and the strength input both carry examples, so the missing chips on the number are due to its
  // kind.
  const auto view = f.view(flowFrom(R"([
    {"key": "video", "label": "Video", "kind": "video"},
    {"key": "song", "label": "Song", "kind": "audio"},
    {"key": "photo", "label": "Photo", "kind": "image", "required": false},
    {"key": "where", "label": "Where", "kind": "mask", "paintOn": "video", "required": false},
    {"key": "prompt", "label": "Prompt", "kind": "text", "examples": ["A red sky", "Stars"]},
    {"key": "strength", "label": "Strength", "kind": "number", "min": 0, "max": 1, "examples": ["0.5"]},
    {"key": "steps", "label": "Steps", "kind": "number", "min": 0, "max": 10, "step": 1},
    {"key": "style", "label": "Style", "kind": "choice", "options": ["Soft", "Bold"]},
    {"key": "tidy", "label": "Tidy", "kind": "toggle"},
    {"key": "marks", "label": "Marks", "kind": "points"}])"));
  FlowFormModel& model = *f.model;
  // Drop slots: symbol, size and title per kind; the first of several files is kept.
  const struct {
    const char* key;
    QSize size;
    const char* title;
  } slotCases[] = {
      {"video", {196, 110}, "Drop video"}, {"song", {360, 110}, "Drop song"}, {"photo", {196, 110}, "Drop photo"}};
  for (const auto& s : slotCases) {
    DropSlot* slot = view->dropSlot(s.key);
    ASSERT_NE(slot, nullptr) << s.key;
    EXPECT_EQ(slot->size(), s.size) << s.key;
    EXPECT_EQ(slot->accessibleName(), QString::fromUtf8(s.title));
  }
  // A mask painted on the video is the mask slot, with its painter behind "Paint where…".
  auto* mask = qobject_cast<MaskSlot*>(view->control("where"));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->paintButton()->text(), QStringLiteral("Paint where\u2026"));
  const fs::path a = touch(f.dir / "a.png"), b = touch(f.dir / "b.png"), c = touch(f.dir / "c.png");
  ASSERT_TRUE(view->dropSlot("photo")->drop({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                                             QUrl::fromLocalFile(QString::fromStdString(b.string())),
                                             QUrl::fromLocalFile(QString::fromStdString(c.string()))}));
  EXPECT_EQ(model.files().at("photo"), a) << "of three dropped files the first is kept";
  EXPECT_TRUE(view->dropSlot("photo")->isFilled());
  ASSERT_NE(view->dropSlot("photo")->removeButton(), nullptr);
  // Removing takes the key out of files() altogether and does not leave an empty path behind, so
  // code may test for a file by looking for its key.
  view->dropSlot("photo")->removeButton()->click();
  EXPECT_FALSE(model.files().count("photo"));
  EXPECT_FALSE(view->dropSlot("photo")->isFilled());

  // Text, with its example chips; numbers never show chips.
  auto* prompt = qobject_cast<QLineEdit*>(view->control("prompt"));
  ASSERT_NE(prompt, nullptr);
  // Real key events go to the field, which tests the way from widget to model. The chip below
  // tests the way back.
  QTest::keyClicks(prompt, "Dusk");
  EXPECT_EQ(model.text("prompt"), "Dusk");
  ASSERT_NE(view->row("prompt")->findChild<TryChips*>(), nullptr);
  EXPECT_EQ(view->row("strength")->findChild<TryChips*>(), nullptr);
  // The second chip is the second example, "Stars". It replaces the typed "Dusk" and is not added
  // to it.
  view->row("prompt")->findChild<TryChips*>()->chips()[1]->click();
  EXPECT_EQ(model.text("prompt"), "Stars");
  EXPECT_EQ(prompt->text(), QStringLiteral("Stars")) << "the field follows the model";

  // The continuous slider snaps to 0.01 and shows two decimals.
  auto* strength = view->control("strength")->findChild<QSlider*>();
  ASSERT_NE(strength, nullptr);
  // A QSlider holds whole numbers, so its position counts steps and not the value: 0 to 1 in
  // hundredths gives positions 0 to 100, and position 25 stands for 0.25.
  EXPECT_EQ(strength->maximum(), 100);
  strength->setValue(25);
  EXPECT_DOUBLE_EQ(model.values().at("strength").get<double>(), 0.25);
  EXPECT_EQ(view->control("strength")->findChild<QLabel*>()->text(), QStringLiteral("0.25"));
  // The last position is the whole value 1, which is shown without decimals even though the slider
  // moves in hundredths.
  strength->setValue(100);
  EXPECT_EQ(view->control("strength")->findChild<QLabel*>()->text(), QStringLiteral("1"));
  auto* steps = view->control("steps")->findChild<QSlider*>();
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(steps->maximum(), 10);

  auto* style = qobject_cast<SegmentedControl*>(view->control("style"));
  ASSERT_NE(style, nullptr);
  // Emits the signal itself in place of a click, so this covers the connection from the control to
  // the model. Index 1 is the second option, "Bold".
  emit style->activated(1);
  EXPECT_EQ(model.text("style"), "Bold");

  auto* tidy = qobject_cast<QCheckBox*>(view->control("tidy"));
  ASSERT_NE(tidy, nullptr);
  EXPECT_FALSE(tidy->isChecked()) << "a switch without a value shows off";
  tidy->click();
  // The model must hold a JSON boolean; the text "true" would not compare equal.
  EXPECT_EQ(model.values().at("tidy"), Json(true));

  // Points have no editor in this form, just a label with the fixed note.
  auto* marks = qobject_cast<QLabel*>(view->control("marks"));
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks->text(), QString::fromUtf8(FlowFormView::kPointsNote));
  testing::saveScreenshot(*view, "flow-form-inputs");
}

TEST(FlowFormView, OptionsHoldAdvancedInputsAndTheSeed) {
  // The summary is worked out from the flow alone, with no view. The seed belongs to the Options
  // unless the flow says "advanced": false. Other inputs need "advanced": true, so "X" is left out
  // of the last row, and the names keep the order of the inputs. An ingredients input adds "Final
  // prompt" even when no input is advanced.
  const struct {
    const char* name;
    const char* inputs;
    std::vector<std::string> summary;
  } cases[] = {
      {"a seed without a flag",
       R"([{"key": "prompt", "label": "Prompt", "kind": "text"},
         {"key": "seed", "label": "Seed", "kind": "number"}])",
       {"Seed"}},
      {"a seed kept main", R"([{"key": "seed", "label": "Seed", "kind": "number", "advanced": false}])", {}},
      {"pieces and no options",
       R"([{"key": "pieces", "label": "Refs", "kind": "image", "assist": "ingredients"},
         {"key": "prompt", "label": "Prompt", "kind": "text"}])",
       {"Final prompt"}},
      {"advanced ones in order",
       R"([{"key": "cfg", "label": "Guidance", "kind": "number", "advanced": true},
         {"key": "seed", "label": "Seed", "kind": "number"}, {"key": "x", "label": "X", "kind": "text"}])",
       {"Guidance", "Seed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FlowFormView::optionsSummary(flowFrom(c.inputs)), c.summary) << c.name;

  Form f;
  const auto view = f.view(flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"},
      {"key": "seed", "label": "Seed", "kind": "number"}])"));
  ASSERT_NE(view->optionsToggle(), nullptr);
  // The label is found by its object name, as the pills and row labels are further down. Renaming
  // one in the view makes findChild return null here.
  EXPECT_EQ(view->optionsToggle()->findChild<QLabel*>(QStringLiteral("optionsSummary"))->text(),
            QStringLiteral("Seed"));
  // isVisibleTo asks whether the row would show inside the view, so the answer depends on the
  // Options being open and not on the state of the window.
  EXPECT_FALSE(view->row("seed")->isVisibleTo(view.get())) << "the seed shows only with the Options open";
  EXPECT_EQ(view->optionsToggle()->accessibleName(), QStringLiteral("Show options"));
  QTest::mouseClick(view->optionsToggle(), Qt::LeftButton);
  EXPECT_TRUE(view->row("seed")->isVisibleTo(view.get()));
  // The accessible name tells what the next press does, not the present state, so it must change
  // together with the rows.
  EXPECT_EQ(view->optionsToggle()->accessibleName(), QStringLiteral("Hide options"));
  EXPECT_EQ(view->row("sound"), nullptr) << "no sound row without pieces";

  // A flow with pieces: "Pieces" without help, the sound row right after the prompt.
  Form g;
  // A second Form, because opening another flow in the first would destroy the model that its view
  // still uses.
  const auto pieces = g.view(flowFrom(R"([{"key": "refs", "label": "References", "kind": "image",
        "assist": "ingredients", "help": "Up to four"}, {"key": "prompt", "label": "Prompt", "kind": "text"},
      {"key": "after", "label": "After", "kind": "text", "help": "Said after"}])"));
  // The ingredients input drops its own label, "References", and its help text. The input named
  // "after" also has help and keeps it, so the rule is about the pieces row alone.
  EXPECT_EQ(pieces->row("refs")->findChild<QLabel*>(QStringLiteral("rowLabel"))->text(), QStringLiteral("Pieces"));
  EXPECT_EQ(pieces->row("refs")->findChild<QLabel*>(QStringLiteral("rowHelp")), nullptr);
  EXPECT_NE(pieces->row("after")->findChild<QLabel*>(QStringLiteral("rowHelp")), nullptr);
  ASSERT_NE(pieces->row("sound"), nullptr);
  EXPECT_EQ(pieces->row("sound")->y() > pieces->row("prompt")->y(), true);
  EXPECT_LT(pieces->row("sound")->y(), pieces->row("after")->y());
  EXPECT_EQ(pieces->optionsToggle()->findChild<QLabel*>(QStringLiteral("optionsSummary"))->text(),
            QStringLiteral("Final prompt"));
  // The chip changes the sound in the model, and the line edit of the row must follow, as it does
  // for the text inputs.
  pieces->row("sound")->findChild<TryChips*>()->chips()[1]->click();
  EXPECT_EQ(g.model->sound(), "Waves, gulls, a light breeze");
  EXPECT_EQ(qobject_cast<QLineEdit*>(pieces->control("sound"))->text(), QStringLiteral("Waves, gulls, a light breeze"));
  EXPECT_EQ(pieces->shownButton().label, "Add a person") << "the missing step names the person";
  // The pieces editor takes the input: a person pictured and agreed lets the flow be made.
  auto* field = qobject_cast<IngredientsField*>(pieces->control("refs"));
  ASSERT_NE(field, nullptr);
  const fs::path face = g.dir / "face.png";
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString(face.string())));
  // Giving the picture and agreeing are two separate steps: the first puts the person among the
  // pieces, the second sets personAgreed(). With both done the run bar stops asking for the person
  // and names the next missing input.
  field->slot(Ingredients::Slot::person)->receive({face});
  EXPECT_TRUE(g.model->pieces().contains(Ingredients::Slot::person));
  field->consent()->click();
  EXPECT_TRUE(g.model->personAgreed());
  EXPECT_EQ(pieces->shownButton().label, "Add prompt") << "with the person in and agreed, the prompt is next";
  // A mask painted on another input gets the mask slot with its painter.
  Form m;
  const auto masked = m.view(flowFrom(R"([{"key": "v", "label": "Clip", "kind": "video"},
      {"key": "m", "label": "Area", "kind": "mask", "paintOn": "v"}])"));
  EXPECT_NE(qobject_cast<MaskSlot*>(masked->control("m")), nullptr);
  // Every chip of the sound row shows inside the row.
  auto* soundChips = pieces->row("sound")->findChild<TryChips*>();
  // The chips wrap, so the height they need depends on the width they get, and the layout settles
  // only as the event loop turns. The test waits until the row is as high as its present width
  // asks for; the floor of 40 keeps a collapsed row from passing.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return soundChips->height() >= soundChips->heightForWidth(soundChips->width()) && soundChips->height() > 40;
  }));
  // The lower right corner of each chip is mapped into the row's own coordinates, so a chip cut
  // off at the right or at the bottom falls outside and fails.
  for (const TryChip* chip : soundChips->chips())
    EXPECT_TRUE(soundChips->rect().contains(chip->mapTo(soundChips, chip->rect().bottomRight())));
  testing::saveScreenshot(*pieces, "flow-form-pieces");
}

TEST(FlowFormView, ResultBlockShowsTakesOrTheResultWithItsHistory) {
  const char* inputs = R"([{"key": "prompt", "label": "Prompt", "kind": "text", "defaultValue": "x"}])";
  const auto strip = [](FlowFormView& view) { return view.resultBlock()->findChild<QWidget*>("historyStrip"); };
  // Gives the first result panel that is not hidden, or null. findChildren also returns hidden
  // widgets, so without the isHidden test a panel put away while takes show would still count. The
  // cast on the last line gives both returns the same type, which the lambda needs.
  const auto panel = [](FlowFormView& view) {
    for (auto* p : view.resultBlock()->findChildren<FlowResultPanel*>())
      if (!p->isHidden()) return p;
    return static_cast<FlowResultPanel*>(nullptr);
  };
  {
    Form f;
    const auto view = f.view(flowFrom(inputs));
    EXPECT_FALSE(view->resultBlock()->isVisibleTo(view.get())) << "nothing made yet: no result block";
  }
  {
    // One earlier result: the panel without a strip.
    Form f;
    // The temporary history writes through the same settings that the form's model reads, so the
    // result must be added before the view is opened for the form to start with it.
    FlowResultHistory{*f.settings}.add({touch(f.dir / "one.png")}, "paint", std::nullopt,
                                       std::chrono::system_clock::now());
    const auto view = f.view(flowFrom(inputs));
    EXPECT_NE(panel(*view), nullptr);
    EXPECT_EQ(strip(*view), nullptr);
  }
  Form f;
  const fs::path older = touch(f.dir / "older.png"), newer = touch(f.dir / "newer.png");
  FlowResultHistory history{*f.settings};
  // The older result is added first and dated an hour back, so the order of adding and the order
  // of the dates agree.
  history.add({older}, "paint", std::nullopt, std::chrono::system_clock::now() - std::chrono::hours(1));
  history.add({newer}, "paint", std::nullopt, std::chrono::system_clock::now());
  const auto view = f.view(flowFrom(inputs));
  ASSERT_NE(strip(*view), nullptr);
  auto thumbs = strip(*view)->findChildren<ResultThumb*>();
  ASSERT_EQ(thumbs.size(), 2u);
  // Newest first: the strip begins with the newer file, and that is also the one on show when the
  // form opens.
  EXPECT_EQ(thumbs[0]->file(), newer);
  EXPECT_TRUE(thumbs[0]->selected());
  EXPECT_FALSE(thumbs[1]->selected());
  EXPECT_TRUE(thumbs[1]->accessibleName().startsWith(QStringLiteral("Result from ")));
  // A click on the older one shows it.
  QTest::mouseClick(thumbs[1], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->shown() == older; }));
  // Takes win over the result on show; keeping one hands its file to the model.
  TakeSet set = TakeSet::fromFiles({touch(f.dir / "a.flac"), touch(f.dir / "b.flac")}, {});
  // The takes are handed straight to the model, so no run is needed. The model still has a shown
  // result at this point, which is why the result panel has to give way.
  f.model->setTakes(set);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel(*view) == nullptr; }));
  const auto* takes = view->resultBlock()->findChild<TakesPanel*>();
  ASSERT_NE(takes, nullptr);
  EXPECT_EQ(takes->rowCount(), 2u);
  EXPECT_EQ(view->statusText()->text(),
            QStringLiteral("2 takes ready. Save the one you like; the other is discarded."));
  // The run bar follows the same state as the result block: while takes wait, its action is
  // another pair and not a first make.
  EXPECT_EQ(view->shownButton().action, Action::makeTwoMore);
  // Lets pending layout and paint events run, so that the picture shows the takes in their final
  // places.
  QApplication::processEvents();
  testing::saveScreenshot(*view, "flow-form-takes");
}

// The states of the writer are set on the model by hand, so no writer service is involved. The bar
// has two resting faces, chosen by whether the box has text, and a busy one while the writer
// works.
TEST(FlowFormView, TheLyricsBoxRestsWhileTheWriterWrites) {
  Form f;
  const auto view = f.view(flowFrom(R"([{"key": "lyrics", "label": "Lyrics", "kind": "longText", "assist": "lyrics"},
      {"key": "about", "label": "About", "kind": "text"}])"));
  auto* lyrics = qobject_cast<QPlainTextEdit*>(view->control("lyrics"));
  ASSERT_NE(lyrics, nullptr);
  ASSERT_NE(view->lyricsBar(), nullptr);
  EXPECT_EQ(view->lyricsBar()->shownFace(), LyricsAssistBar::Face::write) << "no lyrics yet";
  // The text comes in through the model, so the box must follow it, and the bar must turn from
  // write to rewrite because there are lyrics now.
  f.model->setValue("lyrics", "Verse one\nline two");
  EXPECT_EQ(lyrics->toPlainText(), QStringLiteral("Verse one\nline two"));
  EXPECT_EQ(view->lyricsBar()->shownFace(), LyricsAssistBar::Face::rewrite);
  // Writing locks the lyrics box and leaves the other rows usable. The failed state has to unlock
  // it again, or the person could no longer edit the lyrics after an error.
  f.model->setLyricsAssist({FlowFormModel::LyricsAssist::writing, {}});
  EXPECT_FALSE(lyrics->isEnabled());
  EXPECT_TRUE(view->control("about")->isEnabled()) << "the other rows stay";
  EXPECT_EQ(view->lyricsBar()->shownFace(), LyricsAssistBar::Face::writing);
  f.model->setLyricsAssist({FlowFormModel::LyricsAssist::failed, "The writer timed out."});
  EXPECT_TRUE(lyrics->isEnabled());
  EXPECT_EQ(view->lyricsBar()->statusLabel()->text(), QStringLiteral("The writer timed out."));
  testing::saveScreenshot(*view, "flow-form-lyrics");
}

// The tradition is looked at when the language changes, not when the tradition itself is set.
// "Fado" is not among the options "Any" and "Qawwali", yet the model takes it and keeps it while
// other inputs change.
TEST(FlowFormView, ANewLanguageKeepsTheTraditionAmongItsChoices) {
  Form f;
  const auto view = f.view(flowFrom(R"([{"key": "language", "label": "Language", "kind": "text"},
      {"key": "about", "label": "About", "kind": "text"},
      {"key": "tradition", "label": "Tradition", "kind": "choice", "options": ["Any", "Qawwali"]}])"));
  FlowFormModel& model = *f.model;
  model.setValue("tradition", "Fado");
  model.setValue("about", "the sea");
  EXPECT_EQ(model.text("tradition"), "Fado") << "only a new language looks at the tradition";
  // Going from no language to "Urdu" is a change, so the unlisted "Fado" falls back to "Any".
  // Setting "Urdu" a second time is not a change, and the value stays. "English" is one again.
  model.setValue("language", "Urdu");
  EXPECT_EQ(model.text("tradition"), "Any");
  model.setValue("tradition", "Fado");
  model.setValue("language", "Urdu");
  EXPECT_EQ(model.text("tradition"), "Fado") << "the same language again changes nothing";
  model.setValue("language", "English");
  EXPECT_EQ(model.text("tradition"), "Any");
}

TEST(FlowFormView, HeaderPillsFollowTheFlow) {
  // An empty badge and "sound": false count the same as leaving the field out. The licence column
  // is false throughout because flowFrom's licence does not ask to be accepted.
  const struct {
    const char* name;
    const char* extra;
    bool badge, sound, licence;
  } cases[] = {
      {"plain", "", false, false, false},
      {"empty badge", R"(, "badge": "")", false, false, false},
      {"badge and sound", R"(, "badge": "New", "sound": true)", true, true, false},
      {"sound false", R"(, "sound": false)", false, false, false},
  };
  for (const auto& c : cases) {
    Form f;
    const auto view = f.view(flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])", c.extra));
    // findChild also finds hidden widgets, so a pill that does not apply must not exist at all;
    // hiding it would fail here.
    EXPECT_EQ(view->header()->findChild<Pill*>(QStringLiteral("badgePill")) != nullptr, c.badge) << c.name;
    EXPECT_EQ(view->header()->findChild<Pill*>(QStringLiteral("soundPill")) != nullptr, c.sound) << c.name;
    EXPECT_EQ(view->header()->findChild<QWidget*>(QStringLiteral("licencePill")) != nullptr, c.licence) << c.name;
  }
  // An opt-in licence: "Opt-in licence" until accepted, then its name; the note is the help.
  Form f;
  ComfyFlow flow = flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])");
  // The fields are the name, whether it must be accepted, and the note. There is no note here, so
  // the pill's help falls back to the name.
  flow.licence = {"Flux Dev", true, std::nullopt};
  const auto view = f.view(flow);
  auto* pill = view->header()->findChild<QAbstractButton*>(QStringLiteral("licencePill"));
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->text(), QString::fromUtf8(FlowFormView::kOptIn));
  EXPECT_EQ(pill->toolTip(), QStringLiteral("Flux Dev")) << "without a note the help is the name";
  // The spy has to exist before the first call, as it counts only what is emitted after it was
  // made.
  QSignalSpy told(f.model.get(), &FlowFormModel::licenceAcceptedChanged);
  f.model->acceptLicence();
  f.model->acceptLicence();
  EXPECT_EQ(told.count(), 1) << "accepting twice tells once";
  EXPECT_EQ(pill->text(), QStringLiteral("Flux Dev"));
  // A new FlowLicences on the same settings reads the name back, so the acceptance is stored by
  // licence name and does not live in the model alone.
  EXPECT_EQ(FlowLicences{*f.settings}.accepted(), std::vector<std::string>{"Flux Dev"});
  testing::saveScreenshot(*view, "flow-form-header-licence");
}

TEST(FlowFormView, RunBarStatusTable) {
  using In = FlowFormView::StatusInputs;
  const auto in = [](std::optional<std::string> error, std::optional<std::string> stage,
                     std::optional<std::size_t> takes, std::size_t outputs) {
    // Progress text, output symbol and summary are filled in for each row, even where they do not
    // apply. A row therefore also proves that they are ignored: the error row has a stage and
    // "Rendering 42%" and still shows just the error.
    In i;
    i.error = std::move(error);
    i.stage = std::move(stage);
    i.progressText = "Rendering 42%";
    i.takes = takes;
    i.outputs = outputs;
    i.outputSymbol = "film";
    i.summary = "Video \u00B7 5 s";
    return i;
  };
  // The rows follow the order of precedence: error, then a running stage, then takes, then
  // outputs, then the summary. In "takes over outputs" both are 2, and the text speaks of takes.
  // One output reads "Done." without a number; from the plural on the count is named.
  const struct {
    const char* name;
    In form;
    SK kind;
    std::string text;
    std::string symbol;
  } cases[] = {
      {"error over stage", in("It failed.", "Preparing", std::nullopt, 0), SK::error, "It failed.",
       "exclamationmark.triangle.fill"},
      {"a run", in(std::nullopt, "Preparing", std::nullopt, 0), SK::progress, "Rendering 42%", ""},
      {"takes over outputs", in(std::nullopt, std::nullopt, 2, 2), SK::takes,
       "2 takes ready. Save the one you like; the other is discarded.", "checkmark.circle.fill"},
      {"one output", in(std::nullopt, std::nullopt, std::nullopt, 1), SK::done, "Done.", "checkmark.circle.fill"},
      {"three outputs", in(std::nullopt, std::nullopt, std::nullopt, 3), SK::done, "Done: 3 files.",
       "checkmark.circle.fill"},
      {"idle", in(std::nullopt, std::nullopt, std::nullopt, 0), SK::summary, "Video \u00B7 5 s", "film"},
  };
  for (const auto& c : cases) {
    const FlowFormView::Status s = FlowFormView::status(c.form);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(s.text, c.text) << c.name;
    EXPECT_EQ(s.symbol, c.symbol) << c.name;
  }
  const struct {
    const char* output;
    const char* extra;
    const char* symbol;
  } symbols[] = {{"image", "", "photo"},
                 {"audio", "", "waveform"},
                 {"video", "", "film"},
                 {"video", R"(, "sound": true)", "speaker.wave.2.fill"}};
  for (const auto& s : symbols) {
    ComfyFlow flow = flowFrom("[]", s.extra);
    // flowFrom fixes the output to image, so the kind is set here on the parsed flow. Comparing
    // with std::string compares the characters; two plain char pointers would compare addresses.
    flow.output = s.output == std::string("image")   ? ComfyFlow::Output::image
                  : s.output == std::string("audio") ? ComfyFlow::Output::audio
                                                     : ComfyFlow::Output::video;
    EXPECT_EQ(FlowFormView::outputSymbol(flow), s.symbol) << s.output << s.extra;
  }
}

TEST(FlowFormView, RunBarButtonTable) {
  using In = FlowFormView::ButtonInputs;
  // The arguments stand in the order in which the button tests them: running, key, licence, takes,
  // then the missing step. A row reads best from the left, up to the first condition that decides.
  const auto in = [](bool running, bool key, bool optIn, bool accepted, bool takes,
                     std::optional<std::string> missing) {
    In i;
    i.running = running;
    i.hasKey = key;
    i.optIn = optIn;
    i.licenceAccepted = accepted;
    i.takes = takes;
    i.missingStep = std::move(missing);
    i.makeLabel = "Make \u00B7 about 2 min \u00B7 ~$0.02";
    i.makeKeys = "Ctrl+Return";
    return i;
  };
  // The first row sets nearly everything against the run, with no key, an unaccepted licence,
  // takes and a missing input, and the action is still Cancel. A missing input disables both "Make
  // two more" and the plain make, but only the make button changes its label to name the step. The
  // shortcut column is separate from enabled: connect, cancel and two more can be clicked, yet
  // Ctrl+Return is not theirs.
  const struct {
    const char* name;
    In form;
    Action action;
    std::string label;
    bool primary, shortcut, enabled;
    std::string tooltip;
  } cases[] = {
      {"a run without a key still cancels", in(true, false, true, false, true, "Add a video"), Action::cancel, "Cancel",
       false, false, true, ""},
      {"no key", in(false, false, false, false, false, std::nullopt), Action::connect, "Connect your GPU to make", true,
       false, true, ""},
      {"licence before takes", in(false, true, true, false, true, std::nullopt), Action::reviewLicence,
       "Review licence", true, true, true, "Its licence has conditions you accept first."},
      {"takes", in(false, true, true, true, true, std::nullopt), Action::makeTwoMore, "Make two more", false, false,
       true, "Make another pair of takes (about 2 min \u00B7 ~$0.02)"},
      {"takes with something missing", in(false, true, false, false, true, "Add a video"), Action::makeTwoMore,
       "Make two more", false, false, false, "Make another pair of takes (about 2 min \u00B7 ~$0.02)"},
      {"something missing", in(false, true, false, false, false, "Add a video"), Action::make, "Add a video", true,
       true, false, "Fill in the required inputs first"},
      {"ready", in(false, true, false, false, false, std::nullopt), Action::make,
       "Make \u00B7 about 2 min \u00B7 ~$0.02", true, true, true, "Make it (Ctrl+Return)"},
  };
  for (const auto& c : cases) {
    const FlowFormView::Button b = FlowFormView::button(c.form);
    EXPECT_EQ(b.action, c.action) << c.name;
    EXPECT_EQ(b.label, c.label) << c.name;
    EXPECT_EQ(b.primary, c.primary) << c.name;
    EXPECT_EQ(b.shortcut, c.shortcut) << c.name;
    EXPECT_EQ(b.enabled, c.enabled) << c.name;
    EXPECT_EQ(b.tooltip, c.tooltip) << c.name;
  }
  In noted = in(false, true, true, false, false, std::nullopt);
  // A licence with a note of its own shows that note in place of the general sentence about
  // conditions.
  noted.licenceNote = "Non-commercial use only.";
  EXPECT_EQ(FlowFormView::button(noted).tooltip, "Non-commercial use only.");
  In spaces = in(false, true, false, false, false, std::nullopt);
  EXPECT_EQ(FlowFormView::button(spaces).action, Action::make);
}

TEST(FlowFormView, KeysMakeReviewOrLeave) {
  // Nothing missing, no key: Ctrl+Return does nothing; Escape leaves.
  {
    Form f;
    // Cleared before the view is made, so the form opens without a key.
    f.keyring.items.clear();
    const auto view = f.view(flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])"));
    EXPECT_EQ(view->shownButton().action, Action::connect);
    EXPECT_EQ(view->actionButton()->text(), QString::fromUtf8(FlowFormView::kConnect));
    // The key goes to the form and not to the button. It must not open the set-up sheet either,
    // which matches the shortcut being off for connect in the button table.
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(f.model->running());
    EXPECT_FALSE(view->setupSheet());
    view->actionButton()->click();
    ASSERT_TRUE(view->setupSheet()) << "the button opens the GPU set-up sheet";
    // The sheet is closed first, so the Escape that follows is meant for the form itself.
    view->setupSheet()->reject();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(f.backs, 1) << "Escape with nothing running leaves the form";
  }
  // Something missing: Ctrl+Return does not fire.
  {
    Form f;
    const auto view = f.view(flowFrom(R"([{"key": "video", "label": "Video", "kind": "video"}])"));
    // The label is built from the input's own label, "Video", and the disabled button keeps both
    // the click and the shortcut from acting.
    EXPECT_EQ(view->actionButton()->text(), QStringLiteral("Add video"));
    EXPECT_FALSE(view->actionButton()->isEnabled());
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(f.model->running());
    // Nothing was tried, so there is no error to show either.
    EXPECT_FALSE(f.model->error());
  }
  // An opt-in licence: Ctrl+Return opens the licence; accepting turns the pill.
  {
    Form f;
    ComfyFlow flow = flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])");
    flow.licence = {"Flux Dev", true, std::string("Non-commercial use only.")};
    const auto view = f.view(flow);
    EXPECT_EQ(view->actionButton()->text(), QString::fromUtf8(FlowFormView::kReviewLicence));
    // Here the shortcut does what the button does, because the licence review has it switched on.
    // It opens the sheet and starts no run.
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(view->licenceSheet());
    EXPECT_FALSE(f.model->running());
    view->licenceSheet()->accept();
    EXPECT_TRUE(f.model->licenceAccepted());
    EXPECT_NE(view->actionButton()->text(), QString::fromUtf8(FlowFormView::kReviewLicence));
  }
}

TEST(FlowFormView, EscapeDuringARunCancelsAndKeepsTheForm) {
  testing::ensureOffscreenApplication();
  // A pod that keeps booting: the run waits for it until it is cancelled.
  testing::ReadyPod pod;
  testing::RunPodScript booting;
  booting.statusLines = {"booting"};
  pod.account->setScript(booting);
  testing::Keyring keyring;
  // Without a key the button would offer to connect, and Ctrl+Return would start nothing.
  keyring.items["runpod.apiKey"] = "rp_key";
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  FlowFormModel::Services services;
  services.settings = pod.settings.get();
  services.secrets = &secrets;
  services.scratch = pod.dir / "scratch";
  FlowFormModel model(*pod.center, flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])"), std::nullopt,
                      services);
  // Fills the one input before the view is made, so that nothing is missing and the first action
  // is Make.
  model.setValue("prompt", "sky");
  int backs = 0;
  FlowFormView::Environment e;
  e.back = [&backs] { ++backs; };
  FlowFormView view(model, std::move(e));
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.setFocus();
  EXPECT_EQ(view.actionButton()->toolTip(), QStringLiteral("Make it (Ctrl+Return)")) << "the key map's keys, named";
  QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
  // Running must be true as soon as the key press returns, with no wait. If it is not, the message
  // prints the model's error.
  ASSERT_TRUE(model.running()) << model.error().value_or("");
  EXPECT_EQ(view.shownButton().action, Action::cancel);
  EXPECT_EQ(view.actionButton()->text(), QStringLiteral("Cancel"));
  // Waits for the pod's record, so that Escape meets a run already waiting for its pod and not one
  // that has barely begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->record().has_value(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.statusText()->text().isEmpty(); }));
  testing::saveScreenshot(view, "flow-form-running");
  QTest::keyClick(&view, Qt::Key_Escape);
  // Cancelling takes effect while the event loop turns, so the end of the run is waited for and
  // not read at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.running(); }, 10000));
  EXPECT_EQ(backs, 0) << "the form stays";
  EXPECT_FALSE(model.error()) << "a cancelled run says nothing";
  EXPECT_EQ(view.shownButton().action, Action::make);
  // The same key now does something else: its meaning depends on whether a run is on, and backs
  // goes from 0 to 1 only here.
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(backs, 1) << "with nothing running, Escape leaves";
}

// The run's progress line is the phase of the flow job's board record while it runs:
// the record the view heard last when it is the runner's job's and no older than the
// board's own, else the board's; an ended record gives the line back to the pod.
TEST(FlowFormView, TheProgressLineReadsTheFlowJobsRecordOnTheBoard) {
  Form f;
  JobBoard board;
  f.center.runner().setBoard(&board);
  const FlowFormModel& model = f.open(flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])"));
  // Taken before there is any job, so the later checks compare with the line the form really gives
  // and do not repeat its wording.
  const std::string podLine = FlowFormView::progressText(model);
  FlowRunner::Job job;
  job.id = "abcd1234";
  job.flowID = "paint";
  job.title = "Paint a sky";
  job.phase = FlowRunner::Job::Phase::rendering;
  job.progress = 0.42;
  // Handing the job to the runner is what puts its record on the board. The phase and the progress
  // of 0.42 come out there as "Rendering 42%".
  f.center.runner().setJob(job);
  const std::optional<Job> record = board.latest(FlowRunner::kJobKind, job.id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->phase, "Rendering 42%");
  // The copies differ in one respect each. The new phase text tells the heard record from the
  // board's, other has a foreign key, and ended keeps the text but is finished. The last must give
  // the pod's line, so the state is looked at before the phase.
  Job heard = *record;
  heard.phase = "Sampling the sky";
  Job other = heard;
  other.key = "ffff0000";
  Job ended = heard;
  ended.state = Job::State::succeeded;
  const struct {
    const char* name;
    std::optional<Job> heard;
    std::string line;
  } cases[] = {
      {"nothing heard yet: the board's record", std::nullopt, "Rendering 42%"},
      {"the record heard of this job", heard, "Sampling the sky"},
      {"a record of another flow job", other, "Rendering 42%"},
      {"this job's record ended", ended, podLine},
  };
  for (const auto& c : cases) EXPECT_EQ(FlowFormView::progressText(model, c.heard), c.line) << c.name;
  // The job's end ends its record: the line is the pod's again.
  job.phase = FlowRunner::Job::Phase::done;
  // The record stays on the board after the end, now marked as succeeded, so finding a record does
  // not mean that the job still runs.
  f.center.runner().setJob(job);
  EXPECT_EQ(board.latest(FlowRunner::kJobKind, job.id)->state, Job::State::succeeded);
  EXPECT_EQ(FlowFormView::progressText(model), podLine);
  // The copy taken earlier still says that the job runs, but the board's own record is newer and
  // has ended, so the copy must not bring the old progress line back.
  EXPECT_EQ(FlowFormView::progressText(model, record), podLine) << "a late copy of the running record";
}

TEST(FlowFormView, AddingTheShownResultTellsItsAnswer) {
  // Both answers take the same path up to the callback, so the two rounds differ only in the note
  // that follows.
  for (const bool works : {true, false}) {
    Form f;
    const fs::path made = touch(f.dir / "made.png");
    FlowResultHistory{*f.settings}.add({made}, "paint", std::nullopt, std::chrono::system_clock::now());
    std::vector<fs::path> asked;
    FlowFormView::Environment e;
    // The path is a parameter by value and so is kept in the coroutine's frame. The list is
    // captured by reference and declared before the view, so it outlives the view that holds this
    // callback.
    e.addToTimeline = [&asked, works](fs::path file) -> QCoro::Task<bool> {
      asked.push_back(file);
      co_return works;
    };
    const auto view = f.view(flowFrom(R"([{"key": "prompt", "label": "Prompt", "kind": "text"}])"), std::move(e));
    ASSERT_EQ(f.model->shown(), made);
    view->addShown();
    // addShown() returns before the answer has to be there, so the note is waited for. Reading it
    // at once would depend on how the task is scheduled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->note().has_value(); }));
    EXPECT_EQ(asked, std::vector<fs::path>{made});
    EXPECT_EQ(*view->note(), works ? FlowFormView::kAdded : FlowFormView::kNotAdded);
    EXPECT_EQ(f.model->shown(), made) << "the result stays on show";
    const QString said = QString::fromUtf8(works ? FlowFormView::kAdded : FlowFormView::kNotAdded);
    // note() holds the answer, but the person reads the label, so this looks for a visible label
    // with exactly that text. Hidden labels are passed over, and the wait gives the panel time to
    // show it.
    const auto shownNote = [&] {
      for (const QLabel* label : view->resultBlock()->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == said) return true;
      return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(shownNote)) << "the result panel says " << said.toStdString();
    if (!works) testing::saveScreenshot(*view, "flow-form-result-not-added");
  }
}

}  // namespace
}  // namespace brevanto
