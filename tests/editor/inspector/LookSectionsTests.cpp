// The Zoom, Cursor, Effect and Speaker sections: their row models (ranges and value
// texts, rows shown and enabled, help texts, what each change writes) and, on the
// real inspector over an editor model, every control as one undo step under its own
// name, a drag as one, nothing recorded when nothing changes, and undo restoring.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/LookRowModels.h"
#include "editor/inspector/LookSections.h"
#include "foundation/Json.h"
#include "model/analysis/SpokenWindows.h"
#include "model/analysis/TakeMoments.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;
using testing::word;
using K = FrameEffectLook::Kind;

// These tests drive the look sections through their own widgets: a click, drag or pick edits the
// document through the model, puts a named step on the undo stack, and the controls then read
// their state back from the document. Each test builds its own fixture, so documents, selection
// and undo counts start fresh. Edits made with a null undo stack only set the scene, and step
// counts are taken relative to a stored count where earlier steps exist. Some checks call the row
// models' setters on a copied document instead, which bypasses the widgets and the stack.
QString lastStep(const QUndoStack& undo) { return undo.count() ? undo.text(undo.count() - 1) : QString(); }

// Without an effect this gives a default Json, so a comparison fails with a readable mismatch
// instead of dereferencing an empty optional.
Json effectJson(const EditDocument& d) { return d.effect ? d.effect->value.get() : Json(); }

// ---- zoom -----------------------------------------------------------------------------

TEST(ZoomRowsTest, AmountShowsItsPercentWithinItsRangeAndKeepsAStrayValueUntilMoved) {
  InspectorFixture f;
  // The zoom section belongs to the selected zoom, so a selection has to come before its
  // visibility is asserted.
  f.state.setSelectedZoom("z1");
  ZoomRows& zoom = *f.inspector->zoom();
  ASSERT_TRUE(zoom.isVisibleTo(f.inspector.get()));
  struct Case {
    double scale;
    const char* text;
  };
  // The last two cases lie outside the range of 1.1 to 3.0: 5.0 shows as 300% and 1.0 as 110%,
  // while the stored value stays stray. The order matters, because the final case leaves 1.0 in
  // the document for the press and release check that follows.
  for (const Case& c :
       {Case{1.5, "150%"}, Case{1.1, "110%"}, Case{3.0, "300%"}, Case{5.0, "300%"}, Case{1.0, "110%"}}) {
    f.model->edit("Scale", nullptr, [&](EditDocument& d) { d.timeline.zooms[0].scale = c.scale; });
    EXPECT_EQ(zoom.amount()->valueText()->text(), QString::fromLatin1(c.text)) << c.scale;
  }
  // A press and release without moving leaves the stored 1.0 as it is.
  const int before = f.undo.count();
  // The handle rests at the 1.1 end while the document holds 1.0. A release that wrote the
  // handle's position would turn 1.0 into 1.1 and add a step, and the two checks after it catch
  // both.
  zoom.amount()->slider()->setSliderDown(true);
  zoom.amount()->slider()->setSliderDown(false);
  EXPECT_DOUBLE_EQ(f.document().timeline.zooms[0].scale, 1.0);
  EXPECT_EQ(f.undo.count(), before);

  // The last two arguments are the row's range, which the helper needs to turn values into slider
  // positions: 2.0 is (2.0 - 1.1) / 1.9, about 0.474 of the way. Positions are whole numbers, so
  // the stored scale is compared with a tolerance.
  InspectorFixture::drag(*zoom.amount(), {1.7, 1.9, 2.0}, 1.1, 3.0);
  EXPECT_NEAR(f.document().timeline.zooms[0].scale, 2.0, 1e-3);
  EXPECT_EQ(f.undo.count(), before + 1);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Zoom Amount"));
}

