/*
 * Checks the menus and button faces of the recorder bar as plain data, without any widgets. Each
 * test brings a recorder, and where needed a phone service or canvas style, into some state, asks
 * RecorderMenus for a menu or a face, and compares titles, ticks, icons and tooltips. Choices are
 * made by calling act() on an entry, and their effect is read from the recorder, from the stored
 * defaults or from a freshly built menu. A menu describes the state at the time it was built, so
 * the tests build a new one after a change.
 */
#include <gtest/gtest.h>

#include "capture/recorder/RecorderTestSupport.h"
#include "link/CompanionService.h"
#include "recorderbar/RecorderMenus.h"

namespace brevanto {
namespace {

using testing::RecorderTest;
using Strings = std::vector<std::string>;
using Phase = RecorderModel::Phase;
namespace M = RecorderMenus;

// Finds an entry anywhere below the given menu and throws with its title if there is none. The
// reference points into that menu: on a temporary menu it is good only until the end of the
// statement, so callers act on it at once or copy what they need.
const MenuEntry& at(const MenuEntry& menu, std::string_view title) {
  const auto* e = menu.find(title);
  if (!e) throw std::runtime_error("no entry " + std::string(title));
  return *e;
}

// The phases in which a take is under way or being saved, so its settings are fixed.
const std::vector<Phase> kBusyPhases{Phase::countdown(3), Phase::recording(), Phase::paused(), Phase::saving()};

// Adds a third camera to those of the base fixture, and counts the calls to the setup check and to
// the request for camera access.
class BarMenus : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    cameras.add({"cam-c", "Top Camera", {syntheticFormat(640, 360)}});
  }
  // Refers to the recorder, so listed_() has to have run. Each call reads the current state; only
  // the permission varies.
  M::CameraInputs cameraInputs(PermissionState permission = PermissionState::granted) {
    return {*recorder, permission, companion, [this] { ++coachOpened; }, [this] { ++accessAsked; }};
  }
  // A phone without any status, which the menu describes as connecting.
  static CompanionService::CameraAngle angle(std::string id, std::string name) {
    return {std::move(id), std::move(name), std::nullopt};
  }
  CompanionService companion;
  int coachOpened = 0;
  int accessAsked = 0;
};

// ---- camera ----

TEST_F(BarMenus, TheCameraBadgeCountsEveryCameraThatWillRecord) {
  auto& r = listed_();
  r.refreshDevices();
  r.setCameraID("cam-a");
  // Its own id and an unplugged camera do not count; a known picked phone does.
  r.setExtraCameraIDs({"cam-a", "cam-b", "gone", "cam-c"});
  companion.setCameras({{"P1", angle("P1", "iPhone")}});
  companion.setSelectedCameras({"P1", "forgotten"});

  const auto face = M::cameraFace(cameraInputs());
  // Of the extras, cam-b and cam-c count; of the phones, P1 does. That makes 3.
  EXPECT_EQ(M::extraCameraCount(r, companion), 3);
  EXPECT_EQ(face.tooltip, "Camera: Desk Camera + 3 more");
  // The badge includes the main camera, 3 + 1 = 4, while the tooltip names it and counts the
  // others.
  EXPECT_EQ(face.badge, 4);
  EXPECT_EQ(face.icon, "video");
  EXPECT_TRUE(face.lit);

  r.setExtraCameraIDs({});
  companion.setSelectedCameras({});
  EXPECT_EQ(M::cameraFace(cameraInputs()).tooltip, "Camera: Desk Camera");
  // A single camera gets no badge at all, not a badge of 1.
  EXPECT_EQ(M::cameraFace(cameraInputs()).badge, std::nullopt);
}

