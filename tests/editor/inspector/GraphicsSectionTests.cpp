// The graphics rows: the commit field and number slider, a graphic's variables
// edited in place (every control type, values stored as other JSON cases, the
// page's cache), the arguments the Graphics menus send, the brand, and pictures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "editor/inspector/CommitControls.h"
#include "editor/inspector/GraphicVariables.h"
#include "editor/inspector/GraphicsSection.h"
#include "editor/inspector/InspectorFixture.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/MemoryStore.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

// Drives the graphics controls through their own calls and signals and checks what comes out:
// committed values, undo steps, JSON arguments, stored files and the text on the widgets. The text
// fields commit on focus changes, so this helper activates the window and then runs the event
// loop, which delivers the focus events before a test looks at the result. The tests of a
// graphic's variables share a fixture that adds one graphic to an edit and writes its page to
// disk. The argument and number tests need no widget and compare return values directly.
void focus(QWidget* w) {
  w->window()->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

TEST(CommitField, ReturnAndLeavingCommitAndTypingOutlivesOutsideChanges) {
  testing::ensureOffscreenApplication();
  QWidget window;
  std::vector<QString> commits;
  // Commits are collected in order, so the test can tell a missing commit from a doubled one. The
  // field and the line edit beside it belong to the window; the second one exists to take the
  // focus away.
  auto* field = new CommitField(
      "Title", false, [&](const QString& t) { commits.push_back(t); }, &window);
  auto* other = new QLineEdit(&window);
  other->move(0, 40);
  window.show();
  field->setValue("Hello");
  auto* line = static_cast<QLineEdit*>(field->editor());
  EXPECT_EQ(line->text(), "Hello");

  // Return commits even the unchanged text; leaving an unchanged field commits nothing.
  focus(line);
  // The rest of the test means nothing without real focus: an unfocused field would take the
  // owner's value, and leaving it would send no focus-out event.
  ASSERT_TRUE(line->hasFocus());
  emit line->returnPressed();
  focus(other);
  // Exactly one entry shows both halves of the rule: Return added "Hello" although it was
  // unchanged, and the focus loss that followed added nothing.
  EXPECT_EQ(commits, (std::vector<QString>{"Hello"}));

  // Typing is kept while the owner's value changes, then committed on leaving.
  focus(line);
  line->setText("Typed");
  // The owner's value arrives while the line has the focus, so it must not replace the typed text.
  // If it did, leaving the field would lose what the user typed.
  field->setValue("From elsewhere");
  EXPECT_EQ(line->text(), "Typed");
  focus(other);
  EXPECT_EQ(commits.back(), "Typed");
  // Unfocused, the owner's value shows again.
  field->setValue("Stored");
  EXPECT_EQ(line->text(), "Stored");

  // A multi-line field with an empty callback, since this part checks height alone.
  CommitField lines("Notes", true, {});
  lines.setValue("one\ntwo");
  auto* area = static_cast<QPlainTextEdit*>(lines.editor());
  const int spacing = area->fontMetrics().lineSpacing();
  EXPECT_GE(area->height(), 2 * spacing);
  // Kept before the text changes, because the ten-line text below is compared with the two-line
  // height.
  const int two = area->height();
  lines.setValue("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_GT(area->height(), two);
  // Ten lines must scroll inside the field. The bound is seven line heights rather than six, which
  // leaves room for the frame and margins around six lines.
  EXPECT_LT(area->height(), 7 * spacing) << "at most six lines";
}

// Calls pressed, moved and released directly, in the order a drag makes them, so the exact value
// of each move is known and no pixel rounding comes in.
TEST(NumberSlider, ReleasesRoundToTheStepAndTheReadoutShowsOneDecimal) {
  testing::ensureOffscreenApplication();
  struct Case {
    const char* name;
    double min, max;
    std::optional<double> step;
    std::optional<double> movedTo;
    std::optional<double> committed;
  };
  // Steps are counted from zero, not from the minimum, and halves go away from zero. 0.6 / 0.25 =
  // 2.4 gives 2 steps, 0.5; 0.625 / 0.25 = 2.5 gives 3 steps, 0.75; -2.5 gives -3 steps, -0.75.
  // Counted from the minimum of -1, the last would be 1.5 steps, and rounding that up would give
  // -0.5 instead.
  const Case cases[] = {
      {"0.6 by 0.25", -1, 1, 0.25, 0.6, 0.5},
      {"0.625 by 0.25", -1, 1, 0.25, 0.625, 0.75},
      {"-0.625 by 0.25", -1, 1, 0.25, -0.625, -0.75},
      {"no step", 0, 10, std::nullopt, 3.3333, 3.3333},
      {"a step of 0 counts as none", 0, 10, 0.0, 3.3333, 3.3333},
      {"a negative step counts as none", 0, 10, -2.0, 3.3333, 3.3333},
      {"pressed and let go", 0, 10, 1.0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> commits;
    NumberSlider slider(c.min, c.max, c.step, [&](double v) { commits.push_back(v); });
    // The stored value lies inside every range of the table, so what is committed comes from the
    // move and not from a clamped start.
    slider.setValue(1);
    slider.pressed();
    if (c.movedTo) slider.moved(*c.movedTo);
    slider.released();
    // A press and release without a move must stay silent; otherwise a mere click on the knob
    // would write a value and add an undo step.
    if (c.committed) {
      ASSERT_EQ(commits.size(), 1U);
      EXPECT_DOUBLE_EQ(commits[0], *c.committed);
    } else {
      EXPECT_TRUE(commits.empty());
    }
    EXPECT_FALSE(slider.live()) << "the slider falls back to the stored value";
  }
  // The readout rounds to one decimal and drops a trailing zero: 12.345 reads 12.3, but 12 reads
  // 12 and not 12.0.
  NumberSlider readout(0, 100, std::nullopt, {});
  readout.setValue(12.345);
  EXPECT_EQ(readout.readout()->text(), "12.3");
  readout.setValue(12);
  EXPECT_EQ(readout.readout()->text(), "12");
  // 250 lies above the maximum of 100. The text keeps the true value while the knob stops at the
  // end, so a stored value out of range is not hidden from the user.
  readout.setValue(250);
  EXPECT_EQ(readout.readout()->text(), "250") << "shown as it is";
  EXPECT_EQ(readout.slider()->value(), readout.slider()->maximum()) << "the knob at the nearer end";

  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  EXPECT_TRUE(sliderUsable(0, 1));
  // A slider needs two finite bounds with the lower one below the upper. The pairs are an empty
  // range, a reversed one, an infinite bound at either end and a bound that is not a number; a
  // missing bound is refused as well.
  for (auto [lo, hi] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, inf}, {-inf, 1.0}, {nan, 1.0}})
    EXPECT_FALSE(sliderUsable(lo, hi)) << lo << " " << hi;
  EXPECT_FALSE(sliderUsable(std::nullopt, 1.0));
}

TEST(NumberText, ShownWithoutGroupingAndReadBack) {
  EXPECT_EQ(numberText(1500), "1500");
  EXPECT_EQ(numberText(12.5), "12.5");
  // The number is exact in binary, so the round trip can be compared with plain equality. It also
  // has seven digits before the point, enough to show grouping or a switch to an exponent.
  EXPECT_EQ(parseNumberText(numberText(1234567.25)), 1234567.25);
  // Parsing is strict about the whole text. A leading space, "inf" and "0x10" are listed because
  // the C library's strtod would accept them, and the comma because grouped text must not be read
  // as 1 or as 1500.
  for (const char* refused : {"1,500", "abc", "", " 12", "inf", "0x10"})
    EXPECT_FALSE(parseNumberText(refused)) << refused;
  EXPECT_EQ(parseNumberText("-3.25"), -3.25);
}

// The order of the declarations matters: tests pick variables by index, 0 for title, 2 for size
// and 3 for count. In the raw string the \n of the notes default stays a JSON escape, so it
// becomes a line break when the JSON is parsed, not before.
constexpr const char* kPage = R"(<!doctype html>
<html data-composition-variables='[
 {"id": "title", "type": "text", "label": "Title", "default": "Hello"},
 {"id": "notes", "type": "text", "label": "Notes", "default": "one\ntwo"},
 {"id": "size", "type": "number", "label": "Size", "default": 4, "min": 0, "max": 10, "step": 0.5},
 {"id": "count", "type": "number", "label": "Count", "max": 10},
 {"id": "flat", "type": "number", "label": "Flat", "min": 0, "max": 0},
 {"id": "tint", "type": "color", "label": "Tint", "default": "#abc"},
 {"id": "bad", "type": "color", "label": "Bad colour", "default": "teal-ish"},
 {"id": "shown", "type": "boolean", "label": "Shown", "default": "true"},
 {"id": "mode", "type": "enum", "label": "Mode", "default": "b",
  "options": [{"value": "a", "label": "First"}, {"value": "b", "label": "Second"}]},
 {"id": "bare", "type": "enum", "label": "Bare"}
]'><body><div data-composition-id="g" data-duration="3"></div></body></html>)";