TEST(ZoomRowsTest, MotionBlurIsOneSettingSeenFromEveryZoom) {
  InspectorFixture f;
  // The second zoom differs from z1 in not following the cursor. That contrast lets the test tell
  // a per-zoom setting from a shared one.
  f.model->edit("Zoom", nullptr, [](EditDocument& d) {
    d.timeline.zooms.push_back(Timeline::Zoom{"z2", 5000, 6000, 1.5, 0.3, 0.3, false});
  });
  f.state.setSelectedZoom("z1");
  ZoomRows& zoom = *f.inspector->zoom();
  EXPECT_FALSE(zoom.motionBlur()->isChecked());
  EXPECT_TRUE(zoom.followsCursor()->isChecked());
  zoom.motionBlur()->click();
  EXPECT_TRUE(f.document().zoomMotionBlur);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Zoom Motion Blur"));
  // The section widget is kept and refilled for the new selection, so the reference taken earlier
  // stays usable.
  f.state.setSelectedZoom("z2");
  EXPECT_TRUE(zoom.motionBlur()->isChecked()) << "the other zoom shows the same setting";
  EXPECT_FALSE(zoom.followsCursor()->isChecked()) << "following is the zoom's own";
  // Only z2 may change here, from false to true. A click that still acted on z1 would turn its
  // true into false.
  zoom.followsCursor()->click();
  EXPECT_TRUE(f.document().timeline.zooms[1].followsCursor);
  EXPECT_TRUE(f.document().timeline.zooms[0].followsCursor);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Zoom Follows Cursor"));
  // A zoom the edit no longer holds changes nothing.
  EditDocument d = f.document();
  // The setters find their zoom by id, so a control can outlive its zoom without writing to
  // whichever one took its place in the list. Comparing whole documents also rules out side
  // effects elsewhere.
  ZoomRowModel::setScale(d, "gone", 2.5);
  ZoomRowModel::setFollowsCursor(d, "gone", false);
  EXPECT_EQ(d, f.document());
}

TEST(ZoomRowsTest, RemoveClosesTheSectionAndUndoBringsTheZoomBackUnselected) {
  InspectorFixture f;
  f.state.setSelectedZoom("z1");
  const EditDocument before = f.document();
  // Starts at -1 so that a signal that never came can be told from a section that was hidden (0)
  // or still shown (1).
  int shownAfterRemove = -1;
  QObject::connect(&f.state, &EditorWindowState::changed,
                   [&] { shownAfterRemove = int(f.inspector->zoom()->isVisibleTo(f.inspector.get())); });
  // No events are processed between the click and the checks, so clearing the selection in a
  // queued call would fail here. The selection has to go together with the zoom it names.
  f.inspector->zoom()->removeButton()->click();
  EXPECT_TRUE(f.document().timeline.zooms.empty());
  EXPECT_EQ(f.state.selectedZoom(), std::nullopt) << "cleared in the same turn";
  EXPECT_EQ(shownAfterRemove, 0);
  // A count of one also shows that clearing the selection is not a step of its own. It is asserted
  // because the next line reads step 0.
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.text(0), QStringLiteral("Remove Zoom"));
  // Undo restores the document alone. The selection is window state outside it, so the zoom
  // returns while the section stays closed.
  f.undo.undo();
  EXPECT_EQ(f.document(), before);
  EXPECT_EQ(f.state.selectedZoom(), std::nullopt);
  EXPECT_FALSE(f.inspector->zoom()->isVisibleTo(f.inspector.get()));
}

// ---- cursor ---------------------------------------------------------------------------

