// The recorder tools through the registry's dispatch, on the recorder over a stand-in
// screen and synthetic cameras: what each tool does in each phase, and how the
// configure arguments are read and refused in order.
#include <gtest/gtest.h>

#include <QTimer>

#include "assistant/ToolTesting.h"
#include "capture/recorder/RecorderTestSupport.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

using Phase = RecorderModel::Phase;

// The base fixture supplies the recorder and the listed screen content; this class adds one open
// window and a tool registry built on first use. A test calls tools() to attach the recorder to
// the host, then ask() to send a call through the registry as the assistant would, and reads the
// result or the recorder itself. The registry rests on the host, and the host points at the
// recorder, so they are taken down in that order.
class RecorderTools : public testing::RecorderTest {
 protected:
  // The base runs first, and the window goes into its `listed` content before tools() attaches the
  // recorder. The title holds nothing of "textpad", so a later case that asks for that word can
  // match only through the owning application.
  void SetUp() override {
    RecorderTest::SetUp();
    SourceContent::Window notes;
    notes.id = 77;
    notes.title = "Notes \u2014 groceries";
    notes.owner = SourceContent::Application{"TextPad", "org.example.textpad"};
    notes.width = 800;
    notes.height = 600;
    listed.windows.push_back(notes);
  }
  // The host must point at the recorder before the tool families are made from it. Later calls
  // return the same registry, so state set by one tool call is seen by the next.
  ToolRegistry& tools() {
    if (!registry) {
      host.recording = &listed_();
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      registry = std::make_unique<ToolRegistry>(std::move(e));
    }
    return *registry;
  }
  ToolResult ask(const std::string& name, Json arguments = Json::object()) {
    return testing::callTool(tools(), name, std::move(arguments), ToolCallContext::assistant());
  }
  // The tools reach the recorder through the host, so the registry goes before the base takes its
  // own objects down.
  void TearDown() override {
    registry.reset();
    RecorderTest::TearDown();
  }

  // Members are destroyed in reverse order, so the host outlives the registry whose families were
  // made from it.
  testing::FakeToolHost host;
  std::unique_ptr<ToolRegistry> registry;
};

// Phases are set by hand rather than reached by a real take, so each refusal depends on the phase
// alone.
TEST_F(RecorderTools, EachToolInEachPhase) {
  tools();
  const std::string busy = "Can't change sources while recording.";
  // The configure cell is compared in each row, where empty means accepted. An empty cell in the
  // last four columns skips the call, and "-" skips start while idle, so the loop never begins a
  // take.
  struct Row {
    Phase phase;
    std::string configure, start, pause, resume, marker, stop;  // empty: not refused here
  };
  // The refusal names the phase with its value: countdown(2) gives "Already countdown(2). Stop it
  // first." Pause and marker are refused outside recording, and resume outside paused.
  const std::vector<Row> rows{
      {Phase::idle(), "", "-", "Not recording.", "Not paused.", "Not recording.", "Not recording."},
      {Phase::countdown(2), busy, "Already countdown(2). Stop it first.", "Not recording.", "Not paused.",
       "Not recording.", "Not recording."},
      {Phase::recording(), busy, "Already recording. Stop it first.", "", "Not paused.", "", ""},
      {Phase::paused(), busy, "Already paused. Stop it first.", "Not recording.", "", "Not recording.", ""},
      {Phase::saving(), busy, "Already saving. Stop it first.", "Not recording.", "Not paused.", "Not recording.", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.phase.kind));
    // The phase is set again before each call, so a call that changes it can't spoil the next
    // cell. Success comes back as an empty string, which lets one comparison cover both outcomes.
    const auto refusal = [&](const std::string& tool, Json arguments) {
      recorder->setPhase(row.phase);
      const ToolResult r = ask(tool, std::move(arguments));
      return r.ok ? std::string() : r.text;
    };
    EXPECT_EQ(refusal("recorder_configure", {}), row.configure);
    if (row.start != "-") {
      EXPECT_EQ(refusal("recorder_start", {}), row.start);
    }
    if (!row.pause.empty()) {
      EXPECT_EQ(refusal("recorder_control", {{"action", "pause"}}), row.pause);
    }
    if (!row.resume.empty()) {
      EXPECT_EQ(refusal("recorder_control", {{"action", "resume"}}), row.resume);
    }
    if (!row.marker.empty()) {
      EXPECT_EQ(refusal("recorder_control", {{"action", "marker"}}), row.marker);
    }
    if (!row.stop.empty()) {
      EXPECT_EQ(refusal("recorder_stop", {}), row.stop);
    }
  }
  // A take the person stops while the call keeps it going a little longer; a yes
  // stands for one second there.
  for (const Json& extra : {Json(1), Json(true)}) {
    recorder->setPhase(Phase::recording());
    // The zero timer fires only once the event loop runs, which is while the tool waits out its
    // extra second. An idle recorder would answer "Not recording.", so the other sentence shows
    // that the take ended during the wait.
    QTimer::singleShot(0, recorder.get(), [this] { recorder->setPhase(Phase::idle()); });
    EXPECT_EQ(ask("recorder_stop", {{"after_seconds", extra}}).text, "The recording already stopped.") << extra;
  }
  recorder->setPhase(Phase::idle());
  // Action names are matched with their case, and a wrong name is reported even while idle, so the
  // name is judged before the phase.
  EXPECT_EQ(ask("recorder_control", {{"action", "Pause"}}).text, "action must be pause, resume or marker.");
  EXPECT_EQ(ask("recorder_control", {{"action", "marker"}}).text, "Not recording.");
  recorder->setPhase(Phase::recording());
  // The count is compared with its value just before the call, so the check doesn't depend on
  // where it started.
  const int before = recorder->markerCount();
  const ToolResult marked = ask("recorder_control", {{"action", "marker"}});
  ASSERT_TRUE(marked.ok) << marked.text;
  EXPECT_EQ(recorder->markerCount(), before + 1);
  recorder->setPhase(Phase::idle());
}