// Puts one graphic into the fixture's edit and its page into the project folder, so a test can
// show the section, commit to it and read the result from the document.
class GraphicVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    f.model->edit("Graphic", &f.undo, [](EditDocument& d) {
      TrackItem g;
      g.id = "graphic";
      g.kind = TrackItem::Kind::composition;
      g.title = "Sale";
      g.file = "assets/compositions/g/index.html";
      g.durationMs = 3000;
      // One value is stored as text and one as a number, both different from what the page
      // declares. The other variables have no stored value and fall back to their defaults.
      g.variables = std::map<std::string, StoredJson>{{"count", Json("12.5")}, {"size", Json(7.25)}};
      d.timeline.tracks[0].items.push_back(g);
    });
    fs::create_directories(f.url / "assets/compositions/g");
    writeFileAtomically(page(), kPage);
    // Adding the graphic was itself an undo step. Clearing the stack lets the tests count their
    // own steps from zero.
    f.undo.clear();
  }
  fs::path page() const { return f.url / "assets/compositions/g/index.html"; }
  // Returns a copy of the last item on the first track, where SetUp appended the graphic. Call it
  // again after an edit; an earlier copy keeps the old values.
  TrackItem item() const { return f.document().timeline.tracks[0].items.back(); }

  testing::InspectorFixture f;
};