TEST_F(BarMenus, TheCameraMenuFollowsTheChoiceAndTheAccess) {
  auto& r = listed_();
  r.refreshDevices();
  // Two or more cameras and none chosen: only the hint.
  auto menu = M::cameraMenu(cameraInputs());
  EXPECT_EQ(menu.titles(), (Strings{"Camera", "Also record"}));
  EXPECT_EQ(at(menu, "Camera").checkedTitles(), Strings{"No camera"});
  EXPECT_EQ(at(menu, "Also record").titles(), Strings{"Pick a camera above, then tick more here"});
  EXPECT_EQ(M::cameraFace(cameraInputs()).tooltip, "Camera off");

  at(menu, "Side Camera").act(true);
  EXPECT_EQ(r.cameraID(), "cam-b");
  menu = M::cameraMenu(cameraInputs());
  // The main camera is left out of the extras, as it records anyway.
  EXPECT_EQ(at(menu, "Also record").titles(), (Strings{"Desk Camera", "Top Camera"}));
  EXPECT_EQ(menu.titles().back(), "Check Setup\u2026");
  at(menu, "Check Setup\u2026").act(false);
  EXPECT_EQ(coachOpened, 1);

  // Without access: off, no setup check, "Allow Camera…" last; extras still change.
  menu = M::cameraMenu(cameraInputs(PermissionState::denied));
  // cam-b is still the chosen camera here, so "Camera off" comes from the missing permission and
  // not from the setting.
  const auto face = M::cameraFace(cameraInputs(PermissionState::denied));
  EXPECT_EQ(face.icon, "video.slash");
  EXPECT_EQ(face.tooltip, "Camera off");
  EXPECT_FALSE(face.badge);
  EXPECT_EQ(menu.titles().back(), "Allow Camera\u2026");
  EXPECT_EQ(menu.find("Check Setup\u2026"), nullptr);
  at(menu, "Allow Camera\u2026").act(false);
  EXPECT_EQ(accessAsked, 1);

  // On, off and on again: one copy, at the end.
  r.setExtraCameraIDs({"cam-c", "cam-a"});
  at(M::cameraMenu(cameraInputs()), "Desk Camera").act(true);
  at(M::cameraMenu(cameraInputs()), "Desk Camera").act(false);
  at(M::cameraMenu(cameraInputs()), "Desk Camera").act(true);
  EXPECT_EQ(r.extraCameraIDs(), (Strings{"cam-c", "cam-a"}));
  EXPECT_EQ(std::get<std::vector<std::string>>(defaults->values().at("extraCameraIDs")), (Strings{"cam-c", "cam-a"}));
}

TEST_F(BarMenus, OneOrNoCameraShowsNoAlsoRecordSection) {
  for (const int count : {0, 1}) {
    SCOPED_TRACE(count);
    auto& r = listed_();
    r.setCameras(count == 0 ? std::vector<DeviceOption>{} : std::vector<DeviceOption>{{"cam-a", "Desk Camera"}});
    const auto menu = M::cameraMenu(cameraInputs());
    // With fewer than two cameras there is nothing that could record beside the main one.
    EXPECT_EQ(menu.titles(), Strings{"Camera"});
    EXPECT_EQ(at(menu, "Camera").titles().size(), count == 0 ? 1u : 3u);  // "No camera", divider, the camera
  }
}

TEST_F(BarMenus, PhoneAnglesAreListedInCodePointOrderWithTheirStatus) {
  listed_();
  // Ready, but seriously hot: the warning must take the place of the ready text.
  CompanionService::Status hot;
  hot.state = CompanionService::Status::State::ready;
  hot.thermalSerious = true;
  CompanionService::Status ready;
  ready.state = CompanionService::Status::State::ready;
  ready.attached = true;
  ready.batteryPercent = 80;
  companion.setCameras({{"1", angle("1", "kitchen")}, {"2", {"2", "Zed", hot}}, {"3", {"3", "Alpha", ready}}});
  companion.setSelectedCameras({"2"});
  const auto phones = at(M::cameraMenu(cameraInputs()), "Also record from iPhone");
  // Upper-case letters have lower code points than lower-case ones, so "Zed" comes before
  // "kitchen". Sorting without regard to case would put it last.
  EXPECT_EQ(phones.titles(), (Strings{"Alpha \u00B7 Ready, attached \u00B7 80%", "Zed \u00B7 Zed is getting hot",
                                      "kitchen \u00B7 Connecting\u2026"}));
  EXPECT_EQ(phones.checkedTitles(), Strings{"Zed \u00B7 Zed is getting hot"});
  std::vector<std::string> saved;
  companion.saveSelection = [&](const std::vector<std::string>& ids) { saved = ids; };
  // The first row is Alpha, whose id is 3. Ticking it keeps the phone already chosen, so 2 and 3
  // are saved together.
  phones.children[0].act(true);
  EXPECT_EQ(saved, (Strings{"2", "3"}));
}

// ---- microphone, system audio, preset ----