TEST(CursorRowsTest, HidingTheCursorHidesItsRowsAndKeepsTheirValues) {
  InspectorFixture f;
  CursorRows& cursor = *f.inspector->cursor();
  // Click rings are off and idle hiding is on, so a mix-up of the two flags would show once the
  // rows come back.
  f.model->edit("Cursor", nullptr, [](EditDocument& d) { d.cursor = CursorStyle{3.0, 0.25, false, true, true}; });
  EXPECT_EQ(cursor.size()->valueText()->text(), QStringLiteral("300%"));
  EXPECT_EQ(cursor.smoothing()->valueText()->text(), QStringLiteral("25%"));
  cursor.visible()->click();
  EXPECT_FALSE(f.document().cursor.isVisible);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Show Cursor"));
  // The list type is spelled out because the rows are of different widget classes, and a plain
  // braced list could not deduce a common pointer type.
  for (QWidget* row :
       std::initializer_list<QWidget*>{cursor.size(), cursor.smoothing(), cursor.clicks(), cursor.hidesWhenIdle()})
    EXPECT_FALSE(cursor.showsRow(row));
  EXPECT_TRUE(cursor.showsRow(cursor.visible()));
  // Only the last field, visibility, differs from the style set above; the size, smoothing and
  // both flags survive being hidden.
  EXPECT_EQ(f.document().cursor, (CursorStyle{3.0, 0.25, false, true, false}));
  cursor.visible()->click();
  EXPECT_TRUE(cursor.showsRow(cursor.size()));
  EXPECT_EQ(cursor.size()->valueText()->text(), QStringLiteral("300%"));
  EXPECT_FALSE(cursor.clicks()->isChecked());
  EXPECT_TRUE(cursor.hidesWhenIdle()->isChecked());
  f.model->edit("Cursor", nullptr, [](EditDocument& d) { d.cursor.scale = 1; });
  EXPECT_EQ(cursor.size()->valueText()->text(), QStringLiteral("100%"));
}

// ---- effect ---------------------------------------------------------------------------

TEST(EffectRowsTest, EachKindHasItsDescriptionDefaultSizeAndColourChoice) {
  // One row of expectations per effect kind; the size is the default shown while the document
  // stores none, and the flag tells whether the colour toggle is offered.
  struct Case {
    K kind;
    const char* label;
    const char* description;
    double size;
    bool colours;
  };
  const Case cases[] = {
      {K::dither, "Dither", "1-bit ordered dither, ink on paper", 0.15, true},
      {K::halftone, "Halftone", "Newspaper dots on paper", 0.35, true},
      {K::ascii, "ASCII", "Characters on black, like a terminal", 0.3, true},
      {K::riso, "Riso print", "Two inks slightly off register, on paper", 0.2, false},
      {K::glass, "Fluted glass", "Ribbed glass in front of the picture", 0.4, false},
      {K::pixel, "Pixels", "Big square pixels", 0.35, false},
  };
  InspectorFixture f;
  EffectRows& effect = *f.inspector->effect();
  EXPECT_EQ(effect.look()->currentText(), QStringLiteral("None"));
  // With no effect there is nothing to tune, so the dependent rows and the description are all
  // hidden.
  for (QWidget* row : std::initializer_list<QWidget*>{effect.amount(), effect.size(), effect.keepsColours()})
    EXPECT_FALSE(effect.showsRow(row));
  EXPECT_FALSE(effect.description()->isVisibleTo(&effect));
  int row = 2;  // after "None" and the divider
  for (const Case& c : cases) {
    ASSERT_EQ(effect.look()->itemText(row), QString::fromLatin1(c.label));
    // Emitting the signal stands in for a user's choice but does not move the box's own index. The
    // text checked below therefore matches only if the section wrote the document and then
    // refilled the box from it. The index runs from 2 for Dither to 7 for Pixels, so the cases
    // must keep the order of the list.
    effect.look()->activated(row++);
    EXPECT_EQ(f.document().effect ? EffectRowModel::effectOf(f.document())->kind : K::dither, c.kind) << c.label;
    EXPECT_EQ(effect.look()->currentText(), QString::fromLatin1(c.label));
    EXPECT_EQ(effect.description()->text(), QString::fromLatin1(c.description));
    // No pass stores a size, so the text comes from the kind's default: 0.15 for Dither reads 15%.
    EXPECT_EQ(effect.size()->valueText()->text(), percentText(c.size)) << c.label;
    EXPECT_EQ(effect.showsRow(effect.keepsColours()), c.colours) << c.label;
    EXPECT_EQ(lastStep(f.undo), QStringLiteral("Effect"));
  }
}