TEST_F(GraphicVariables, EachTypeGetsItsControlShowingStoredValuesOfOtherCases) {
  CompositionVariablesSection section(f.editor());
  section.show(item(), f.url);
  auto* title = qobject_cast<CommitField*>(section.control("title"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Hello");
  EXPECT_FALSE(title->multiline());
  auto* notes = qobject_cast<CommitField*>(section.control("notes"));
  ASSERT_TRUE(notes);
  // title and notes are declared alike except for the default; the line break in it is what makes
  // this field multi-line.
  EXPECT_TRUE(notes->multiline());
  auto* size = qobject_cast<NumberSlider*>(section.control("size"));
  ASSERT_TRUE(size);
  // The stored 7.25 wins over the default of 4, and it is shown as stored although it is no
  // multiple of the step 0.5. Rounding belongs to a release of the knob, not to display.
  EXPECT_EQ(size->value(), 7.25);
  auto* count = qobject_cast<CommitField*>(section.control("count"));
  ASSERT_TRUE(count) << "one bound gives a field";
  EXPECT_EQ(count->text(), "12.5");
  // Equal bounds of 0 leave a slider no room to move, so the variable gets a text field. With
  // neither a stored value nor a default it starts at 0.
  ASSERT_TRUE(qobject_cast<CommitField*>(section.control("flat")));
  EXPECT_EQ(qobject_cast<CommitField*>(section.control("flat"))->text(), "0");
  auto* tint = qobject_cast<QPushButton*>(section.control("tint"));
  ASSERT_TRUE(tint);
  EXPECT_EQ(tint->text(), "#AABBCC");
  // The default cannot be read as a colour, so the button shows the palette's highlight colour
  // instead of failing.
  EXPECT_EQ(qobject_cast<QPushButton*>(section.control("bad"))->property("colour").value<QColor>(),
            section.palette().color(QPalette::Highlight));
  auto* shown = qobject_cast<QCheckBox*>(section.control("shown"));
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->isChecked()) << "the text true is not the bool";
  auto* mode = qobject_cast<QComboBox*>(section.control("mode"));
  EXPECT_EQ(mode->currentText(), "Second");
  auto* bare = qobject_cast<QComboBox*>(section.control("bare"));
  EXPECT_EQ(bare->count(), 0);
  EXPECT_EQ(bare->currentIndex(), -1);

  // A number stored as text commits as a number; the same value commits nothing.
  section.commit(Json(12.5), CompositionCheck::lint(kPage).variables[3]);
  // The number 12.5 and the text "12.5" are different JSON values, so this commit is a real change
  // and counts as one step.
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.undoText(), "Change Graphic");
  EXPECT_TRUE(item().variables->at("count").get().is_number());
  // The section is given the item again so that it compares with the number now stored, not with
  // the old text. The two commits after it then match count and size and add no step.
  section.show(item(), f.url);
  section.commit(Json(12.5), CompositionCheck::lint(kPage).variables[3]);
  section.commit(Json(7.25), CompositionCheck::lint(kPage).variables[2]);
  EXPECT_EQ(f.undo.count(), 1);
  // Typed text that does not read as a number commits nothing.
  focus(count->editor());
  static_cast<QLineEdit*>(count->editor())->setText("1,500");
  emit static_cast<QLineEdit*>(count->editor())->returnPressed();
  EXPECT_EQ(f.undo.count(), 1);
  // Switching the text true on stores the bool.
  shown->setChecked(true);
  EXPECT_EQ(item().variables->at("shown").get(), Json(true));
  // After the item is gone a commit adds no step.
  section.show(item(), f.url);
  f.model->edit("Gone", &f.undo, [](EditDocument& d) { d.timeline.tracks[0].items.pop_back(); });
  // Counted after the removal, which is a step of its own; the commit below must leave this count
  // alone.
  const int steps = f.undo.count();
  section.commit(Json("Bye"), CompositionCheck::lint(kPage).variables[0]);
  EXPECT_EQ(f.undo.count(), steps);
}

