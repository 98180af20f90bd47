// The strip's Speed, Layout, Shape and Look menus as values: their labels and
// states for the edits they show, every entry's operations, tool arguments or
// editor edit with its action name, and what the strip does when one is chosen.
#include <gtest/gtest.h>

#include <deque>

#include <QLocale>

#include "editor/toolstrip/ToolMenus.h"
#include "editor/toolstrip/ToolStripFixture.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace StripCommands;
using testing::editOf;
using testing::FakeHost;

// Titles with a multiplication sign, dot, tick or ellipsis are written as UTF-16 literals with
// escapes, so they compare the same whatever encoding the source file is read in.
QString q(const char16_t* text) { return QString::fromUtf16(text); }

// The screen track is always present and the camera track only on request, because a take without
// a camera disables the Layout and Look menus while Shape stays usable.
Manifest withCamera(bool camera = true) {
  Manifest m;
  m.tracks = {ProjectBundle::Track::screen};
  if (camera) m.tracks.push_back(ProjectBundle::Track::camera);
  m.screenSize = {1920, 1080};
  return m;
}

// The entries of a menu (and of its submenus) by title, depth first.
const MenuItem* find(const std::vector<MenuItem>& items, const QString& title, int skip = 0) {
  for (const MenuItem& item : items) {
    // The title is compared first, so skip goes down only on a match at this level. The returned
    // pointer points into the vector passed in, which must outlive its use.
    if (item.title == title && skip-- == 0) return &item;
    // Submenus are searched with a skip of 0, so a match inside one is returned even while matches
    // are still to be skipped out here. Skipping therefore only suits titles that repeat at the
    // same level, such as the two "Designs" entries. A skipped item still has its own submenu
    // searched.
    if (const MenuItem* inner = find(item.items, title)) return inner;
  }
  return nullptr;
}

std::vector<QString> titles(const std::vector<MenuItem>& items) {
  std::vector<QString> out;
  for (const MenuItem& item : items) out.push_back(item.title);
  return out;
}

// Asking for the wrong kind of command throws std::bad_variant_access, which fails the test, so
// these two helpers also check which kind an entry carries. The reference lives only as long as
// the item.
const ApplyOps& applied(const MenuItem& item) { return std::get<ApplyOps>(item.command); }
const RunTool& tool(const MenuItem& item) { return std::get<RunTool>(item.command); }

// A copy of the first built-in design with another id and name, so every other field holds a
// complete design's values and a comparison with the stored copy covers them all.
LayoutDesign designNamed(std::string id, std::string name) {
  LayoutDesign d = LayoutDesign::builtins().front();
  d.id = std::move(id);
  d.name = std::move(name);
  return d;
}

// Each test changes the fixture's edit, take or saved designs, builds a fresh menu through
// context() and inspects the value. No host or strip is involved here; the commands are only
// compared, not run.
class ToolMenusTest : public ::testing::Test {
 protected:
  // Menu titles are written in the default locale, which is global to the process. It is pinned to
  // US English before each test and put back afterwards, so that "0.25×" does not become "0,25×"
  // on another machine or after a test that changes it.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // The context holds pointers to the fixture's own members, so it sees later changes to them. A
  // menu already built from it is a value and does not follow, which is why the tests ask for a
  // new one after each change.
  MenuContext context(std::optional<std::string> target, double now = 0) {
    return {&edit, &take, std::move(target), now, &saved};
  }

  // Three segments of 1000 ms with the ids "s1", "s2" and "s3". At normal speed a playhead at 1500
  // is therefore in "s2", and segments[1] is the segment that the target "s2" names.
  EditDocument edit = editOf({1000, 1000, 1000});
  Manifest take = withCamera();
  std::vector<LayoutDesign> saved;
};