TEST(EffectRowsTest, AKindKeepsAmountAndColoursAndNoneDropsEverySetting) {
  InspectorFixture f;
  EffectRows& effect = *f.inspector->effect();
  const int halftone = effect.look()->findText(QStringLiteral("Halftone"));
  effect.look()->activated(halftone);
  // The new effect carries no size key, although the row shows 35%. The default is looked up for
  // display and not written, which leaves the size following the kind.
  EXPECT_EQ(effectJson(f.document()), parseJson(R"({"kind": "halftone", "amount": 1.0, "color": false})"));
  EXPECT_EQ(effect.size()->valueText()->text(), QStringLiteral("35%"));

  f.model->edit("Tool", nullptr, [](EditDocument& d) {
    // Stands for an edit made outside the inspector, with a size of 1.7 that the slider's range of
    // 0 to 1 cannot hold.
    d.effect = FrameEffect{parseJson(R"({"kind": "halftone", "amount": 0.4, "size": 1.7, "color": true})")};
  });
  EXPECT_EQ(effect.size()->valueText()->text(), QStringLiteral("100%")) << "a stray size shows clamped";
  const int before = f.undo.count();
  // Picking the current kind again must return early; rebuilding the effect would drop the stored
  // size and record a step.
  effect.look()->activated(halftone);
  EXPECT_EQ(f.undo.count(), before) << "the kind already set";
  effect.size()->slider()->setSliderDown(true);
  effect.size()->slider()->setSliderDown(false);
  EXPECT_EQ(effectJson(f.document())["size"], Json(1.7)) << "kept until the slider moves";

  // Changing the kind carries over the amount of 0.4 and the colour choice but drops the size,
  // since each kind has its own default. The row falls from 100% to Dither's 15%.
  effect.look()->activated(effect.look()->findText(QStringLiteral("Dither")));
  EXPECT_EQ(effectJson(f.document()), parseJson(R"({"kind": "dither", "amount": 0.4, "color": true})"));
  EXPECT_EQ(effect.size()->valueText()->text(), QStringLiteral("15%"));
  EXPECT_TRUE(effect.keepsColours()->isChecked());

  // Index 0 is "None", which removes the whole effect instead of storing an empty one.
  effect.look()->activated(0);
  EXPECT_FALSE(f.document().effect.has_value());
  EXPECT_EQ(effect.look()->currentText(), QStringLiteral("None"));
  // The amount returns to 1.0 and colours to off, not to the earlier 0.4 and true, so nothing is
  // remembered across "None".
  effect.look()->activated(effect.look()->findText(QStringLiteral("Pixels")));
  EXPECT_EQ(effectJson(f.document()), parseJson(R"({"kind": "pixel", "amount": 1.0, "color": false})"));

  // Without an effect the other rows' changes write nothing.
  EditDocument none = f.document();
  // The document has an effect at this point, so the copy is stripped of it first. The setters
  // must then leave it without one rather than create one from a lone amount, size or colour flag.
  none.effect.reset();
  EditDocument changed = none;
  EffectRowModel::setAmount(changed, 0.2);
  EffectRowModel::setSize(changed, 0.2);
  EffectRowModel::setKeepsColours(changed, true);
  EXPECT_EQ(changed, none);
}

// ---- speaker --------------------------------------------------------------------------