TEST_F(GraphicVariables, ThePageIsReadOnlyWhenItsChangeTimeMoves) {
  // The counter is static and shared by all sections in the process, so the test measures the
  // difference from here rather than an absolute number.
  const std::size_t before = CompositionVariablesSection::pageReads();
  CompositionVariablesSection section(f.editor());
  section.show(item(), f.url);
  section.show(item(), f.url);
  EXPECT_EQ(CompositionVariablesSection::pageReads(), before + 1);
  // New text under the same change time keeps the list.
  const auto stamp = fs::last_write_time(page());
  writeFileAtomically(page(), "<html data-composition-variables='[]'></html>");
  // Writing the page moved its change time, so the old stamp has to be put back after the write.
  // The section then sees an unchanged page and keeps the list with title.
  fs::last_write_time(page(), stamp);
  section.show(item(), f.url);
  EXPECT_EQ(CompositionVariablesSection::pageReads(), before + 1);
  EXPECT_TRUE(section.control("title"));
  // The content is the same as in the step before; the moved stamp alone causes the second read,
  // and the empty list then replaces the controls by a label.
  fs::last_write_time(page(), stamp + std::chrono::seconds(2));
  section.show(item(), f.url);
  EXPECT_EQ(CompositionVariablesSection::pageReads(), before + 2);
  EXPECT_FALSE(section.control("title"));
  EXPECT_TRUE(section.findChild<QLabel*>("noEditableText"));
}

TEST_F(GraphicVariables, PagesOutsideTheProjectOrNotRegularFilesAreNeverRead) {
  // This page is valid and declares variables, so an empty result can only come from its place
  // outside the project. It is asked for both by a relative path that climbs out and by an
  // absolute one.
  writeFileAtomically(f.folder.path() / "outside.html", kPage);
  // Opening a FIFO for reading blocks until a writer appears. If the file type were not checked
  // before the open, the test would hang here.
  ASSERT_EQ(::mkfifo((f.url / "fifo.html").c_str(), 0600), 0);
  fs::create_directories(f.url / "big");
  // The declarations stand at the front and the spaces follow, so the file is too large by the
  // length of the page and yet would parse if it were read.
  writeFileAtomically(f.url / "big/index.html",
                      std::string(kPage) + std::string(CompositionVariablesSection::kLargestPage, ' '));
  const std::vector<std::string> files{"../outside.html", (f.folder.path() / "outside.html").string(), "fifo.html",
                                       "big/index.html", "none.html"};
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(CompositionVariablesSection::variables(f.url, file).empty());
  }
}