TEST_F(ToolMenusTest, SpeedLabelsRoundToHundredthsInTheLocalesWriting) {
  struct Case {
    QLocale locale;
    double speed;
    const char16_t* label;
  };
  const QLocale english(QLocale::English, QLocale::UnitedStates), german(QLocale::German, QLocale::Germany);
  // Trailing zeros are dropped after rounding: 1.999 becomes 2.00 and reads "2×", while 1.25 keeps
  // both digits. 1234 has no thousands separator, and German differs only in its decimal comma.
  const Case cases[] = {
      {english, 0.25, u"0.25\u00D7"},  {english, 0.5, u"0.5\u00D7"},   {english, 1, u"1\u00D7"},
      {english, 1.5, u"1.5\u00D7"},    {english, 2, u"2\u00D7"},       {english, 4, u"4\u00D7"},
      {english, 0.125, u"0.13\u00D7"},  // a half goes up
      {english, 1.999, u"2\u00D7"},    {english, 1.25, u"1.25\u00D7"}, {english, 1234, u"1234\u00D7"},
      {german, 0.25, u"0,25\u00D7"},   {german, 1.5, u"1,5\u00D7"},    {german, 2, u"2\u00D7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.label).toStdString());
    EXPECT_EQ(ToolMenus::speedLabel(c.speed, c.locale), QString::fromUtf16(c.label));
  }
}

TEST_F(ToolMenusTest, TheSpeedMenuReadsTheTargetSegment) {
  struct Case {
    const char* name;
    double speed;
    bool reversed, freeze;
    std::optional<std::string> target;
    const char16_t* title;
    bool on, enabled;
  };
  // The rows fix which state wins the title. A freeze comes before the speed, or 1/60 would read
  // "0.02×"; a speed other than 1 comes before the direction, so 1.5 backwards reads "1.5×";
  // "Reverse" shows only at speed 1. Being enabled depends on having a target at all, not on
  // finding it: "s9" leaves the menu enabled with its plain title, and no target disables it.
  const Case cases[] = {
      {"normal", 1, false, false, "s2", u"Speed", false, true},
      {"faster and backwards", 1.5, true, false, "s2", u"1.5\u00D7", true, true},
      {"backwards", 1, true, false, "s2", u"Reverse", true, true},
      {"frozen", 1.0 / 60, false, true, "s2", u"Freeze", true, true},
      {"a selection that is gone", 2, false, false, "s9", u"Speed", false, true},
      {"no target", 2, false, false, std::nullopt, u"Speed", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three fields are written for every row, because the same edit is reused and a value left
    // from the row before would change the title.
    edit.timeline.segments[1].speed = c.speed;
    // The flag is optional in the document, so "not reversed" is written as absent rather than as
    // false.
    edit.timeline.segments[1].reversed = c.reversed ? std::optional(true) : std::nullopt;
    edit.timeline.segments[1].freeze = c.freeze ? std::optional(true) : std::nullopt;
    const ToolMenu menu = ToolMenus::speedMenu(context(c.target));
    EXPECT_EQ(menu.title, QString::fromUtf16(c.title));
    EXPECT_EQ(menu.symbol, "gauge.with.dots.needle.67percent");
    EXPECT_EQ(menu.isOn, c.on);
    EXPECT_EQ(menu.isEnabled, c.enabled);
    EXPECT_EQ(ToolMenus::speedMenu(context(c.target), false).title, menu.title) << "the label alone agrees";
    // A frozen segment has no speed or direction to change, so those entries are disabled, while
    // the "Hold" entries are left out of the check. The entries follow the freeze alone: in the
    // row without a target they are still enabled, and only the menu as a whole is not.
    for (const MenuItem& item : menu.items)
      if (item.kind != MenuItem::Kind::section && !item.title.startsWith(QStringLiteral("Hold"))) {
        EXPECT_EQ(item.isEnabled, !c.freeze) << item.title.toStdString();
      }
  }

  // A context without saved designs is accepted too; the speed menu needs only the edit and the
  // target.
  ToolMenu empty = ToolMenus::speedMenu({&edit, &take, std::nullopt, 0, nullptr});
  EXPECT_EQ(empty.title, QStringLiteral("Speed"));
  EXPECT_FALSE(empty.isEnabled);
}

TEST_F(ToolMenusTest, SpeedEntriesApplyOneOperationUnderTheirNames) {
  edit.timeline.segments[1].speed = 1.5;
  edit.timeline.segments[1].reversed = true;
  const ToolMenu menu = ToolMenus::speedMenu(context("s2", 1234));
  // Positions matter below: 0 to 5 are the speeds, 6 is the direction, 7 is a heading and 8 to 10
  // are the hold lengths.
  EXPECT_EQ(titles(menu.items),
            (std::vector<QString>{q(u"0.25\u00D7"), q(u"0.5\u00D7"), q(u"1\u00D7"), q(u"1.5\u00D7"), q(u"2\u00D7"),
                                  q(u"4\u00D7"), "Play Backwards", "Freeze frame at the playhead", "Hold for 1 s",
                                  "Hold for 2 s", "Hold for 3 s"}));
  // The comparison covers the operations and the action name together, so a renamed step fails
  // just as a changed operation does.
  EXPECT_EQ(applied(menu.items[2]), (ApplyOps{{EditOp::SetSpeed{"s2", 1}}, "Change Speed"}));
  EXPECT_EQ(applied(menu.items[5]), (ApplyOps{{EditOp::SetSpeed{"s2", 4}}, "Change Speed"}));
  const MenuItem& backwards = menu.items[6];
  EXPECT_EQ(backwards.kind, MenuItem::Kind::toggle);
  EXPECT_TRUE(backwards.isOn);
  // The toggle sends the opposite of the current state and is named after the result. The segment
  // is reversed now, so choosing it sends false under "Play Forwards".
  EXPECT_EQ(applied(backwards), (ApplyOps{{EditOp::Reverse{"s2", false}}, "Play Forwards"}));
  EXPECT_EQ(menu.items[7].kind, MenuItem::Kind::section);
  // The freeze is placed by the playhead, 1234, and not by the segment's id. The hold length goes
  // out in milliseconds, so 2 s is 2000.
  EXPECT_EQ(applied(menu.items[9]), (ApplyOps{{EditOp::FreezeFrame{1234, 2000}}, "Freeze Frame"}));

  // With the flag absent the same entry sends true, and its action name changes to "Reverse".
  edit.timeline.segments[1].reversed.reset();
  EXPECT_EQ(applied(ToolMenus::speedMenu(context("s2")).items[6]),
            (ApplyOps{{EditOp::Reverse{"s2", true}}, "Reverse"}));
}

TEST_F(ToolMenusTest, TheLayoutMenuShowsWhatTheTargetShows) {
  const LayoutDesign card = *LayoutDesign::builtin("card");
  struct Case {
    const char* name;
    std::function<void(EditDocument&)> change;
    std::optional<std::string> target;
    QString title;
    std::string symbol;
    bool on;
  };
  // The label comes from the segment's own layout or design, or from the canvas default when the
  // segment has none. With nothing set it reads "Bubble" and stays off; a value that is set turns
  // the menu on. Designs share one symbol and show their own name, while each classic layout has
  // its own symbol.
  const Case cases[] = {
      {"nothing set", [](EditDocument&) {}, "s1", "Bubble", "pip", false},
      {"own classic", [](EditDocument& d) { d.timeline.segments[0].layout = SegmentLayout::split; }, "s1", "Side",
       "rectangle.split.2x1", true},
      {"canvas classic", [](EditDocument& d) { d.canvas.defaultLayout = SegmentLayout::camera; }, "s1", "Camera",
       "person.crop.rectangle", true},
      {"own design", [&](EditDocument& d) { d.timeline.segments[0].design = card; }, "s1",
       QString::fromStdString(card.name), "rectangle.3.group", true},
      {"canvas design", [&](EditDocument& d) { d.canvas.defaultDesign = card; }, "s1",
       QString::fromStdString(card.name), "rectangle.3.group", true},
      {"empty timeline, canvas design",
       [&](EditDocument& d) {
         // Without segments the canvas design is not shown: the label falls back to "Bubble" and
         // the menu stays off.
         d.timeline.segments.clear();
         d.canvas.defaultDesign = card;
       },
       std::nullopt, "Bubble", "pip", false},
      {"empty timeline, canvas layout",
       [&](EditDocument& d) {
         // Both canvas defaults are set here, and for an empty timeline the classic layout decides
         // the label, so it reads "Stacked" and not the design's name.
         d.timeline.segments.clear();
         d.canvas.defaultLayout = SegmentLayout::stack;
         d.canvas.defaultDesign = card;
       },
       std::nullopt, "Stacked", "rectangle.split.1x2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a fresh edit, since the changes only add settings and would otherwise
    // pile up from row to row.
    edit = editOf({1000, 1000, 1000});
    c.change(edit);
    const ToolMenu menu = ToolMenus::layoutMenu(context(c.target));
    EXPECT_EQ(menu.title, c.title);
    EXPECT_EQ(menu.symbol, c.symbol);
    EXPECT_EQ(menu.isOn, c.on);
    // Unlike the speed menu, this one stays enabled without a target, because its whole-video
    // entries still have something to act on.
    EXPECT_TRUE(menu.isEnabled);
    EXPECT_EQ(find(menu.items, "Stage") != nullptr, c.symbol == "rectangle.3.group") << "stages only for a design";
  }
  // The layout and look menus depend on the camera track and are disabled without it. The canvas
  // shape has nothing to do with the camera and stays available.
  take = withCamera(false);
  EXPECT_FALSE(ToolMenus::layoutMenu(context("s1")).isEnabled) << "no camera";
  EXPECT_TRUE(ToolMenus::shapeMenu(context("s1")).isEnabled);
  EXPECT_FALSE(ToolMenus::lookMenu(context("s1")).isEnabled);
}

TEST_F(ToolMenusTest, LayoutEntriesActOnTheSegmentOrTheWholeVideo) {
  const LayoutDesign card = *LayoutDesign::builtin("card");
  saved = {designNamed("mine", "My Corner")};
  edit.canvas.defaultDesign = card;  // every segment follows it: the stages offer it
  // The target and the playhead agree here, as 1500 lies in "s2". Layout and design entries carry
  // the segment's id, while the swap carries the playhead time.
  const ToolMenu menu = ToolMenus::layoutMenu(context("s2", 1500));

  EXPECT_EQ(menu.items.front().kind, MenuItem::Kind::section);
  EXPECT_EQ(menu.items.front().title, QStringLiteral("This segment"));
  // The classic titles occur twice, once for the segment and once for the whole video. The
  // segment's group comes first, so a find without skip returns its entry.
  EXPECT_EQ(applied(*find(menu.items, "Side by side")),
            (ApplyOps{{EditOp::Layout{"s2", SegmentLayout::split}}, "Layout"}));
  EXPECT_EQ(applied(*find(menu.items, "Bubble")), (ApplyOps{{EditOp::Layout{"s2", SegmentLayout::pip}}, "Layout"}));

  // Both design lists: the built-in designs in order, then the saved ones.
  const MenuItem* own = find(menu.items, "Designs");
  // A skip of 1 passes over the segment's "Designs" and reaches the whole video's.
  const MenuItem* whole = find(menu.items, "Designs", 1);
  ASSERT_TRUE(own && whole && own != whole);
  std::vector<QString> expected;
  for (const auto& d : LayoutDesign::builtins()) expected.push_back(QString::fromStdString(d.name));
  expected.push_back("My Corner");
  EXPECT_EQ(titles(own->items), expected);
  EXPECT_EQ(titles(whole->items), expected);
  // The operation carries the complete saved design and not just its id, so the comparison covers
  // every field of it.
  EXPECT_EQ(applied(own->items.back()), (ApplyOps{{EditOp::Design{"s2", saved[0]}}, "Layout"}));
  // For the whole video the choice is an edit of the editor's own, WholeVideoDesign, and not an
  // operation on one segment.
  EXPECT_EQ(std::get<WholeVideoDesign>(whole->items.front().command).design, LayoutDesign::builtins().front());

  EXPECT_EQ(tool(*find(menu.items, "Swap Screen and Camera")), (RunTool{"swap_layout", Json{{"output_ms", 1500.0}}}));

  const MenuItem* stage = find(menu.items, "Stage");
  ASSERT_TRUE(stage);
  EXPECT_EQ(titles(stage->items), (std::vector<QString>{"Dark", "Light", "Backdrop", "Blurred screen"}));
  // A stage entry takes the design the segment currently shows, changes only its stage and sets
  // the result on the segment. The card comes from the canvas default here, yet the operation
  // gives "s2" its own light copy and leaves the default alone.
  LayoutDesign light = card;
  light.stage = LayoutDesign::Stage::light;
  EXPECT_EQ(applied(stage->items[1]), (ApplyOps{{EditOp::Design{"s2", light}}, "Stage"}));

  // The whole video's classic layouts come after its header, in the same order.
  const MenuItem* header = find(menu.items, "Whole video");
  ASSERT_TRUE(header);
  // The subtraction gives the header's index only because the header is an element of menu.items
  // itself; a pointer into a submenu would make it undefined.
  const auto at = std::size_t(header - menu.items.data());
  // The layouts must follow the header directly and in the order of the enum table, so the entry
  // for table position i sits at index at + 1 + i.
  for (std::size_t i = 0; i < EnumTable<SegmentLayout>::entries.size(); ++i) {
    const SegmentLayout layout = EnumTable<SegmentLayout>::entries[i].first;
    EXPECT_EQ(menu.items[at + 1 + i].title, QString::fromUtf8(title(layout).data()));
    EXPECT_EQ(std::get<WholeVideoLayout>(menu.items[at + 1 + i].command).layout, layout);
  }

  // Without a target the segment's entries do nothing.
  edit.timeline.segments.clear();
  const ToolMenu none = ToolMenus::layoutMenu(context(std::nullopt));
  // An entry for the segment stays in the menu when there is no segment, but it is disabled and
  // carries the empty command, so running it could not touch anything.
  for (const char* name : {"Side by side", "Designs", "Swap Screen and Camera"}) {
    const MenuItem* item = find(none.items, name);
    ASSERT_TRUE(item) << name;
    EXPECT_FALSE(item->isEnabled) << name;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(item->command)) << name;
  }
}

TEST_F(ToolMenusTest, TheShapeMenuPicksAnAspectAndThenAScreenFit) {
  struct Case {
    CanvasStyle::Aspect aspect;
    const char* title;
    const char* symbol;
  };
  const Case cases[] = {
      {CanvasStyle::Aspect::source, "Shape", "display"},
      {CanvasStyle::Aspect::wide, "16:9", "rectangle.ratio.16.to.9"},
      {CanvasStyle::Aspect::vertical, "9:16", "rectangle.ratio.9.to.16"},
      {CanvasStyle::Aspect::square, "1:1", "square"},
      {CanvasStyle::Aspect::portrait, "4:5", "rectangle.portrait"},
  };
  const std::vector<QString> aspects{"Shape",
                                     "Same as screen",
                                     q(u"16:9 \u00B7 YouTube"),
                                     q(u"9:16 \u00B7 TikTok, Reels, Shorts"),
                                     q(u"1:1 \u00B7 Feed"),
                                     q(u"4:5 \u00B7 Instagram feed")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    edit.canvas.aspect = c.aspect;
    const ToolMenu menu = ToolMenus::shapeMenu(context("s1"));
    EXPECT_EQ(menu.title, QString::fromLatin1(c.title));
    EXPECT_EQ(menu.symbol, c.symbol);
    EXPECT_EQ(menu.isOn, c.aspect != CanvasStyle::Aspect::source);
    // The screen fit is offered only when the canvas has a shape of its own. The "source" aspect
    // gives 6 entries; every other aspect adds a heading at 6, fill at 7 and fit at 8, which makes
    // 9.
    const bool screen = c.aspect != CanvasStyle::Aspect::source;
    std::vector<QString> expected = aspects;
    if (screen) expected.insert(expected.end(), {"Screen", "Fill, follow the cursor", "Fit the whole screen"});
    EXPECT_EQ(titles(menu.items), expected);
    // Index 0 is the heading, and 1 to 5 are the aspects, of which only the one matching the
    // canvas is marked.
    for (std::size_t i = 1; i <= 5; ++i) {
      EXPECT_EQ(menu.items[i].kind, MenuItem::Kind::choice);
      EXPECT_EQ(menu.items[i].isOn, std::get<ChangeAspect>(menu.items[i].command).aspect == c.aspect);
    }
    if (screen) {
      EXPECT_FALSE(menu.items[7].isOn);
      EXPECT_TRUE(menu.items[8].isOn) << "fit until a fit is chosen";
      // The group keeps the two sets of choices apart, so that marking a fit does not belong to
      // the same picker as marking an aspect.
      EXPECT_NE(menu.items[7].group, menu.items[1].group) << "two pickers";
      EXPECT_EQ(std::get<SetScreenFit>(menu.items[7].command).fit, CanvasStyle::ScreenFit::fill);
    }
  }
  // The aspect is still portrait from the last row of the loop; with "source" there would be no
  // entry at index 7.
  edit.canvas.screenFit = CanvasStyle::ScreenFit::fill;
  EXPECT_TRUE(ToolMenus::shapeMenu(context("s1")).items[7].isOn);

  // An empty context has neither edit nor take. The symbol is then "rectangle" instead of
  // "display", the menu stays enabled and the screen fit is left out.
  const ToolMenu none = ToolMenus::shapeMenu({});
  EXPECT_EQ(none.title, QStringLiteral("Shape"));
  EXPECT_EQ(none.symbol, "rectangle");
  EXPECT_FALSE(none.isOn);
  EXPECT_TRUE(none.isEnabled);
  EXPECT_TRUE(none.items[1].isOn) << "same as screen without an edit";
  EXPECT_EQ(none.items.size(), 6u);
}

TEST_F(ToolMenusTest, LookEntriesSendOneGradeKeyEach) {
  struct Case {
    const char* name;
    std::optional<Grade> grade;
    const char* title;
    bool on;
    // The flags are in the order grain, bloom, aberration, the same as the toggles and keys in the
    // loop below; all three lists must change together.
    std::array<bool, 3> effects;
  };
  Grade effects;
  effects.grain = 0.4;
  // A strength of 0 is present in the grade but counts as off, so the "Colour fringes" toggle must
  // not be marked.
  effects.aberration = 0;
  Grade looked;
  looked.look = Grade::Look::tealOrange;
  looked.bloom = 0.5;
  // Only a look changes the title and turns the menu on. Grain alone marks its own toggle and
  // leaves the menu reading "Look".
  const Case cases[] = {
      {"no grade", std::nullopt, "Look", false, {false, false, false}},
      {"effects without a look", effects, "Look", false, {true, false, false}},
      {"a look", looked, "Teal & orange", true, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit.grade = c.grade;
    const ToolMenu menu = ToolMenus::lookMenu(context("s1"));
    EXPECT_EQ(menu.title, QString::fromUtf8(c.title));
    EXPECT_EQ(menu.isOn, c.on);
    EXPECT_EQ(menu.symbol, "camera.filters");
    EXPECT_EQ(menu.help, QStringLiteral("A colour look for your camera"));
    const MenuItem* toggles[] = {find(menu.items, "Grain"), find(menu.items, "Glow"),
                                 find(menu.items, "Colour fringes")};
    // The strength each effect gets when it is switched on; an effect that is already on sends 0
    // instead. With grain at 0.4, "Grain" sends 0, and without it 0.4.
    const std::pair<const char*, double> keys[] = {{"grain", 0.4}, {"bloom", 0.5}, {"aberration", 0.6}};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(toggles[i]);
      EXPECT_EQ(toggles[i]->isOn, c.effects[i]);
      const Json expected = c.effects[i] ? Json{{keys[i].first, 0}} : Json{{keys[i].first, keys[i].second}};
      EXPECT_EQ(tool(*toggles[i]), (RunTool{"set_grade", expected}));
      if (c.effects[i]) {
        // JSON numbers compare by value, so 0 equals 0.0 and the comparison above would accept
        // either. The type is checked separately to keep the 0 an integer.
        EXPECT_TRUE(tool(*toggles[i]).arguments.at(keys[i].first).is_number_integer());
      }
    }
  }
  const ToolMenu menu = ToolMenus::lookMenu(context("s1"));
  EXPECT_EQ(tool(menu.items[0]), (RunTool{"set_grade", Json{{"clear", true}}}));
  EXPECT_EQ(menu.items[1].kind, MenuItem::Kind::divider);
  // One entry that clears the grade, a divider, 18 looks, a heading and three effects. The looks
  // therefore fill 2 to 19 and the heading is at 20.
  ASSERT_EQ(menu.items.size(), 2u + 18u + 1u + 3u);
  for (std::size_t i = 0; i < 18; ++i) {
    const Grade::Look look = Grade::allLooks()[i];
    EXPECT_EQ(menu.items[2 + i].title, QString::fromUtf8(Grade::label(look).data()));
    EXPECT_EQ(tool(menu.items[2 + i]), (RunTool{"set_grade", Json{{"look", std::string(toText(look))}}}));
  }
  EXPECT_EQ(menu.items[20].title, QStringLiteral("Film effects"));
  // No entry may send more than the key it stands for, so choosing a look does not also send
  // effect strengths, and an effect does not send a look.
  for (const MenuItem& item : menu.items)
    if (const auto* call = std::get_if<RunTool>(&item.command)) {
      EXPECT_EQ(call->arguments.size(), 1u);
    }
}

// ---- angles, zooms, hiding and text --------------------------------------------

class AngleMenuTest : public ToolMenusTest {
 protected:
  void SetUp() override {
    // The base class sets up the application and the locale, so it has to run before the cameras
    // are added.
    ToolMenusTest::SetUp();
    // Manifest order puts a side camera first; the main camera still leads.
    take.cameras = std::vector<Manifest::CameraInfo>{testing::cameraInfo("camera-2.mov", "Side", false),
                                                     testing::cameraInfo("camera.mov", "Face", true),
                                                     testing::cameraInfo("camera-3.mov", "Desk", false)};
    // An empty multicam is put in place so that the tests can write switches, offsets and colours
    // through it; it has no cuts, and the main camera is shown throughout.
    edit.multicam = Multicam{};
  }
  // The context has no target, since the angle entries work from the playhead and not from a
  // selected segment.
  ToolMenu menu(double now = 0) { return ToolMenus::angleMenu(context(std::nullopt, now)); }
};

TEST_F(AngleMenuTest, RowsNumberFromTheMainCameraAndMarkOnlyTheOneShown) {
  // The side camera is cut in from 1.5 s of the take.
  edit.multicam->switches = {Multicam::Switch{1500, "camera-2.mov", std::nullopt, std::nullopt}};
  struct Case {
    double now;
    std::vector<QString> rows;
  };
  // "Face" is number 1 although it is second in the manifest; the others follow in manifest order.
  // At 500 the cut at 1500 is still ahead, so the main camera has the tick, and at 2000 the side
  // camera has it.
  const Case cases[] = {
      {500, {q(u"1  Face  \u2713"), q(u"2  Side"), q(u"3  Desk")}},
      {2000, {q(u"1  Face"), q(u"2  Side  \u2713"), q(u"3  Desk")}},
  };
  for (const Case& c : cases) {
    const ToolMenu m = menu(c.now);
    ASSERT_EQ(m.items[0].title, QStringLiteral("From the playhead"));
    const std::vector<QString> all = titles(m.items);
    EXPECT_EQ(std::vector<QString>(all.begin() + 1, all.begin() + 4), c.rows) << c.now;
    // Index 2 is the side camera in both rows. Its entry sends the camera's file and the playhead
    // even at 2000, where that camera is already the one shown.
    EXPECT_EQ(tool(m.items[2]), (RunTool{"set_angle", Json{{"camera", "camera-2.mov"}, {"output_ms", c.now}}}));
  }
  // Cameras under other names than the default: nothing is marked.
  take.cameras = std::vector<Manifest::CameraInfo>{testing::cameraInfo("front.mov", "Front", true),
                                                   testing::cameraInfo("top.mov", "Top", false)};
  edit.multicam.reset();
  const auto rows = titles(menu().items);
  EXPECT_EQ(rows[1], QStringLiteral("1  Front"));
  EXPECT_EQ(rows[2], QStringLiteral("2  Top"));
}

TEST_F(AngleMenuTest, TwoAnglesLeaveOutTheCurrentCameraAndPairWithIt) {
  // No cut is set, so "Face" is the current camera at 700. It is left out of the list, and each
  // other camera gives two entries, side by side and inset.
  const ToolMenu m = menu(700);
  const MenuItem* pairs = find(m.items, "Two Angles");
  ASSERT_TRUE(pairs);
  EXPECT_EQ(titles(pairs->items),
            (std::vector<QString>{"Side by Side with Side", "Side Inset", "Side by Side with Desk", "Desk Inset"}));
  // "camera" is the one being shown and "with" is the one it is paired with; index 3 is the second
  // camera's inset.
  EXPECT_EQ(
      tool(pairs->items[3]),
      (RunTool{"set_angle",
               Json{{"camera", "camera.mov"}, {"with", "camera-3.mov"}, {"pair", "inset"}, {"output_ms", 700.0}}}));
  EXPECT_EQ(tool(pairs->items[0]).arguments["pair"], "sideBySide");
}

TEST_F(AngleMenuTest, SyncListsOtherCamerasWithSignedOffsetsAndNudgesByAFrame) {
  // What "camera.mov" holds never counts: the main camera is the reference.
  edit.multicam->offsets = std::map<std::string, double>{{"camera-2.mov", -66}, {"camera.mov", 500}};
  const ToolMenu m = menu();
  const MenuItem* sync = find(m.items, "Sync");
  ASSERT_TRUE(sync);
  // Each camera takes four places: a heading with its offset, earlier, later and reset. "Side" has
  // 0 to 3 and "Desk" 4 to 7, and an offset of 0 is left out of the heading.
  EXPECT_EQ(titles(sync->items),
            (std::vector<QString>{"Side (-66 ms)", "Picture Earlier by a Frame", "Picture Later by a Frame", "Reset",
                                  "Desk", "Picture Earlier by a Frame", "Picture Later by a Frame", "Reset"}));
  EXPECT_EQ(sync->items[0].kind, MenuItem::Kind::section);
  // A nudge sends the new offset in full, not the difference. A frame counts as 33 ms here, so
  // from -66 earlier gives -99 and later gives -33.
  EXPECT_EQ(tool(sync->items[1]),
            (RunTool{"set_angle_offset", Json{{"camera", "camera-2.mov"}, {"offset_ms", -99.0}}}));
  EXPECT_EQ(tool(sync->items[2]).arguments["offset_ms"], -33.0);
  EXPECT_TRUE(sync->items[3].isEnabled);
  // Reset sends an integer 0 while the nudges send floating-point values; the types are checked
  // because equal numbers would compare equal in either form.
  EXPECT_TRUE(tool(sync->items[3]).arguments["offset_ms"].is_number_integer());
  EXPECT_FALSE(sync->items[7].isEnabled);  // Desk sits at 0
  EXPECT_TRUE(tool(sync->items[5]).arguments["offset_ms"].is_number_float());
  // The map holds 500 for the main camera, but it is the reference the others are measured
  // against, so its offset is still 0. Without a document every offset is 0 as well.
  EXPECT_EQ(ToolMenus::syncOffset(&edit, "camera.mov"), 0);
  EXPECT_EQ(ToolMenus::syncOffset(nullptr, "camera-2.mov"), 0);

  edit.multicam->offsets = std::map<std::string, double>{{"camera-3.mov", 33}};
  // A positive offset is written with its plus sign, so that its direction can be read from the
  // heading.
  EXPECT_EQ(find(menu().items, "Sync")->items[4].title, QStringLiteral("Desk (+33 ms)"));
}

TEST_F(AngleMenuTest, AutoCutMatchAndMainCameraFollowTheDocument) {
  ToolMenu m = menu();
  EXPECT_EQ(tool(*find(m.items, "Lively (more cuts)")), (RunTool{"multicam_autocut", Json{{"preset", "lively"}}}));
  EXPECT_EQ(tool(*find(m.items, "Tutorial (more Desk View)")).arguments["preset"], "tutorial");
  EXPECT_EQ(tool(*find(m.items, "Match Colours")), (RunTool{"match_colors", Json::object()}));
  EXPECT_FALSE(find(m.items, "Main Camera Throughout")->isEnabled);  // a multicam without cuts
  EXPECT_FALSE(m.isOn);

  // Even a default colour fix counts as a match: having an entry for a camera is what replaces
  // "Match Colours" by "Undo Colour Match".
  edit.multicam->color["camera-2.mov"] = Multicam::ColorFix{};
  edit.multicam->switches = {Multicam::Switch{1500, "camera-2.mov", std::nullopt, std::nullopt}};
  m = menu();
  EXPECT_FALSE(find(m.items, "Match Colours"));
  EXPECT_EQ(tool(*find(m.items, "Undo Colour Match")), (RunTool{"match_colors", Json{{"off", true}}}));
  EXPECT_EQ(tool(*find(m.items, "Main Camera Throughout")), (RunTool{"clear_angles", Json::object()}));
  EXPECT_TRUE(find(m.items, "Main Camera Throughout")->isEnabled);
  EXPECT_TRUE(m.isOn);

  // Without a document every derived value is false or 0.
  const ToolMenu none = ToolMenus::angleMenu({nullptr, &take, std::nullopt, 0, nullptr});
  EXPECT_TRUE(find(none.items, "Match Colours"));
  EXPECT_FALSE(find(none.items, "Main Camera Throughout")->isEnabled);
  EXPECT_EQ(find(none.items, "1  Face  \u2713")->kind, MenuItem::Kind::button);
}

TEST_F(ToolMenusTest, ZoomEntriesAndTheirSteps) {
  ToolMenu m = ToolMenus::zoomMenu(context(std::nullopt));
  EXPECT_EQ(titles(m.items),
            (std::vector<QString>{"Add Zoom at Playhead", "Auto Zoom from Clicks", "Remove All Zooms"}));
  // Both entries use the same command type, and the flag alone tells a zoom at the playhead from
  // zooms made out of clicks.
  EXPECT_EQ(std::get<AddZooms>(m.items[0].command).fromClicks, false);
  EXPECT_EQ(std::get<AddZooms>(m.items[1].command).fromClicks, true);
  EXPECT_FALSE(m.items[2].isEnabled);

  edit.timeline.zooms = {Timeline::Zoom{}, Timeline::Zoom{}};
  edit.timeline.zooms[0].id = "z1";
  edit.timeline.zooms[1].id = "z2";
  m = ToolMenus::zoomMenu(context(std::nullopt));
  ASSERT_TRUE(m.items[2].isEnabled);
  // All removals travel in one command, one operation for each zoom in timeline order, so they
  // form a single named step.
  EXPECT_EQ(applied(m.items[2]), (ApplyOps{{EditOp::RemoveZoom{"z1"}, EditOp::RemoveZoom{"z2"}}, "Remove Zooms"}));
  EXPECT_FALSE(ToolMenus::zoomMenu({nullptr, &take, std::nullopt, 0, nullptr}).items[2].isEnabled);
}

TEST_F(ToolMenusTest, HideSendsTheStyleAndThePlayhead) {
  const ToolMenu m = ToolMenus::hideMenu(context(std::nullopt, 2500.5));
  EXPECT_EQ(titles(m.items), (std::vector<QString>{"Blur", "Pixelate", "Spotlight"}));
  // The entry's title and the style it sends differ: "Spotlight" sends "dim". The playhead keeps
  // its fraction, 2500.5.
  EXPECT_EQ(tool(m.items[2]), (RunTool{"add_mask", Json{{"style", "dim"}, {"output_ms", 2500.5}}}));
  EXPECT_EQ(tool(m.items[1]).arguments["style"], "pixelate");
}

TEST_F(ToolMenusTest, TemplatesGoUnderTheirCategoryInOrderOfFirstAppearance) {
  const auto made = [](std::string id, std::string category) {
    CompositionTemplate t;
    t.id = id;
    t.name = "Name " + id;
    t.category = std::move(category);
    return t;
  };
  // Categories are compared exactly, so "titles" gets a heading apart from "Titles". "c" comes
  // after "b" in the list but joins "a", since its category has already appeared.
  const std::vector<CompositionTemplate> list{made("a", "Titles"), made("b", "Callouts"), made("c", "Titles"),
                                              made("d", "titles")};
  const auto items = ToolMenus::templateItems(list, 900);
  EXPECT_EQ(titles(items),
            (std::vector<QString>{"Titles", "Name a", "Name c", "Callouts", "Name b", "titles", "Name d"}));
  EXPECT_EQ(items[0].kind, MenuItem::Kind::section);
  // The entry is found by position, 2, which is "Name c"; the tool receives the template's id and
  // not its name.
  EXPECT_EQ(tool(items[2]), (RunTool{"add_composition", Json{{"template", "c"}, {"output_ms", 900.0}}}));

  MenuContext c = context(std::nullopt);
  const std::vector<CompositionTemplate> none;
  // The context keeps a pointer to the list, so the list must live as long as the context is used.
  // An empty list still gives one entry, disabled, instead of an empty menu.
  c.templates = &none;
  const ToolMenu empty = ToolMenus::textMenu(c);
  ASSERT_EQ(empty.items.size(), 1u);
  EXPECT_FALSE(empty.items[0].isEnabled);
}

TEST_F(ToolMenusTest, TheAddMenuOffersWhatGoesAtThePlayheadAndTheSegmentUnderIt) {
  CompositionTemplate lower;
  lower.id = "lower-third";
  lower.name = "Lower third";
  lower.category = "Titles";
  const std::vector<CompositionTemplate> templates{lower};
  saved = {designNamed("mine", "My Corner")};
  // The target is "s1" on purpose while the playhead at 1500 lies in "s2", so the layout entries
  // below show which of the two they use.
  MenuContext c = context(std::string("s1"), 1500);
  c.templates = &templates;
  std::vector<MenuItem> items = ToolMenus::playheadAddItems(c);
  EXPECT_EQ(titles(items),
            (std::vector<QString>{"At 0:01.5", "Title or Graphic", q(u"Picture, Video or Sound\u2026"), "Zoom",
                                  "Hide Part of the Screen", "Marker", "This segment", "Layout", "Split Here"}));
  EXPECT_EQ(items[0].kind, MenuItem::Kind::section);
  EXPECT_EQ(tool(*find(items, "Lower third")),
            (RunTool{"add_composition", Json{{"template", "lower-third"}, {"output_ms", 1500.0}}}));
  EXPECT_EQ(std::get<OpenMediaGallery>(find(items, q(u"Picture, Video or Sound\u2026"))->command), OpenMediaGallery{});
  EXPECT_EQ(std::get<AddZooms>(find(items, "Zoom")->command), AddZooms{false});
  EXPECT_EQ(tool(*find(items, "Spotlight")), (RunTool{"add_mask", Json{{"style", "dim"}, {"output_ms", 1500.0}}}));
  EXPECT_EQ(applied(*find(items, "Marker")), (ApplyOps{{EditOp::AddMarker{1500, ""}}, "Add Marker"}));
  EXPECT_EQ(std::get<SplitHere>(find(items, "Split Here")->command), SplitHere{});
  for (const MenuItem& item : items) EXPECT_TRUE(item.isEnabled || item.kind == MenuItem::Kind::section);

  // The segment's layouts: the six classic ones, a divider, the built-in designs, then
  // the saved ones, every one a "Layout" step of the segment under the playhead (the
  // strip's target is not read).
  const MenuItem& layouts = *find(items, "Layout");
  ASSERT_EQ(layouts.items.size(), 6 + 1 + LayoutDesign::builtins().size() + 1);
  EXPECT_EQ(titles(layouts.items).front(), "Bubble");
  EXPECT_EQ(layouts.items[5].title, "Facecam");
  EXPECT_EQ(layouts.items[6].kind, MenuItem::Kind::divider);
  EXPECT_EQ(layouts.items[7].title, QString::fromStdString(LayoutDesign::builtins().front().name));
  EXPECT_EQ(applied(layouts.items[1]), (ApplyOps{{EditOp::Layout{"s2", SegmentLayout::split}}, "Layout"}));
  EXPECT_EQ(applied(layouts.items.back()), (ApplyOps{{EditOp::Design{"s2", saved[0]}}, "Layout"}));

  // 83.4 s reads 1:23.4; on a boundary the later segment, at (and past) the end the last.
  struct Case {
    double at;
    const char* header;
    const char* segment;
  };
  // The last segment runs from 2000 to 102000, so 83400 is inside it, 102000 is its very end and
  // 150000 is past it. The heading shows the playhead as given, 2:30.0, even where the segment is
  // held to the last one.
  edit = editOf({1000, 1000, 100000});
  for (const Case& k : {Case{83400, "At 1:23.4", "s3"}, Case{1000, "At 0:01.0", "s2"}, Case{0, "At 0:00.0", "s1"},
                        Case{102000, "At 1:42.0", "s3"}, Case{150000, "At 2:30.0", "s3"}}) {
    SCOPED_TRACE(k.at);
    items = ToolMenus::playheadAddItems(context(std::nullopt, k.at));
    EXPECT_EQ(items[0].title, k.header);
    EXPECT_EQ(applied(find(items, "Layout")->items[0]).ops,
              (std::vector<EditOp>{EditOp::Layout{k.segment, SegmentLayout::pip}}));
  }

  // Without segments or a document the segment's section is left out.
  edit.timeline.segments.clear();
  // The full menu has 9 entries; the heading, "Layout" and "Split Here" go with the segment, which
  // leaves 6. The entries for the playhead stay even without a document.
  EXPECT_EQ(ToolMenus::playheadAddItems(context(std::nullopt, 500)).size(), 6u);
  EXPECT_EQ(ToolMenus::playheadAddItems({nullptr, &take, std::nullopt, 500, nullptr}).size(), 6u);
  EXPECT_TRUE(find(ToolMenus::playheadAddItems({nullptr, &take, std::nullopt, 500, nullptr}), "Title or Graphic")
                  ->items.empty());
}

// ---- the strip model running the entries ---------------------------------------

class ToolMenuCommandsTest : public ::testing::Test {
 protected:
  // The menus come from the strip here and not straight from ToolMenus, so the edit and take
  // belong to the host and the strip reads them there.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    host.edit = editOf({1000, 1000, 1000});
    host.take = withCamera();
  }
  // Builds the strip's menu as it is now and returns the named entry from it. Anything the menu
  // depends on, such as the selection, playhead or templates, has to be set before the call.
  const MenuItem& entry(ToolEntryID id, const QString& title, int skip = 0) {
    menus.push_back(*strip.menu(id));
    const MenuItem* item = find(menus.back().items, title, skip);
    EXPECT_TRUE(item) << title.toStdString();
    return *item;
  }

  FakeHost host;
  // The strip is built on the host, so the host must be declared first: members are constructed in
  // this order and destroyed in reverse.
  EditToolStripModel strip{host};
  // Keeps every menu alive for as long as the test, because entry() returns references into them.
  // A deque does not move its elements when it grows at the end, so earlier references stay valid
  // where a vector could break them.
  std::deque<ToolMenu> menus;
};

TEST_F(ToolMenuCommandsTest, EntriesReachTheHostAndRefusalsShowTheirReason) {
  host.selection = "s2";
  strip.run(entry(ToolEntryID::speed, q(u"2\u00D7")).command);
  ASSERT_EQ(host.steps.size(), 1u);
  EXPECT_EQ(host.steps[0].name, QStringLiteral("Change Speed"));
  // The title and the on state come from the changed edit, which shows that the operation was
  // applied and not merely recorded.
  EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, q(u"2\u00D7"));
  EXPECT_TRUE(strip.entry(ToolEntryID::speed)->isOn);

  // A freeze frame on a freeze frame is refused: the reason shows, the title stays.
  host.selection.reset();
  // Without a selection the strip works on the segment under the playhead. At 500 that is the
  // start of the timeline, where the hold then puts its freeze frame, so the title turns to
  // "Freeze".
  host.now = 500;
  strip.run(entry(ToolEntryID::speed, "Hold for 2 s").command);
  ASSERT_EQ(host.steps.size(), 2u);
  EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, QStringLiteral("Freeze"));
  strip.run(entry(ToolEntryID::speed, "Hold for 2 s").command);
  // The refused step is not recorded, so the count stays at 2 and the edit is as it was.
  EXPECT_EQ(host.steps.size(), 2u);
  EXPECT_EQ(strip.status(),
            (EditToolStripModel::Status{"Already a freeze frame", EditToolStripModel::Status::Tone::warning}));
  EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, QStringLiteral("Freeze"));

  // A selection no segment carries: the speed is refused with the applier's reason.
  host.selection = "s9";
  EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, QStringLiteral("Speed"));
  // The menu cannot tell beforehand that "s9" is gone and still offers its speeds, so the refusal
  // comes only when the operation is applied.
  strip.run(entry(ToolEntryID::speed, q(u"4\u00D7")).command);
  EXPECT_EQ(strip.status().text, QStringLiteral("No such segment"));

  // Tools get the project; the editor's own edits go to it.
  host.selection = "s1";
  strip.run(entry(ToolEntryID::layout, "Swap Screen and Camera").command);
  strip.run(entry(ToolEntryID::look, "Grain").command);
  ASSERT_EQ(host.tools.size(), 2u);
  EXPECT_EQ(host.tools[0].first, "swap_layout");
  // The entry itself carries only the grain; the project is added when the command is run, which
  // is why it appears here and not in the menu tests.
  EXPECT_EQ(host.tools[1].second, (Json{{"grain", 0.4}, {"project", "/projects/My Take.brevn"}}));
  // A skip of 1 selects the whole video's "Stacked"; the first one would change only the selected
  // segment and record a step instead.
  strip.run(entry(ToolEntryID::layout, "Stacked", 1).command);
  strip.run(entry(ToolEntryID::shape, q(u"9:16 \u00B7 TikTok, Reels, Shorts")).command);
  EXPECT_EQ(host.editorEdits, (std::vector<StripCommand>{WholeVideoLayout{SegmentLayout::stack},
                                                         ChangeAspect{CanvasStyle::Aspect::vertical}}));
}