TEST(SpeakerRowsTest, DefaultsWithoutRecordsAndRecordsMadeAndRemovedByCleaning) {
  // The flag gives the fixture a camera track, without which the speaker section is hidden.
  InspectorFixture f(true);
  SpeakerRows& speaker = *f.inspector->speaker();
  ASSERT_TRUE(speaker.isVisibleTo(f.inspector.get()));
  EXPECT_EQ(speaker.outline()->valueText()->text(), QStringLiteral("Off"));
  EXPECT_EQ(speaker.glow()->valueText()->text(), QStringLiteral("Off"));
  EXPECT_EQ(speaker.background()->currentText(), QStringLiteral("As is"));
  EXPECT_FALSE(speaker.behindOnly()->isChecked());
  EXPECT_FALSE(speaker.spotlight()->isChecked());
  // A colour button sits inside a row widget, and it is that row which is shown or hidden, hence
  // the step up to the parent.
  for (QWidget* colour : {speaker.outlineColour(), speaker.glowColour(), speaker.lightColour()})
    EXPECT_FALSE(speaker.showsRow(colour->parentWidget()));
  EXPECT_EQ(speaker.footer(), SpeakerRowModel::footer());
  EXPECT_FALSE(speaker.footer().contains(QStringLiteral("downloaded once")));

  // The first value above zero creates the record, and the default colours of both outline and
  // glow are filled in with it, even though glow is untouched.
  InspectorFixture::drag(*speaker.outline(), {0.2, 0.4}, 0, 1);
  ASSERT_TRUE(f.document().personLook.has_value());
  EXPECT_DOUBLE_EQ(f.document().personLook->outline, 0.4);
  EXPECT_EQ(f.document().personLook->outlineColor, "#FFFFFF");
  EXPECT_EQ(f.document().personLook->glowColor, "#7CF7FF");
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Outline"));
  EXPECT_TRUE(speaker.showsRow(speaker.outlineColour()->parentWidget()));
  EXPECT_FALSE(speaker.showsRow(speaker.glowColour()->parentWidget()));
  // The outline was the only thing the record drew, so ending the drag at 0 removes the record
  // itself instead of leaving one full of zeros.
  InspectorFixture::drag(*speaker.outline(), {0.1, 0}, 0, 1);
  EXPECT_FALSE(f.document().personLook.has_value()) << "nothing left to draw";
  EXPECT_FALSE(speaker.showsRow(speaker.outlineColour()->parentWidget()));

  // The colour rows write only to a record there is.
  EditDocument bare = f.document();
  // A colour alone draws nothing, so choosing one must not bring a record into being.
  EditDocument coloured = bare;
  SpeakerRowModel::setOutlineColour(coloured, "#000000");
  SpeakerRowModel::setLightColour(coloured, "#000000");
  EXPECT_EQ(coloured, bare);

  InspectorFixture::drag(*speaker.fog(), {0.5}, 0, 1);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Fog"));
  ASSERT_TRUE(f.document().atmosphere.has_value());
  EXPECT_TRUE(speaker.showsRow(speaker.lightColour()->parentWidget())) << "shown with fog alone";
  // Picked colours are stored as upper case hex text: the parts ab, cd and ef become "#ABCDEF".
  speaker.lightColour()->pick(QColor(0xab, 0xcd, 0xef));
  EXPECT_EQ(f.document().atmosphere->color, "#ABCDEF");
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Light Colour"));
  InspectorFixture::drag(*speaker.light(), {0.3}, 0, 1);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Light"));
  // Fog and light share one record and one colour. With fog at 0 and light at 0.3 the record and
  // its colour stay; it goes only when light reaches 0 as well.
  InspectorFixture::drag(*speaker.fog(), {0}, 0, 1);
  EXPECT_TRUE(f.document().atmosphere.has_value()) << "light is still on";
  EXPECT_DOUBLE_EQ(f.document().atmosphere->light, 0.3);
  EXPECT_EQ(f.document().atmosphere->color, "#ABCDEF");
  InspectorFixture::drag(*speaker.light(), {0}, 0, 1);
  EXPECT_FALSE(f.document().atmosphere.has_value());
  EXPECT_FALSE(speaker.showsRow(speaker.lightColour()->parentWidget()));

  // A stored colour in lower case comes out of cleaning in upper case.
  EditDocument lower = f.document();
  lower.atmosphere = Atmosphere{0.2, 0, "#abcdef", std::nullopt};
  // The setter is asked to change only the light, yet the colour comes out normalised, because
  // cleaning covers the whole record after a write.
  SpeakerRowModel::setLight(lower, 0.4);
  EXPECT_EQ(lower.atmosphere->color, "#ABCDEF");
}