TEST_F(BarMenus, TheMicrophoneMenuNamesTheAutomaticChoice) {
  auto& r = listed_();
  // The third value marks a Bluetooth microphone, which the menu adds to the name.
  r.setMicrophones({{"m1", "Desk Mic"}, {"m2", "Headset", true}});
  r.setMicrophoneID(std::nullopt);
  // Refers to the recorder, so the same inputs give up-to-date menus after each choice; "m1" is
  // the microphone preferred by the automatic setting.
  M::MicrophoneInputs in{r, PermissionState::granted, "m1", {}};
  auto menu = M::microphoneMenu(in);
  EXPECT_EQ(at(menu, "Microphone").titles(), (Strings{"Automatic (Desk Mic)", "Desk Mic", "Headset \u00B7 Bluetooth"}));
  EXPECT_EQ(at(menu, "Microphone").checkedTitles(), Strings{"Automatic (Desk Mic)"});
  EXPECT_EQ(M::microphoneFace(in).icon, "mic");

  at(menu, "Headset \u00B7 Bluetooth").act(true);
  EXPECT_EQ(std::get<std::string>(defaults->values().at("microphoneID")), "m2");
  at(M::microphoneMenu(in), "Automatic (Desk Mic)").act(true);
  // Automatic is stored as the absence of the key, not as an empty id.
  EXPECT_FALSE(defaults->values().contains("microphoneID"));

  // A name goes in brackets only if there is a preferred microphone and it is in the list. Each
  // case breaks that in one way and must give the bare word.
  const struct {
    const char* name;
    std::vector<DeviceOption> microphones;
    std::optional<std::string> preferred;
    std::string label;
  } cases[] = {{"no preferred", {{"m1", "Desk Mic"}}, std::nullopt, "Automatic"},
               {"no microphones", {}, "m1", "Automatic"},
               {"preferred not listed", {{"m1", "Desk Mic"}}, "m9", "Automatic"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(M::automaticMicrophoneLabel(c.microphones, c.preferred), c.label);
  }

  // Without access: off whatever the setting, the list disabled, access offered.
  in.permission = PermissionState::notDetermined;
  menu = M::microphoneMenu(in);
  EXPECT_EQ(M::microphoneFace(in).tooltip, "Microphone off");
  EXPECT_FALSE(at(menu, "Record microphone").enabled);
  EXPECT_FALSE(at(menu, "Microphone").enabled);
  EXPECT_EQ(menu.titles().back(), "Allow Microphone\u2026");
}

TEST_F(BarMenus, TheMicrophoneTooltipSaysDefaultWhenTheChosenOneIsGone) {
  auto& r = listed_();
  r.setMicrophones({{"m1", "Desk Mic"}});
  // The id stays set although no such microphone is listed. The tooltip then speaks of the
  // default, and no row is ticked, not even the automatic one.
  r.setMicrophoneID("gone");
  M::MicrophoneInputs in{r, PermissionState::granted, std::nullopt, {}};
  EXPECT_EQ(M::microphoneFace(in).tooltip, "Microphone: default");
  EXPECT_TRUE(at(M::microphoneMenu(in), "Microphone").checkedTitles().empty());
}

TEST_F(BarMenus, SystemAudioFlipsAndKeepsTheLastValue) {
  auto& r = listed_();
  // The starting value is read rather than assumed, so the test holds for either; two flips have
  // to bring it back, in the recorder and in the defaults.
  const bool first = r.captureSystemAudio();
  M::toggleSystemAudio(r);
  EXPECT_EQ(M::systemAudioFace(r).tooltip, first ? "System audio off" : "System audio on");
  M::toggleSystemAudio(r);
  EXPECT_EQ(r.captureSystemAudio(), first);
  EXPECT_EQ(std::get<bool>(defaults->values().at("captureSystemAudio")), first);
}

TEST_F(BarMenus, ThePresetMenuShowsEachRowsEstimate) {
  auto& r = listed_();
  r.refreshDevices();
  r.setCameraID("cam-a");
  r.setPreset(RecordingPreset::high);
  auto menu = M::presetMenu(r);
  EXPECT_EQ(M::presetFace(r).text, "High");
  // A copy, so its rows can still be read and chosen after newer menus have been built.
  const auto quality = at(menu, "Quality");
  ASSERT_EQ(quality.children.size(), 3u);
  // The estimate is computed by the same function the menu is expected to use, so the test pins
  // down the wording and the arguments, not the figure.
  EXPECT_EQ(quality.children[0].title, "Compact \u2014 1080p \u00B7 30 fps \u00B7 small files \u00B7 \u2248 " +
                                           M::minuteEstimate(r, RecordingPreset::compact, r.cameraFiles()) + "/min");
  EXPECT_EQ(quality.checkedTitles().size(), 1u);
  EXPECT_TRUE(quality.checkedTitles()[0].starts_with("High \u2014 Native resolution"));
  // These estimates are for the high preset, the one chosen above; they vary with the kind of
  // camera file instead.
  const auto files = at(menu, "Camera files");
  EXPECT_EQ(files.children[2].title, "Smallest files \u00B7 \u2248 " +
                                         M::minuteEstimate(r, RecordingPreset::high, CameraFiles::smallest) + "/min");

  // A camera-file change moves compact and high but not master.
  const auto before = quality.titles();
  files.children[2].act(true);
  EXPECT_EQ(r.cameraFiles(), CameraFiles::smallest);
  const auto after = at(M::presetMenu(r), "Quality").titles();
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);

  // Master: no camera files; back to compact shows them with the stored choice.
  quality.children[2].act(true);
  EXPECT_EQ(std::get<std::string>(defaults->values().at("recordingPreset")), "master");
  // The section disappears for master, but the choice behind it is kept, as the return to compact
  // shows.
  EXPECT_EQ(M::presetMenu(r).titles(), Strings{"Quality"});
  r.setPreset(RecordingPreset::compact);
  EXPECT_EQ(at(M::presetMenu(r), "Camera files").checkedTitles().size(), 1u);
  EXPECT_TRUE(at(M::presetMenu(r), "Camera files").checkedTitles()[0].starts_with("Smallest files"));

  // No camera: the three camera-file rows read alike.
  r.setCameraID(std::nullopt);
  const auto rows = at(M::presetMenu(r), "Camera files").children;
  auto estimate = [](const std::string& t) { return t.substr(t.find("\u2248")); };
  EXPECT_EQ(estimate(rows[0].title), estimate(rows[2].title));
}