TEST_F(ToolMenuCommandsTest, ZoomHideAndTextEntriesReachTheHostWithTheProject) {
  host.now = 1200;
  strip.run(entry(ToolEntryID::zoom, "Add Zoom at Playhead").command);
  strip.run(entry(ToolEntryID::zoom, "Auto Zoom from Clicks").command);
  EXPECT_EQ(host.zoomsAdded, 1);
  EXPECT_EQ(host.autoZooms, 1);
  strip.run(entry(ToolEntryID::hide, "Spotlight").command);
  CompositionTemplate lower;
  lower.id = "lower-third";
  lower.name = "Lower third";
  lower.category = "Titles";
  // The text menu is built from the host's templates, so they must be in place before entry() asks
  // for the menu.
  host.builtIn = {lower};
  strip.run(entry(ToolEntryID::text, "Lower third").command);
  ASSERT_EQ(host.tools.size(), 2u);
  EXPECT_EQ(host.tools[0],
            (std::pair<std::string, Json>{
                "add_mask", Json{{"style", "dim"}, {"output_ms", 1200.0}, {"project", "/projects/My Take.brevn"}}}));
  EXPECT_EQ(host.tools[1].second["template"], "lower-third");
  EXPECT_EQ(host.tools[1].second["output_ms"], 1200.0);
}