// All cases run on one recorder with no reset between them, so their order matters: what an
// accepted case sets is still there for the next and for the checks after the loop.
TEST_F(RecorderTools, ConfigureReadsItsArgumentsInOrderAndKeepsWhatPassed) {
  tools();
  struct Case {
    std::string name;
    Json arguments;
    std::string failure;  // empty: applied
  };
  // Source names are trimmed but keep their case: " display " passes and "Display" doesn't. The
  // area's limit is applied to the number as given, so 63.5 is refused and not rounded up to 64. A
  // display id given as text isn't read as a number, so "3" falls back to the main display while
  // the number 3 is refused.
  const std::vector<Case> cases{
      {"a capital D is no source", {{"source", "Display"}}, "Unknown source Display: use display, window or area."},
      {"a listed display", {{"source", " display "}, {"display", 1}}, ""},
      {"an unlisted one", {{"source", "display"}, {"display", 3}}, "No display 3."},
      {"a display as text is the main one", {{"source", "display"}, {"display", "3"}}, ""},
      {"a window by part of its app's name", {{"source", "window"}, {"window_title", "textpad"}}, ""},
      {"no window at all",
       {{"source", "window"}, {"window_title", "nothing open"}},
       "Pass `window` (an id from recorder(action: sources)) or a `window_title` that matches an open window."},
      {"an area of 64 by 64", {{"source", "area"}, {"area", {{"x", 0}, {"y", 0}, {"width", 64}, {"height", 64}}}}, ""},
      {"an area a little too narrow",
       {{"source", "area"}, {"area", {{"x", 0}, {"y", 0}, {"width", 63.5}, {"height", 64}}}},
       "`area` needs x, y, width and height (at least 64\u00D764 points)."},
      {"an area without y",
       {{"source", "area"}, {"area", {{"x", 0}, {"width", 100}, {"height", 100}}}},
       "`area` needs x, y, width and height (at least 64\u00D764 points)."},
      {"an area larger than any screen",
       {{"source", "area"}, {"area", {{"x", 0}, {"y", 0}, {"width", 1e300}, {"height", 100}}}},
       "`area` is larger than any screen: at most 32768 points a side."},
      {"a preset in capitals, after a new target",
       {{"source", "display"}, {"display", 1}, {"preset", "High"}},
       R"(preset must be one of ["compact", "high", "master"].)"},
      {"two unknown extra cameras",
       {{"extra_cameras", {"x1", "x2"}}},
       "No camera x1, x2; see recorder(action: sources)."},
      {"no microphone", {{"microphone", "none"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = ask("recorder_configure", c.arguments);
    if (c.failure.empty()) {
      EXPECT_TRUE(result.ok) << result.text;
    } else {
      EXPECT_EQ(result.text, c.failure);
    }
  }
  // The last target accepted before the preset case was the 64 by 64 area, so display 1 can only
  // have come from the call whose preset was then refused. The cases after it name no source and
  // leave the target alone.
  EXPECT_EQ(recorder->target(), (std::optional(CaptureTarget{CaptureTarget::Display{1}})))
      << "the target set before the preset's refusal stays";
  EXPECT_FALSE(recorder->captureMicrophone());
  const ToolResult state = ask("recorder_status");
  // at() throws on a missing member, so the comparisons with nullptr also require `lastProject`
  // and `error` to be present as JSON null.
  EXPECT_EQ(state.structured->at("microphone"), "none");
  EXPECT_EQ(state.structured->at("lastProject"), nullptr);
  EXPECT_EQ(state.structured->at("error"), nullptr);
  EXPECT_EQ(state.structured->at("phase"), "idle");

  ASSERT_TRUE(ask("recorder_configure", {{"extra_cameras", {"cam-b"}}, {"camera", "cam-a"}}).ok);
  EXPECT_EQ(recorder->extraCameraIDs(), (std::vector<std::string>{"cam-b"}));
  // An empty list clears the extra cameras, whereas leaving the member out would keep them.
  // "default" turns the microphone back on after the "none" case and leaves no particular id set.
  ASSERT_TRUE(ask("recorder_configure", {{"extra_cameras", Json::array()}, {"microphone", "default"}}).ok);
  EXPECT_TRUE(recorder->extraCameraIDs().empty());
  EXPECT_TRUE(recorder->captureMicrophone());
  EXPECT_FALSE(recorder->microphoneID());

  const ToolResult sources = ask("recorder_sources");
  ASSERT_TRUE(sources.ok) << sources.text;
  EXPECT_EQ(sources.structured->at("presets").size(), 3u);
  // The listing shows the title "High", while configure accepts only the lower-case "high".
  EXPECT_EQ(sources.structured->at("presets")[1].at("title"), "High");
  // The second configure call above named no camera, so the one chosen in the first is still
  // current.
  EXPECT_EQ(sources.structured->at("current").at("camera"), "cam-a");
  EXPECT_EQ(sources.structured->at("cameras")[0].at("kind"), "camera");
}

}  // namespace
}  // namespace brevanto