TEST(SpeakerRowsTest, TheBehindToggleNeedsAnEffectAndTheSpotlightATranscript) {
  InspectorFixture f(true);
  SpeakerRows& speaker = *f.inspector->speaker();
  // The toggle's enabled state is held by the row around it, so the parent widget is asked.
  EXPECT_FALSE(speaker.behindOnly()->parentWidget()->isEnabled());
  EXPECT_EQ(speaker.behindHelp()->text(), QStringLiteral("Pick a stylised look below first (halftone, dither\u2026)"));
  // The effect is picked in another section; the speaker section learns of it through the shared
  // document, which changes both its enabled state and its help text.
  f.inspector->effect()->look()->activated(f.inspector->effect()->look()->findText(QStringLiteral("Halftone")));
  EXPECT_TRUE(speaker.behindOnly()->parentWidget()->isEnabled());
  EXPECT_EQ(speaker.behindHelp()->text(), QStringLiteral("The stylised look on the background; you stay as you are"));
  speaker.behindOnly()->click();
  EXPECT_TRUE(f.document().personLook->effectBehind);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Look Behind You"));
  speaker.background()->activated(speaker.background()->findText(QStringLiteral("Dimmed")));
  EXPECT_EQ(f.document().personLook->background, PersonLook::Background::dim);
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Background Look"));

  EXPECT_EQ(speaker.spotlightHelp()->text(), QStringLiteral("The room dims while you say the hook and key phrases"));
  EXPECT_TRUE(speaker.spotlight()->parentWidget()->isEnabled());
  speaker.spotlight()->click();
  const Transcript& transcript = *f.model->transcript();
  // The expected windows are worked out from the same transcript with the same rules. The check
  // that they are not empty keeps the comparison below from passing on two empty lists.
  const auto expected = spokenWindows(transcript.words, TakeMoments::byRules(transcript.words));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(f.document().personLook->spotlight, expected);
  EXPECT_TRUE(speaker.spotlight()->isChecked());
  EXPECT_EQ(lastStep(f.undo), QStringLiteral("Spotlight"));
  // The person look can still be read after the spotlight is emptied, because the dimmed
  // background and the look behind the speaker keep its record alive.
  speaker.spotlight()->click();
  EXPECT_TRUE(f.document().personLook->spotlight.empty());

  // A transcript of no words: turning it on leaves it off.
  f.model->setTranscript(Transcript{});
  EXPECT_TRUE(speaker.spotlight()->parentWidget()->isEnabled());
  const int before = f.undo.count();
  // The click has already ticked the box by itself. As the document did not change, the section
  // has to set the box back to what the document says.
  speaker.spotlight()->click();
  EXPECT_FALSE(speaker.spotlight()->isChecked());
  EXPECT_EQ(f.undo.count(), before);
  f.model->setTranscript(std::nullopt);
  EXPECT_FALSE(speaker.spotlight()->parentWidget()->isEnabled());
}

TEST(SpeakerRowsTest, TheSectionShowsOnlyWithACameraTrack) {
  // The same edit without a camera track; the effect and cursor sections do not depend on one.
  InspectorFixture f(false);
  EXPECT_FALSE(f.inspector->speaker()->isVisibleTo(f.inspector.get()));
  EXPECT_TRUE(f.inspector->effect()->isVisibleTo(f.inspector.get()));
  EXPECT_TRUE(f.inspector->cursor()->isVisibleTo(f.inspector.get()));
}