TEST_F(ToolMenuCommandsTest, AddMenuEntriesReachTheHost) {
  host.now = 1500;
  // One list serves all five commands and is held in a local variable, because find returns
  // pointers into it.
  const auto items = strip.playheadAddItems();
  strip.run(find(items, "Split Here")->command);
  strip.run(find(items, "Zoom")->command);
  strip.run(find(items, q(u"Picture, Video or Sound\u2026"))->command);
  strip.run(find(items, "Marker")->command);
  strip.run(find(items, "Blur")->command);
  EXPECT_EQ(host.splits, 1);
  EXPECT_EQ(host.zoomsAdded, 1);
  EXPECT_EQ(host.galleries, 1);
  // Of the five entries only the marker is an operation on the document and leaves a step. The
  // split, zoom and gallery reach the host by calls of their own, and "Blur" goes out as a tool.
  ASSERT_EQ(host.steps.size(), 1u);
  EXPECT_EQ(host.steps[0].name, "Add Marker");
  ASSERT_EQ(host.tools.size(), 1u);
  EXPECT_EQ(host.tools[0].second,
            (Json{{"style", "blur"}, {"output_ms", 1500.0}, {"project", "/projects/My Take.brevn"}}));
}

TEST_F(ToolMenuCommandsTest, SpeedTitlesFollowTheLocale) {
  // Nothing is selected, so the strip reads the first segment, and its speed is set directly in
  // the host's edit.
  host.edit->timeline.segments[0].speed = 1.5;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The title is written anew at each request, so the same strip reads "1,5×" now and "1.5×" once
  // the default locale is switched back, with no change to the edit.
  EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, q(u"1,5\u00D7"));
  EXPECT_EQ(titles(strip.menu(ToolEntryID::speed)->items)[0], q(u"0,25\u00D7"));
  // The default locale is shared by the whole process, so it must be set back here or the tests
  // that follow would see German titles.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(strip.entry(ToolEntryID::speed)->title, q(u"1.5\u00D7"));
}

}  // namespace
}  // namespace brevanto