TEST_F(BarMenus, EveryChoiceOfTheNextTakeIsDisabledOutsideIdle) {
  auto& r = listed_();
  CompanionService c;
  for (const auto& phase : kBusyPhases) {
    SCOPED_TRACE(static_cast<int>(phase.kind));
    // The phase is set directly, so no real take has to run for the countdown, the pause or the
    // saving.
    r.setPhase(phase);
    EXPECT_FALSE(M::sourceFace(r).enabled);
    EXPECT_FALSE(M::cameraFace(cameraInputs()).enabled);
    EXPECT_FALSE(M::microphoneFace({r, PermissionState::granted, std::nullopt, {}}).enabled);
    EXPECT_FALSE(M::systemAudioFace(r).enabled);
    EXPECT_FALSE(M::presetFace(r).enabled);
    EXPECT_FALSE(M::shapeFace(CanvasStyle{}, r.phase()).enabled);
    // The record button stays usable while a target resolves.
    EXPECT_TRUE(M::recordFace(r).enabled);
  }
  // Back to idle, so the fixture is not torn down with the recorder in a busy phase.
  r.setPhase(Phase::idle());
}

// ---- shape ----

TEST_F(BarMenus, TheShapeMenuListsWhatEachAspectOffers) {
  using A = CanvasStyle::Aspect;
  // Which lists appear depends on the aspect: the source shape has nothing to fit, wide and square
  // add the choice of how the screen fits, and the two tall shapes add the layout of person and
  // screen as well.
  const struct {
    A aspect;
    Strings lists;
    const char* tooltip;
  } cases[] = {{A::source, {"Shape"}, "Shape: Same as recording"},
               {A::wide, {"Shape", "Screen"}, "Shape: 16:9"},
               {A::square, {"Shape", "Screen"}, "Shape: 1:1"},
               {A::vertical, {"Shape", "Screen", "You and your screen"}, "Shape: 9:16"},
               {A::portrait, {"Shape", "Screen", "You and your screen"}, "Shape: 4:5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tooltip);
    CanvasStyle style;
    style.aspect = c.aspect;
    // No row is chosen in this test, so the menu needs no function to apply a style.
    const auto menu = M::shapeMenu(style, {});
    EXPECT_EQ(menu.titles(), c.lists);
    EXPECT_EQ(M::shapeFace(style, Phase::idle()).tooltip, c.tooltip);
    if (c.aspect != A::source) {
      EXPECT_EQ(at(menu, "Screen").checkedTitles(), Strings{"Fit the whole screen"});
    }
    // Three lists mean that the layout list is among them; an untouched style has the bubble
    // ticked there.
    if (c.lists.size() == 3) {
      EXPECT_EQ(at(menu, "You and your screen").checkedTitles(), Strings{"Bubble"});
    }
  }
  CanvasStyle source;
  // An untouched style keeps the shape of the source.
  EXPECT_EQ(at(M::shapeMenu(source, {}), "Shape").checkedTitles(), Strings{"Same as screen"});
  CanvasStyle split;
  split.aspect = A::vertical;
  split.defaultLayout = SegmentLayout::split;
  // The split layout has no row of its own, so nothing is ticked rather than a near match.
  EXPECT_TRUE(at(M::shapeMenu(split, {}), "You and your screen").checkedTitles().empty());
}

TEST_F(BarMenus, EveryShapeChoiceIsStoredAndALayoutClearsTheTallDesign) {
  CanvasStyle style;
  style.aspect = CanvasStyle::Aspect::vertical;
  style.screenFit = CanvasStyle::ScreenFit::fill;
  // A tall design is put in beforehand so that choosing a layout can be seen to remove it.
  style.tallDesign = LayoutDesign{};
  std::map<std::string, Json> stored;
  // Keeps the new style as the start for the next menu as well as storing it, so the three choices
  // build on each other.
  auto apply = [&](const CanvasStyle& s) {
    style = s;
    stored["canvasStyle"] = s.toJson();
  };
  const struct {
    // The order matters: "You and your screen" is offered for tall shapes only, so the layout is
    // chosen while the style is still vertical and the square shape comes last.
    const char* list;
    const char* row;
  } choices[] = {{"You and your screen", "Stacked"}, {"Screen", "Fit the whole screen"}, {"Shape", "1:1 \u00B7 Feed"}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.row);
    stored.clear();
    const auto menu = M::shapeMenu(style, apply);
    at(at(menu, c.list), c.row).act(true);
    ASSERT_TRUE(stored.contains("canvasStyle"));
    // Reading the stored JSON back has to give the same style, so nothing is lost on the way to
    // the settings.
    EXPECT_EQ(CanvasStyle::fromJson(stored["canvasStyle"]), style);
  }
  EXPECT_EQ(style.defaultLayout, SegmentLayout::stack);
  EXPECT_FALSE(style.tallDesign);
  EXPECT_EQ(style.screenFit, CanvasStyle::ScreenFit::fit);
  EXPECT_EQ(style.aspect, CanvasStyle::Aspect::square);
}

