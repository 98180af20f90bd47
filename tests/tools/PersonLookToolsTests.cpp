// The looks around the person (fog and light, outline, glow and spotlight, focus
// pulls, freeze-frame callouts), J-cuts and L-cuts, and zooms on the recorded
// clicks, on small takes in the library: what each tool stores in the edit, its
// answer, and the refusals that leave the edit alone.
#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QThread>
#include <QTimer>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Error.h"
#include "looks/DepthModelDownload.h"
#include "model/edit/EditVersion.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;
using Track = ProjectBundle::Track;

// Runs the look, cut and zoom tools on a take written to disk, then reads the saved edit back to
// see what they stored. A test sets project from take() before its first call, since ok() and
// refused() add that path to the arguments. ok() returns the answer as JSON, while refused() also
// compares the saved edit before and after the call. Edits pile up within a test, so many
// expectations depend on the calls above them. The depth model test swaps in its own registry to
// control the install.
class PersonLookTools : public ToolsTest {
 protected:
  // A ten-second take in the library with a camera, cut into the segments given
  // (one over the whole take unless given), with a sentence a second.
  fs::path take(std::vector<Timeline::Segment> segments = {}, double seconds = 10) {
    const fs::path folder = dir / "Videos" / "Brevanto" / "Take.brevn";
    const Manifest m = testing::takeManifest(1280, 720, {Track::screen, Track::camera, Track::microphone}, seconds);
    // Segments are in milliseconds and the length is in seconds, so the default of 10 gives one
    // segment from 0 to 10000.
    if (segments.empty()) segments = {testing::seg("s1", 0, seconds * 1000)};
    testing::writeProject(folder, m, testing::plainEdit(m, std::move(segments)));
    Transcript t;
    t.locale = "en-US";
    const char* said[] = {"we", "saved", "forty", "hours!"};
    // The division i / 4 is a whole-number one and adds 600 ms after every fourth word. Words 0 to
    // 3 start at 300, 550, 800 and 1050 and last 200 ms, so the first sentence spans 300 to 1250.
    // Word 4 starts at 300 + 1000 + 600 = 1900. The key phrase test relies on that first span.
    for (int i = 0; i < 36; ++i)
      t.words.push_back(
          testing::word(said[i % 4], 300 + i * 250.0 + (i / 4) * 600, 300 + i * 250.0 + (i / 4) * 600 + 200));
    t.save(folder);
    return folder;
  }

  // The tool's answer; the test fails when it failed.
  Json ok(const std::string& tool, Json arguments) {
    // The arguments come in by value, so adding the project doesn't touch the caller's JSON.
    arguments["project"] = project.string();
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::assistant());
    // This has to be EXPECT: a fatal assertion can't be used in a function that returns a value.
    // After a failure the code goes on and returns whatever the tool answered.
    EXPECT_TRUE(r.ok) << tool << ": " << r.text;
    // A tool answering a sentence gives it as the text.
    if (!r.structured || r.structured->contains("message")) return Json(r.text);
    return *r.structured;
  }
  std::string refused(const std::string& tool, Json arguments) {
    arguments["project"] = project.string();
    // Read before the call, so that the comparison below covers the whole edit document and not
    // just the field the tool is about.
    const EditDocument before = savedEdit(project);
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::assistant());
    EXPECT_FALSE(r.ok) << tool;
    EXPECT_EQ(savedEdit(project), before) << "a refusal changes nothing";
    return r.text;
  }

  // Empty until the test assigns it; ok() and refused() read it at each call.
  fs::path project;
};