// ---- every control on the real inspector ----------------------------------------------

TEST(LookSectionsTest, EveryControlIsOneNamedStepAndUndoRestores) {
  InspectorFixture f(true);
  f.state.setSelectedZoom("z1");
  InspectorView& view = *f.inspector;
  // An effect and a person look with colours first, so that every row is shown.
  view.effect()->look()->activated(view.effect()->look()->findText(QStringLiteral("Dither")));
  // Each of these amounts must be above zero for its colour row to appear. The 0.5 also differs
  // from the values set in the steps below, so those steps are real changes.
  InspectorFixture::drag(*view.speaker()->outline(), {0.5}, 0, 1);
  InspectorFixture::drag(*view.speaker()->glow(), {0.5}, 0, 1);
  InspectorFixture::drag(*view.speaker()->light(), {0.5}, 0, 1);
  // The helpers return closures that run later, so they capture their arguments by value. A slide
  // goes through a point 30% along the range before its target: for the zoom amount 1.1 + 1.9 *
  // 0.3 = 1.67, then 2.5. Two moves that must still make one step.
  const auto slide = [](SliderRow* row, double lower, double upper, double to) {
    return [=] { InspectorFixture::drag(*row, {lower + (upper - lower) * 0.3, to}, lower, upper); };
  };
  const auto pick = [](QComboBox* box, const char* text) {
    return [=] { box->activated(box->findText(QString::fromUtf8(text))); };
  };
  const auto click = [](QAbstractButton* button) { return [=] { button->click(); }; };
  const auto colour = [](ColorButton* button) { return [=] { button->pick(QColor(0x10, 0x20, 0x30)); }; };
  // An action pairs the expected undo text with the gesture that should produce it.
  struct Step {
    const char* action;
    std::function<void()> run;
  };
  // The order matters, since each step builds on the ones before. "Show Cursor" comes twice so
  // that the cursor is visible again before its other rows are used, and "ASCII" is picked before
  // the colour toggle because that kind offers one. The effect stays set, which "Look Behind You"
  // needs.
  const std::vector<Step> steps{
      {"Zoom Amount", slide(view.zoom()->amount(), 1.1, 3.0, 2.5)},
      {"Zoom Motion Blur", click(view.zoom()->motionBlur())},
      {"Zoom Follows Cursor", click(view.zoom()->followsCursor())},
      {"Show Cursor", click(view.cursor()->visible())},
      {"Show Cursor", click(view.cursor()->visible())},
      {"Cursor Size", slide(view.cursor()->size(), 1, 3, 2)},
      {"Cursor Smoothing", slide(view.cursor()->smoothing(), 0, 1, 0.9)},
      {"Click Rings", click(view.cursor()->clicks())},
      {"Hide Idle Cursor", click(view.cursor()->hidesWhenIdle())},
      {"Effect", pick(view.effect()->look(), "ASCII")},
      {"Effect Amount", slide(view.effect()->amount(), 0, 1, 0.6)},
      {"Effect Size", slide(view.effect()->size(), 0, 1, 0.8)},
      {"Effect Colours", click(view.effect()->keepsColours())},
      {"Outline", slide(view.speaker()->outline(), 0, 1, 0.7)},
      {"Outline Colour", colour(view.speaker()->outlineColour())},
      {"Glow", slide(view.speaker()->glow(), 0, 1, 0.8)},
      {"Glow Colour", colour(view.speaker()->glowColour())},
      {"Background Look", pick(view.speaker()->background(), "Black and white")},
      {"Look Behind You", click(view.speaker()->behindOnly())},
      {"Spotlight", click(view.speaker()->spotlight())},
      {"Fog", slide(view.speaker()->fog(), 0, 1, 0.4)},
      {"Light", slide(view.speaker()->light(), 0, 1, 0.9)},
      {"Light Colour", colour(view.speaker()->lightColour())},
  };
  for (const Step& step : steps) {
    // A full copy, so that undo is compared against every field and not just the one the control
    // writes.
    const EditDocument before = f.document();
    const int count = f.undo.count();
    step.run();
    ASSERT_EQ(f.undo.count(), count + 1) << step.action;
    EXPECT_EQ(lastStep(f.undo), QString::fromLatin1(step.action));
    EXPECT_NE(f.document(), before) << step.action;
    f.undo.undo();
    EXPECT_EQ(f.document(), before) << step.action << " undone";
    // Redo puts the change back, so later steps run on the accumulated document.
    f.undo.redo();
    // The same value again records nothing.
    const EditDocument after = f.document();
    // Only the three colour buttons can repeat their gesture at the same value; a second click on
    // a toggle would flip it. The leading space and singular ending leave out "Effect Colours",
    // which is a toggle.
    if (std::string_view(step.action).ends_with(" Colour")) {
      step.run();
      EXPECT_EQ(f.undo.count(), count + 1) << step.action << " again";
    }
    EXPECT_EQ(f.document(), after);
  }
  // Pickers chosen again at their value record nothing either.
  const int count = f.undo.count();
  // The trailing parentheses run the returned closure at once. Both values are still set from the
  // steps above.
  pick(view.effect()->look(), "ASCII")();
  pick(view.speaker()->background(), "Black and white")();
  EXPECT_EQ(f.undo.count(), count);
}