// ---- record button and the in-take buttons ----

TEST_F(BarMenus, TheRecordButtonFollowsEachPhase) {
  auto& r = listed_();
  // The countdown and the saving already or still read "Stop", so the text alone does not tell
  // whether frames are being recorded.
  const struct {
    Phase phase;
    const char* text;
    const char* icon;
    const char* tooltip;
  } cases[] = {{Phase::idle(), "Record", "record.circle", "Start recording (Ctrl+Shift+R)"},
               {Phase::countdown(3), "Stop", "stop.fill", "Stop recording (Ctrl+Shift+R)"},
               {Phase::recording(), "Stop", "stop.fill", "Stop recording (Ctrl+Shift+R)"},
               {Phase::paused(), "Stop", "stop.fill", "Stop recording (Ctrl+Shift+R)"},
               {Phase::saving(), "Stop", "stop.fill", "Stop recording (Ctrl+Shift+R)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    r.setPhase(c.phase);
    const auto face = M::recordFace(r);
    EXPECT_EQ(face.text, c.text);
    EXPECT_EQ(face.icon, c.icon);
    EXPECT_EQ(face.tooltip, c.tooltip);
  }
  r.setPhase(Phase::idle());
}

TEST_F(BarMenus, WithoutAnyTargetTheRecordButtonIsDisabled) {
  // Uses make() instead of listed_(), so the recorder exists but has no sources.
  auto& r = make();  // nothing listed: no display to fall back to
  EXPECT_FALSE(r.effectiveTarget());
  EXPECT_FALSE(M::recordFace(r).enabled);
}

TEST_F(BarMenus, PauseAndMarkActOnlyWhereTheBarSays) {
  auto& r = listed_();
  r.setPhase(Phase::recording());
  EXPECT_EQ(M::pauseFace(r).tooltip, "Pause (Ctrl+Shift+P)");
  EXPECT_TRUE(M::markFace(r).enabled);
  EXPECT_EQ(M::markFace(r).tooltip, "Mark a retake (Ctrl+Shift+M)");
  // Goes through the same function as the paused case below, where it must have no effect.
  M::markRetake(r);
  EXPECT_EQ(r.markerCount(), 1);

  M::togglePause(r);
  EXPECT_EQ(r.phase(), Phase::paused());
  EXPECT_EQ(M::pauseFace(r).icon, "play");
  EXPECT_TRUE(M::pauseFace(r).lit);
  EXPECT_EQ(M::pauseFace(r).tooltip, "Resume (Ctrl+Shift+P)");
  EXPECT_FALSE(M::markFace(r).enabled);
  M::markRetake(r);  // paused: no marker
  EXPECT_EQ(r.markerCount(), 1);

  M::togglePause(r);
  EXPECT_EQ(r.phase(), Phase::recording());
  // Pausing makes sense only for a running or paused take. In these phases the toggle must leave
  // the phase as it is, including the 2 seconds left of the countdown.
  for (const auto& phase : {Phase::idle(), Phase::countdown(2), Phase::saving()}) {
    r.setPhase(phase);
    M::togglePause(r);
    EXPECT_EQ(r.phase(), phase);
  }
  // The phases were forced from outside, so the test waits for the recorder's task to end before
  // the teardown.
  ASSERT_TRUE(testing::waitFor(r.recordTaskFinished()));
}

// ---- source ----

TEST_F(BarMenus, WindowsAreGroupedByAppInNumericOrder) {
  auto& r = listed_();
  using W = RecorderModel::WindowOption;
  // The fields in use are id, title and app name. The apps are chosen so that comparing plain text
  // would put "app 10" before "app 9", and "Window 10" before "Window 2".
  r.setWindows({W{1, "Draft", "app 10", {}, {800, 600}}, W{2, "", "app 9", {}, {800, 600}},
                W{3, "Notes", "app 10", {}, {800, 600}}, W{4, "Two", "Window 2", {}, {800, 600}},
                W{5, "Ten", "Window 10", {}, {800, 600}}});
  const auto menu = M::sourceMenu(r, {});
  EXPECT_EQ(menu.titles(), (Strings{"Display", "Window", "---", "Select Area\u2026"}));
  // The outer "Window" is the section and the inner one the submenu inside it. The reference
  // points into the menu, which therefore has to stay alive until the choice below.
  const auto& windows = at(at(menu, "Window"), "Window");
  EXPECT_EQ(windows.titles(), (Strings{"app 9", "app 10", "Window 2", "Window 10"}));
  EXPECT_EQ(at(windows, "app 10").titles(), (Strings{"Draft", "Notes"}));
  // A window without a title is listed under the name of its app.
  EXPECT_EQ(at(windows, "app 9").titles(), Strings{"app 9"});

  // The fallback display shows as chosen; choosing a window makes it the target.
  EXPECT_EQ(at(menu, "Display").checkedTitles(), Strings{"Studio \u00B7 1920\u00D71080"});
  EXPECT_EQ(M::sourceFace(r).icon, "display");
  at(windows, "Notes").act(true);
  EXPECT_EQ(r.target(), CaptureTarget{CaptureTarget::Window{3}});
  EXPECT_EQ(M::sourceFace(r).icon, "macwindow");
  EXPECT_EQ(M::sourceFace(r).text, "Notes");
  // Turning the chosen one off changes nothing.
  at(at(at(M::sourceMenu(r, {}), "Window"), "app 10"), "Notes").act(false);
  EXPECT_EQ(r.target(), CaptureTarget{CaptureTarget::Window{3}});
}

TEST_F(BarMenus, AnAreaTargetReadsItsSizeAndLeavesEveryToggleOff) {
  auto& r = listed_();
  // The area lies on display 1; its width and height, 1280 and 720, are what the source button
  // shows.
  r.setTarget(CaptureTarget{CaptureTarget::Area{1, {0, 0, 1280, 720}}});
  int areaAsked = 0;
  const auto menu = M::sourceMenu(r, [&] { ++areaAsked; });
  EXPECT_EQ(M::sourceFace(r).text, "Area 1280\u00D7720");
  EXPECT_EQ(M::sourceFace(r).icon, "rectangle.dashed");
  // An explicit area rules out the fallback, so the display it lies on is not ticked either.
  EXPECT_TRUE(at(menu, "Display").checkedTitles().empty());
  // An action rather than a toggle: it asks for the area even though it is called with false.
  at(menu, "Select Area\u2026").act(false);
  EXPECT_EQ(areaAsked, 1);

  r.setWindows({});
  // An empty list still gets one row, so the submenu does not open with nothing in it.
  EXPECT_EQ(at(at(M::sourceMenu(r, {}), "Window"), "Window").titles(), Strings{"No windows to record"});
}

}  // namespace
}  // namespace brevanto