TEST_F(PersonLookTools, AtmosphereKeepsWhatIsNotNamedAndPullsAreItsOwn) {
  project = take();
  // With nothing stored and nothing named, the call succeeds and leaves the edit without an
  // atmosphere instead of storing one full of zeros.
  EXPECT_EQ(ok("set_atmosphere", Json::object()), "No fog or light.");
  EXPECT_FALSE(savedEdit(project).atmosphere);
  EXPECT_EQ(ok("set_atmosphere", {{"fog", 0.5}}), "Fog 50 %, light 0 % in #FFFFFF, while the camera fills the frame.");
  // Fog isn't named and stays at the 50 % of the call before. The colour is given in lower case
  // and comes back in upper case.
  EXPECT_EQ(ok("set_atmosphere", {{"light", 0.6}, {"color", "#ff5a36"}}),
            "Fog 50 %, light 60 % in #FF5A36, while the camera fills the frame.");
  // An amount above 1 is brought down to 1 and not refused, so 1.7 reads as 100 %.
  EXPECT_EQ(ok("set_atmosphere", {{"fog", 1.7}}),
            "Fog 100 %, light 60 % in #FF5A36, while the camera fills the frame.");
  // A colour needs the # form, so a colour name is refused and the stored colour stays.
  EXPECT_EQ(refused("set_atmosphere", {{"color", "red"}}), "color is #RRGGBB.");
  // Booleans are no amounts.
  EXPECT_EQ(ok("set_atmosphere", {{"fog", true}, {"light", false}}),
            "Fog 100 %, light 60 % in #FF5A36, while the camera fills the frame.");

  // Focus pulls keep the fog and light; fog and light keep the pulls.
  EXPECT_EQ(ok("focus_pull", {{"pulls", {{{"from_s", 12}, {"to_s", 14}}, {{"from_s", 20}}}}}),
            "1 focus pull, while the camera fills the frame.");
  // Names light alone. The fog and the pull stored by the calls above must both survive it.
  ok("set_atmosphere", {{"light", 0}});
  auto a = savedEdit(project).atmosphere;
  // Both optionals are checked with ASSERT because the lines below dereference them.
  ASSERT_TRUE(a && a->pulls);
  EXPECT_EQ(a->fog, 1);
  // Seconds become milliseconds: 12 and 14 are stored as 12000 and 14000. The second pull had no
  // to_s and was dropped, which is why the answer counted one. The window is kept although it lies
  // past the end of the ten-second take.
  EXPECT_EQ(*a->pulls, (std::vector<PersonLook::Window>{{12000, 14000}}));
  // A pull that ends before it starts is dropped like an incomplete one. The list is then empty,
  // which clears the stored pulls but leaves the fog in place.
  EXPECT_EQ(ok("focus_pull", {{"pulls", {{{"from_s", 5}, {"to_s", 3}}}}}), "No focus pulls.");
  EXPECT_TRUE(savedEdit(project).atmosphere && !savedEdit(project).atmosphere->pulls);

  // Without pulls given, the hook and key phrases are spoken windows of the take.
  EXPECT_EQ(ok("focus_pull", {{"key_phrases", true}}), "1 focus pull, while the camera fills the frame.");
  // This is the first sentence of the transcript take() wrote: its first word starts at 300 and
  // its fourth runs from 1050 to 1250.
  EXPECT_EQ(*savedEdit(project).atmosphere->pulls, (std::vector<PersonLook::Window>{{300, 1250}}));

  EXPECT_EQ(ok("set_atmosphere", {{"off", true}}), "No fog or light.");
  // White again, not #FF5A36: turning the look off also forgets the colour, so the next call
  // starts from the defaults.
  EXPECT_EQ(ok("set_atmosphere", {{"fog", 0.2}}), "Fog 20 %, light 0 % in #FFFFFF, while the camera fills the frame.");
  EXPECT_FALSE(savedEdit(project).atmosphere->pulls) << "pulls removed with it do not come back";
}