TEST(GraphicsArguments, TheStageAndItsThemeFollowTheSegmentAtThePlayhead) {
  const Manifest manifest = testing::takeManifest(1920, 1080, {ProjectBundle::Track::screen}, 12);
  EditDocument d = testing::inspectorEdit(manifest);
  LayoutDesign stage = *LayoutDesign::builtin("stage-card");
  d.timeline.segments[1].design = stage;
  // The second segment already holds its own copy of the design, so this change reaches the third
  // segment alone. Of the three 4000 ms segments, the first has no design, the second a dark stage
  // and the third a light one.
  stage.stage = LayoutDesign::Stage::light;
  d.timeline.segments[2].design = stage;
  CompositionTemplate themed;
  themed.id = "title-card";
  themed.variables.push_back(CompositionCheck::Variable{"theme", "enum", "Theme", {}, {}, {}, {}, {}});
  CompositionTemplate plain;
  plain.id = "callout";
  const fs::path project = "/videos/Take.brevn";

  // The time picks the segment: 500.5 falls in the first, 5000 in the second and 9000 in the
  // third.
  const Json classic = graphicArguments(project, 500.5, themed, d, manifest);
  EXPECT_EQ(classic, (Json{{"project", "/videos/Take.brevn"}, {"template", "title-card"}, {"output_ms", 500.5}}));
  const Json dark = graphicArguments(project, 5000, themed, d, manifest);
  EXPECT_EQ(dark.value("region", ""), "stage");
  EXPECT_EQ(dark.at("variables"), (Json{{"theme", "dark"}}));
  EXPECT_EQ(graphicArguments(project, 9000, themed, d, manifest).at("variables"), (Json{{"theme", "light"}}));
  // A theme is sent only to a template that declares a variable with that id; this one has none.
  EXPECT_FALSE(graphicArguments(project, 5000, plain, d, manifest).contains("variables"));
  EXPECT_FALSE(graphicArguments(project, 5000, themed, d, std::nullopt).contains("region"));
  // A design whose camera leaves no open area gives no stage, and so no theme.
  EditDocument floating = d;
  floating.timeline.segments[1].design = *LayoutDesign::builtin("float");
  // Three entries are the project, the template and the time, so neither a region nor variables
  // were added.
  EXPECT_EQ(graphicArguments(project, 5000, themed, floating, manifest).size(), 3U);
  EXPECT_EQ(graphicArguments(project, 5000, themed, std::nullopt, manifest).size(), 3U);
  EXPECT_EQ(maskArguments(project, 1.5, MaskStyle::dim),
            (Json{{"project", "/videos/Take.brevn"}, {"style", "dim"}, {"output_ms", 1.5}}));
}