// ---- pictures --------------------------------------------------------------------------

TEST(LookSectionsScreenshotTest, EachSectionIsPicturedInItsMainStates) {
  InspectorFixture f(true);
  InspectorView& view = *f.inspector;
  // Lays the section out before saving it. Pending events are handled first so that the size hint
  // reflects the latest state, then the view is made as tall as its content, and activating both
  // layouts applies the geometry at once instead of on a later event. Names must differ between
  // calls, as the same section is pictured in several states.
  const auto picture = [&](InspectorSection* section, const std::string& name) {
    QApplication::processEvents();
    view.resize(360, view.widget()->sizeHint().height());
    QApplication::processEvents();
    view.widget()->layout()->activate();
    section->layout()->activate();
    EXPECT_FALSE(testing::saveScreenshot(*section, "inspector-" + name).empty()) << name;
  };
  f.state.setSelectedZoom("z1");
  picture(view.zoom(), "zoom");
  picture(view.cursor(), "cursor");
  view.cursor()->visible()->click();
  picture(view.cursor(), "cursor-hidden");
  picture(view.effect(), "effect-none");
  picture(view.speaker(), "speaker-default");
  view.effect()->look()->activated(view.effect()->look()->findText(QStringLiteral("Halftone")));
  picture(view.effect(), "effect-halftone");
  view.effect()->look()->activated(view.effect()->look()->findText(QStringLiteral("Fluted glass")));
  picture(view.effect(), "effect-glass");
  InspectorFixture::drag(*view.speaker()->outline(), {0.4}, 0, 1);
  InspectorFixture::drag(*view.speaker()->glow(), {0.65}, 0, 1);
  InspectorFixture::drag(*view.speaker()->fog(), {0.3}, 0, 1);
  view.speaker()->spotlight()->click();
  picture(view.speaker(), "speaker-set");
  // The spotlight was switched on just before, so this pictures the section with a stored
  // spotlight but no transcript behind it.
  f.model->setTranscript(std::nullopt);
  picture(view.speaker(), "speaker-no-transcript");
  view.cursor()->visible()->click();
  picture(view.cursor(), "cursor-shown-again");
  // The last picture takes the whole view, at the size left by the previous one, with the settings
  // made above.
  EXPECT_FALSE(testing::saveScreenshot(view, "inspector-looks-set").empty());
}

}  // namespace
}  // namespace brevanto