// Fog and light need the depth model: a missing one is installed first, awaited
// while the event loop goes on, and the look lands on the edit as it is once that ends (here a marker
// added meanwhile stays), whether the install worked or not.
TEST_F(PersonLookTools, AtmosphereInstallsAMissingDepthModelFirstAndKeepsEditsMadeMeanwhile) {
  project = take();
  // The last number is how many installs the row expects. Turning the look off needs no model, so
  // that row expects none although the model is missing.
  struct Case {
    const char* what;
    bool installed, fails;
    Json arguments;
    int installs;
  } cases[] = {
      {"missing", false, false, {{"fog", 0.5}}, 1},
      {"missing, and the download fails", false, true, {{"light", 0.4}}, 1},
      {"in place", true, false, {{"fog", 0.3}}, 0},
      {"turned off", false, false, {{"off", true}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> installs = 0;
    std::atomic<bool> loopWentOn = false;
    const fs::path folder = project;
    // These callbacks refer to locals of this round of the loop. The registry that holds them is
    // replaced in the next round before a tool is called again.
    const auto depth = [&] {
      DepthModelAccess access;
      access.installed = [&] { return c.installed; };
      access.install = [&, folder]() -> QCoro::Task<> {
        ++installs;
        // Events are handled while the install waits: nothing is held up behind it.
        auto ran = std::make_shared<bool>(false);
        // A zero timer fires only when the event loop gets to run. Its flag is shared, so the
        // timer can still write to it if the coroutine has already ended.
        QTimer::singleShot(0, [ran] { *ran = true; });
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        loopWentOn = *ran;
        // Saves a marker straight to disk while the tool is waiting. A tool that read the edit
        // before the wait and saved that copy afterwards would lose the marker.
        EditDocument meanwhile = savedEdit(folder);
        meanwhile.timeline.markers.push_back({.id = "m1", .sourceMs = 1000, .label = "Meanwhile"});
        meanwhile.save(folder);
        // Thrown after the marker is saved, so the failing row also has a change to keep. The tool
        // call is still expected to succeed.
        if (c.fails) throw Error("The depth model could not be downloaded: Connection refused.");
      };
      return access;
    };
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Replaces one family with the same tools given the controlled depth access. The other
    // families stay as the host supplies them.
    e.families["effectsExtraTools"] = [&](ToolRegistry& r) { return personLookTools(host, &r, {}, depth); };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    // The previous row left a marker and an atmosphere in the same project. Both are cleared, or
    // the counts below would add up across rows.
    EditDocument before = savedEdit(project);
    before.timeline.markers.clear();
    before.atmosphere.reset();
    before.save(project);

    ok("set_atmosphere", c.arguments);
    EXPECT_EQ(installs, c.installs);
    if (c.installs > 0) {
      EXPECT_TRUE(loopWentOn) << "the download holds no window up";
    }
    const EditDocument after = savedEdit(project);
    EXPECT_EQ(after.atmosphere.has_value(), !c.arguments.contains("off"));
    // Each install adds one marker, so the number of installs is also the number of markers: 1 for
    // the first two rows and 0 for the others.
    EXPECT_EQ(after.timeline.markers.size(), std::size_t(c.installs)) << "what came meanwhile stays";
  }
}

TEST_F(PersonLookTools, PersonLookReadsItsPartsAndRefusesBadOnes) {
  project = take();
  EXPECT_EQ(ok("set_person_look", {{"outline", 0.4}}), "Speaker look: outline 40 %, while the camera fills the frame.");
  // No colour was given with the outline, so white is stored as the default.
  EXPECT_EQ(savedEdit(project).personLook->outlineColor, "#FFFFFF");
  // The outline isn't named here and stays at 40 %. The second spotlight has no to_s and is
  // dropped, which leaves one.
  EXPECT_EQ(ok("set_person_look", {{"glow", 0.3},
                                   {"outline_color", " "},
                                   {"background", "mono"},
                                   {"effect_behind", true},
                                   {"spotlight", {{{"from_s", 2}, {"to_s", 5}}, {{"from_s", 9}}}}}),
            "Speaker look: outline 40 %, glow 30 %, mono background, effect behind (set one with set_effect), 1 "
            "spotlight, while the camera fills the frame.");
  const auto look = savedEdit(project).personLook;
  ASSERT_TRUE(look);
  EXPECT_EQ(look->outlineColor, "#FFFFFF") << "a blank colour changes nothing";
  EXPECT_EQ(look->spotlight, (std::vector<PersonLook::Window>{{2000, 5000}}));

  // These run with a look already stored, so refused() also shows that a bad part doesn't wipe the
  // good ones. "Mono" fails on its capital letter and "#12345" on having five digits.
  const std::pair<Json, std::string> refusals[] = {
      {{{"background", "Mono"}}, "background is none, mono or dim."},
      {{{"outline_color", "#12345"}}, "outline_color is #RRGGBB."},
      {{{"glow_color", "teal"}}, "glow_color is #RRGGBB."},
  };
  for (const auto& [arguments, message] : refusals) EXPECT_EQ(refused("set_person_look", arguments), message);

  EXPECT_EQ(ok("set_person_look", {{"off", true}}), "No outline, glow or background look.");
  EXPECT_FALSE(savedEdit(project).personLook);
  // The only window ends before it starts and is dropped. Nothing is left to store, so the answer
  // is the one given for off.
  EXPECT_EQ(ok("set_person_look", {{"spotlight", {{{"from_s", 5}, {"to_s", 2}}}}}),
            "No outline, glow or background look.");
  EXPECT_EQ(ok("set_person_look", {{"spotlight_key_phrases", true}}),
            "Speaker look: 1 spotlight, while the camera fills the frame.");
}

TEST_F(PersonLookTools, CalloutHoldsThePictureAndLabelsIt) {
  project = take();
  Json answer = ok("add_callout", Json::object());
  // The defaults when nothing is named: a hold of 1600 ms at the very start, on the colour
  // background.
  EXPECT_EQ(answer, (Json{{"at_ms", 0}, {"duration_ms", 1600}, {"background", "color"}}));
  auto segments = savedEdit(project).timeline.segments;
  // The hold is at 0, so it comes first in the timeline. The callout is checked before it is
  // dereferenced below.
  ASSERT_TRUE(segments.front().isFreeze());
  ASSERT_TRUE(segments.front().callout);
  EXPECT_EQ(segments.front().callout->color, "#FFD60A");
  EXPECT_EQ(segments.front().callout->outline, 0.7);
  // No size was given, so the scale stays unset instead of being stored as 1.
  EXPECT_FALSE(segments.front().callout->scale);

  // The label: the last word set apart, behind the sticker, light over yellow.
  answer = ok("add_callout", {{"source_ms", 5000}, {"duration_ms", 10000}, {"size", 2}, {"text", "Saved 40 hours"}});
  // The 10000 ms asked for are cut to 6000, and the answer reports the length used.
  EXPECT_EQ(answer.at("duration_ms"), 6000);
  EXPECT_EQ(answer.at("label"), "Saved 40 hours (behind the speaker)");
  const EditDocument held = savedEdit(project);
  // The first hold is still in the timeline without a scale, so looking for one with a scale finds
  // the second.
  const auto freeze = std::ranges::find_if(held.timeline.segments, [&](const Timeline::Segment& s) {
    return s.isFreeze() && s.callout && s.callout->scale;
  });
  ASSERT_NE(freeze, held.timeline.segments.end());
  // A size of 2 is above the limit and is stored as 1.4.
  EXPECT_EQ(*freeze->callout->scale, 1.4);
  // The pointer leads into held, which has to stay alive for as long as label is read.
  const TrackItem* label = nullptr;
  for (const auto& track : held.timeline.tracks)
    for (const auto& item : track.items)
      if (item.title == "Callout: Saved 40 hours") label = &item;
  ASSERT_TRUE(label);
  EXPECT_EQ(label->box, (Box{0.5, 0.19, 1, 1}));
  ASSERT_TRUE(label->variables);
  // The words are split at the last one: "Saved 40 hours" gives "Saved 40" as text and "hours" as
  // accent.
  EXPECT_EQ(label->variables->at("accent").get(), "hours");
  EXPECT_EQ(label->variables->at("text").get(), "Saved 40");
  EXPECT_EQ(label->variables->at("theme").get(), "light");

  // Placed by output time instead of source time. Asking for the label above moves it from behind
  // the speaker to over the head.
  EXPECT_EQ(ok("add_callout", {{"output_ms", 15000}, {"text", "Wow"}, {"background", "mono"}, {"label", "above"}})
                .at("label"),
            "Wow (above the head)");

  const std::pair<Json, std::string> refusals[] = {
      {{{"background", "Color"}}, "background is color, halftone or mono."},
      {{{"color", "yellow"}}, "color is #RRGGBB."},
      {{{"output_ms", 0}}, ""},  // already held there: the applier's reason follows
  };
  for (const auto& [arguments, message] : refusals) {
    const std::string text = refused("add_callout", arguments);
    // An empty message marks the row whose reason comes from further down, so only the opening
    // words are compared.
    if (message.empty())
      EXPECT_TRUE(text.starts_with("Can't hold there: ")) << text;
    else
      EXPECT_EQ(text, message);
  }
}

TEST_F(PersonLookTools, AudioLeadMovesThePictureCut) {
  // Three segments with 500 ms of the take left out between them, which gives two cuts: one before
  // s2 and one before s3.
  project = take({testing::seg("s1", 0, 3000), testing::seg("s2", 3500, 6000), testing::seg("s3", 6500, 10000)});
  // Lead and tail are both given and the lead wins. Its sign is ignored, so -300 is stored on s2
  // as 300.
  Json summary = ok("set_audio_lead", {{"segment", "s2"}, {"lead_ms", -300}, {"tail_ms", 200}});
  EXPECT_EQ(summary.at("applied"), 1);
  EXPECT_EQ(savedEdit(project).timeline.segments[1].pictureOffsetMs, 300);

  // Too long either way is no refusal: the cut shows as skipped, with the timeline's reason.
  for (const double lead : {2000.0, -2000.0}) {
    // The cut is found by output time here: s1 fills the first 3000 ms and s2 the next 2500, so
    // 4000 falls in s2. A lead of 2000 either way exceeds the 1500 limit.
    summary = ok("set_audio_lead", {{"output_ms", 4000}, {"lead_ms", lead}});
    EXPECT_EQ(summary.at("applied"), 0) << lead;
    EXPECT_EQ(summary.at("skipped").at(0).at("reason"), "Keep it within 1500 ms.") << "the sign counts for nothing";
  }

  summary = ok("set_audio_lead", {{"all", true}, {"tail_ms", 250}});
  EXPECT_EQ(summary.at("cuts"), 2);
  // With all, skipped is a number. For a single cut, as above, it is a list with a reason in each
  // entry.
  EXPECT_EQ(summary.at("skipped"), 0);
  // A tail is stored as a negative offset, and on s2 it replaces the 300 from before. Segment 0
  // has no cut ahead of it and isn't part of the check.
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(savedEdit(project).timeline.segments[i].pictureOffsetMs, -250);
  // Zero removes the offset: the field is empty afterwards and doesn't hold a 0.
  ok("set_audio_lead", {{"all", true}, {"lead_ms", 0}});
  for (const auto& s : savedEdit(project).timeline.segments) EXPECT_FALSE(s.pictureOffsetMs);

  // The first call names a cut but no amount, the second an amount but no cut. Each gets the
  // sentence for the half it lacks.
  EXPECT_EQ(refused("set_audio_lead", {{"segment", "s2"}}),
            "Pass `lead_ms` (J-cut) or `tail_ms` (L-cut); 0 clears it.");
  EXPECT_EQ(refused("set_audio_lead", {{"lead_ms", 300}}),
            "Pass `segment` (the one after the cut), `output_ms`, or `all: true`.");
}

TEST_F(PersonLookTools, AutoZoomReplacesTheZoomsWithTheClicks) {
  project = take();
  std::vector<std::string> lines;
  // Four clicks on the same spot at 2.0, 2.3, 2.6 and 2.9 seconds, each released 0.05 s later.
  // They are close enough to end up in one zoom.
  for (int i = 0; i < 4; ++i) {
    const double t = 2 + i * 0.3;
    lines.push_back(fmt::format(R"({{"t":{},"kind":"down","x":100,"y":80,"button":0}})", t));
    lines.push_back(fmt::format(R"({{"t":{},"kind":"up","x":100,"y":80,"button":0}})", t + 0.05));
  }
  testing::writeLines(project / ProjectBundle::eventsFile, lines);
  EXPECT_EQ(ok("auto_zoom", Json::object()), "1 zooms.");
  const auto zooms = savedEdit(project).timeline.zooms;
  ASSERT_EQ(zooms.size(), 1u);
  // The first click is at 2 s, so the zoom has to have begun by 2000 ms.
  EXPECT_LE(zooms[0].sourceStartMs, 2000);

  // Without recorded events the tool still succeeds. It replaces the zooms with none, so the one
  // from before goes away too.
  fs::remove(project / ProjectBundle::eventsFile);
  EXPECT_EQ(ok("auto_zoom", Json::object()), "0 zooms.");
  EXPECT_TRUE(savedEdit(project).timeline.zooms.empty());
}

// Kinetic's callout beat in its scratch session: the hold, its sticker and its label
// land in the version, nothing is skipped.
TEST_F(PersonLookTools, KineticVersionHoldsACallout) {
  // The take is 30 seconds long to hold the longer speech below, whose transcript then overwrites
  // the one take() saved.
  project = take({}, 30);
  Transcript t;
  t.locale = "en-US";
  const std::string text =
      "Today I will show you how we cut our build time in half. We saved 40 hours every single month! That is a "
      "huge win for the whole team. Next we moved everything over to the new servers in Berlin. It was the best "
      "decision we ever made. Finally we doubled our test coverage to 90% in two weeks.";
  double at = 300;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const std::string w(rest.substr(0, space));
    t.words.push_back(testing::word(w, at, at + 250));
    // Each word lasts 250 ms. Starting the next one 320 ms later leaves a gap of 70 ms, and 900 ms
    // after a full stop or exclamation mark leaves a pause of 650.
    at += w.ends_with('.') || w.ends_with('!') ? 900 : 320;
    // The last word has no space after it. Adding 1 to npos would wrap to 0 and return the same
    // word for ever, so that case empties the view and ends the loop.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  t.save(project);
  const Json made = ok("make_instant_versions", {{"versions", {"kinetic"}}});
  // A skipped key would mean the version was made without some of its steps, so the whole answer
  // is printed if it appears.
  EXPECT_FALSE(made.at("versions").at(0).contains("skipped")) << made.dump();
  const auto versions = EditVersion::list(project);
  ASSERT_EQ(versions.size(), 1u);
  const Timeline& timeline = versions[0].document.timeline;
  EXPECT_EQ(
      std::ranges::count_if(timeline.segments, [](const Timeline::Segment& s) { return s.isFreeze() && s.callout; }),
      1);
  // The label must sit in the same box as one add_callout puts behind the speaker.
  bool labelled = false;
  for (const auto& track : timeline.tracks)
    for (const auto& item : track.items)
      if (item.title.starts_with("Callout: ")) labelled = item.box == Box{0.5, 0.19, 1, 1};
  EXPECT_TRUE(labelled);
  EXPECT_TRUE(savedEdit(project).timeline.tracks.empty()) << "the project's own edit stays";
}

}  // namespace
}  // namespace brevanto