TEST(BrandControls, FieldsAreTrimmedStoredOnceAndTheFontKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  MemoryStore memory(folder.path() / "memory.json");
  CreatorMemory start = memory.memory();
  // Only the font is set. The test has no control for it, so it shows whether changes to the other
  // fields leave it alone.
  start.preferences.brand = CreatorBrand{std::nullopt, std::nullopt, "Inter", std::nullopt, std::nullopt};
  memory.setMemory(start);
  int changes = 0;
  BrandControls controls(&memory, [&] { ++changes; });
  // With nothing stored the buttons show default colours. They are for display and are not written
  // to the memory until picked.
  EXPECT_EQ(controls.colourButton(BrandField::primary)->text(), "#111827");
  EXPECT_EQ(controls.colourButton(BrandField::accent)->text(), "#FF5A36");
  EXPECT_EQ(controls.field(BrandField::name)->text(), "");

  struct Case {
    const char* name;
    std::function<void()> act;
    int changes;
  };
  // The expected counts are running totals, so the cases depend on their order. A pick is counted
  // by the callback, a direct call by its return value, which is true when something was stored or
  // removed. "Ada" with a tab trims to the stored "Ada" and leaves the total at 2.
  const Case cases[] = {
      {"the default colour picked is stored", [&] { controls.pick(BrandField::primary, QColor("#111827")); }, 1},
      {"the same colour again", [&] { controls.pick(BrandField::primary, QColor("#111827")); }, 1},
      {"a name with spaces around", [&] { setBrandField(memory, BrandField::name, "  Ada  ") ? ++changes : 0; }, 2},
      {"the same name", [&] { setBrandField(memory, BrandField::name, "Ada\t") ? ++changes : 0; }, 2},
      {"only spaces remove it", [&] { setBrandField(memory, BrandField::name, "   ") ? ++changes : 0; }, 3},
      {"a colour that is no CSS colour is refused",
       [&] { setBrandField(memory, BrandField::accent, "red;}body{display:none") ? ++changes : 0; }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(changes, c.changes);
  }
  const auto& brand = *memory.memory().preferences.brand;
  EXPECT_EQ(brand.primary, std::optional<std::string>("#111827"));
  EXPECT_FALSE(brand.name);
  EXPECT_EQ(brand.font, std::optional<std::string>("Inter"));
  // Saved at once, and read back as stored.
  EXPECT_EQ(MemoryStore::load(folder.path() / "memory.json").preferences.brand, brand);
  // A change made elsewhere shows in the controls.
  setBrandField(memory, BrandField::accent, "#f5a");
  EXPECT_EQ(controls.colourButton(BrandField::accent)->text(), "#FF55AA");
}

TEST_F(GraphicVariables, TheGraphicsSectionIsPictured) {
  testing::ScratchFolder home;
  // Declared before the inspector, which keeps a pointer to it, so it is destroyed after the
  // inspector.
  MemoryStore memory(home.path() / "memory.json");
  std::vector<std::pair<std::string, Json>> calls;
  InspectorView::Graphics graphics;
  graphics.runTool = [&](const std::string& name, const Json& arguments) { calls.emplace_back(name, arguments); };
  graphics.memory = &memory;
  graphics.templates = CompositionTemplate::catalogue(BV_SOURCE_DIR "/resources/compositions");
  InspectorView inspector(f.model.get(), &f.state, &f.undo, std::move(graphics));
  inspector.resize(360, 1400);
  inspector.show();
  QApplication::processEvents();
  GraphicsSection* rows = inspector.graphics();
  ASSERT_TRUE(rows);

  // The menus: one section per category, in catalogue order; three masks.
  QStringList sections, masks;
  // Category names are the texts of the menu's separators; the other actions are the graphics
  // themselves and are skipped.
  for (QAction* a : rows->graphicMenu()->actions())
    if (a->isSeparator()) sections << a->text();
  for (QAction* a : rows->maskMenu()->actions()) masks << a->text();
  EXPECT_EQ(sections, (QStringList{"Titles", "Annotations", "Data", "Text", "Tech", "Social", "Scenes"}));
  EXPECT_EQ(masks, (QStringList{"Blur", "Pixelate", "Spotlight"}));
  f.model->seek(1234.5);
  // The last mask is labelled Spotlight but is sent as the style "dim", so the label and the
  // argument are checked apart.
  rows->maskMenu()->actions().back()->trigger();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].first, "add_mask");
  EXPECT_EQ(calls[0].second.at("style"), "dim");

  // The page is made as tall as its content so that the picture is not cut off. The same is done
  // again after the selection, which brings in more rows.
  inspector.resize(360, inspector.widget()->sizeHint().height());
  QApplication::processEvents();
  EXPECT_FALSE(testing::saveScreenshot(*rows, "inspector-graphics").empty());
  for (QMenu* menu : {rows->graphicMenu(), rows->maskMenu()}) {
    menu->popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_FALSE(
        testing::saveScreenshot(*menu, menu == rows->graphicMenu() ? "graphics-menu" : "graphics-mask-menu").empty());
    menu->hide();
  }
  f.state.setSelectedItems({"graphic"});
  QApplication::processEvents();
  inspector.resize(360, inspector.widget()->sizeHint().height());
  QApplication::processEvents();
  ASSERT_TRUE(inspector.variables()->isVisibleTo(&inspector));
  EXPECT_FALSE(testing::saveScreenshot(*inspector.section(InspectorSectionID::item), "graphic-variables").empty());
}

}  // namespace
}  // namespace brevanto
