// auto_zoom through the registry's dispatch on small takes with a real screen
// recording: when the screen changes add zooms, smart targets asked of a scripted
// decision service on 127.0.0.1 in batches of frames from before each click, the
// refusal of remote smart calls, and the one undo step in an open editor.
#include <gtest/gtest.h>

#include <regex>

#include <QImage>

#include <fmt/format.h>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "model/project/CursorTrack.h"
#include "support/FakeDecisionService.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::FakeDecisionService;
using Track = ProjectBundle::Track;

// A test calls registryWith before zoom, because zoom dereferences the registry_ that registryWith
// fills. The project side is independent: take and writeClicks leave a bundle on disk, and zoom
// names it in the arguments, so one take can be zoomed again and again under different registries.
class AutoZoomTool : public testing::ToolsTest {
 protected:
  // A take of `seconds` whose screen is grey, with a white panel appearing at
  // `panelAt` seconds (none when negative).
  fs::path take(int width, int height, double seconds, double panelAt, const std::string& name = "Take.brevn") {
    const fs::path folder = dir / "Videos" / "Brevanto" / name;
    // The manifest, the single segment and the recording below share one length: 8 seconds gives a
    // segment from 0 to 8000 ms and a video cut at 8.
    const Manifest m = testing::takeManifest(width, height, {Track::screen}, seconds);
    testing::writeProject(folder, m, testing::plainEdit(m, {testing::seg("s1", 0, seconds * 1000)}));
    std::string filter = "format=yuv420p";
    // A negative panelAt leaves just the pixel format, so no frame differs from the one before.
    // The divisions are whole numbers: at 640x360 the panel is 80x51 pixels at (64, 45), which
    // puts its middle at about 16% across and 20% down.
    if (panelAt >= 0)
      filter = fmt::format("drawbox=x={}:y={}:w={}:h={}:color=white:t=fill:enable='gte(t,{})',format=yuv420p",
                           width / 10, height / 8, width / 8, height / 7, panelAt);
    testing::ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=0x556070:s={}x{}:r=30:d={}", width, height, seconds),
                     "-vf", filter, "-c:v", "libx264", "-preset", "ultrafast", "-t", fmt::format("{}", seconds),
                     (folder / "screen.mov").string()});
    return folder;
  }

  // Click times are in milliseconds and the events file holds seconds, so 500 becomes a press at
  // 0.5 and a release at 0.52. Clicks must be more than 20 ms apart for the lines to stay in time
  // order.
  static void writeClicks(const fs::path& project, const std::vector<CursorTrack::Click>& clicks) {
    std::vector<std::string> lines;
    for (const auto& c : clicks) {
      lines.push_back(fmt::format(R"({{"t":{},"kind":"down","x":{},"y":{},"button":0}})", c.t / 1000, c.x, c.y));
      lines.push_back(fmt::format(R"({{"t":{},"kind":"up","x":{},"y":{},"button":0}})", c.t / 1000 + 0.02, c.x, c.y));
    }
    testing::writeLines(project / ProjectBundle::eventsFile, lines);
  }

  // The registry as the application makes it, auto_zoom asking this client.
  ToolRegistry& registryWith(std::function<std::optional<DecisionClient>()> client) {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // The family is built as usual and just auto_zoom is swapped, by name, so the other tools keep
    // their normal form. The client function is captured by value because the parameter is gone
    // once registryWith returns, while the registry keeps this lambda.
    e.families["transcriptTools"] = [this, client](ToolRegistry& r) {
      auto tools = transcriptTools(host, &r);
      for (auto& tool : tools)
        if (tool.name == "auto_zoom") tool = autoZoomTool(host, client);
      return tools;
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    // A second call replaces the registry, so a reference returned by an earlier call must not be
    // used after it.
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
    return *registry_;
  }

  // The arguments are taken by value, so adding the project key leaves the caller's table of cases
  // untouched.
  ToolResult zoom(const fs::path& project, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    arguments["project"] = project.string();
    return testing::callTool(*registry_, "auto_zoom", std::move(arguments), std::move(context));
  }
};

TEST_F(AutoZoomTool, ScreenChangesZoomByDefaultOnlyWithFewerThanThreeClicks) {
  int asked = 0;
  registryWith([&]() -> std::optional<DecisionClient> {
    ++asked;
    return std::nullopt;
  });
  const fs::path project = take(640, 360, 8, 6);
  // Two clicks close together: one planned zoom early in the take.
  writeClicks(project, {{500, 320, 180}, {700, 330, 180}});
  struct Case {
    const char* name;
    Json arguments;
    std::string answer;
  };
  // Two clicks are below the limit of three, so a missing screen_changes means on. Text is not
  // converted: "false" counts as missing and leaves the changes on, while a text for smart leaves
  // smart off. The cases run on the same project, and the third answers one zoom after two were
  // saved, so a run replaces the zooms before it.
  const std::vector<Case> twoClicks{
      {"no argument", Json::object(), "2 zooms. 1 of them where the screen changed."},
      {"a text counts as absent", {{"screen_changes", "false"}}, "2 zooms. 1 of them where the screen changed."},
      {"false turns them off", {{"screen_changes", false}}, "1 zooms."},
      {"0 turns them off", {{"screen_changes", 0}}, "1 zooms."},
      {"a text smart is off", {{"smart", "true"}, {"screen_changes", false}}, "1 zooms."},
  };
  for (const auto& c : twoClicks) {
    SCOPED_TRACE(c.name);
    const ToolResult r = zoom(project, c.arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, c.answer);
  }
  EXPECT_EQ(asked, 0) << "smart off never builds a decision client";

  // With the screen change on: sorted by start, renumbered from z1.
  ASSERT_TRUE(zoom(project, Json::object()).ok);
  // The last case above had the changes off, so the run just made is what brings the second zoom
  // back.
  const auto zooms = savedEdit(project).timeline.zooms;
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_EQ(zooms[0].id, "z1");
  EXPECT_EQ(zooms[1].id, "z2");
  EXPECT_LT(zooms[0].sourceStartMs, 2000);
  // The panel appears at 6000 ms; the bounds let the zoom start up to a second earlier but not run
  // past the take's 8000 ms.
  EXPECT_GT(zooms[1].sourceStartMs, 5000);
  EXPECT_LE(zooms[1].sourceEndMs, 8000);
  EXPECT_FALSE(zooms[1].followsCursor);
  // The panel sits left of centre, high up.
  EXPECT_LT(zooms[1].centerX, 0.5);
  EXPECT_LT(zooms[1].centerY, 0.5);

  // Three clicks: none unless asked for; asked for with a number.
  writeClicks(project, {{500, 320, 180}, {700, 330, 180}, {900, 325, 185}});
  // The third click turns the default to off, and the text "true" still counts as missing, so it
  // gives off here where a text gave on above. The clicks span 400 ms and still plan a single
  // zoom.
  EXPECT_EQ(zoom(project, Json::object()).text, "1 zooms.");
  EXPECT_EQ(zoom(project, {{"screen_changes", "true"}}).text, "1 zooms.");
  EXPECT_EQ(zoom(project, {{"screen_changes", 1}}).text, "2 zooms. 1 of them where the screen changed.");

  // No clicks at all and the changes turned off: every zoom goes, hand-made ones too.
  fs::remove(project / ProjectBundle::eventsFile);
  EXPECT_EQ(zoom(project, {{"screen_changes", false}}).text, "0 zooms.");
  // With nothing to plan, the run saves an empty list instead of keeping the two zooms of the run
  // before.
  EXPECT_TRUE(savedEdit(project).timeline.zooms.empty());
}

TEST_F(AutoZoomTool, SmartTargetsAreAskedInBatchesOfSixWithFramesFromBeforeEachClick) {
  FakeDecisionService service;
  // Each answer boxes the spot its question names; the second request fails.
  const auto answering = FakeDecisionService::answering([](const std::string&, const nlohmann::json& question) {
    std::smatch m;
    // The text needs a variable of its own because the match results point into it. A question
    // placing its click at (16%, 19%) is answered with a box from 0.11 to 0.21 across and 0.14 to
    // 0.24 down.
    const std::string text = question.value("instructions", "");
    if (!std::regex_search(text, m, std::regex(R"(\((\d+)%, (\d+)%\))"))) return nlohmann::json();
    const double x = std::stod(m[1]) / 100, y = std::stod(m[2]) / 100;
    return nlohmann::json{{"type", "box"},
                          {"box", {{"left", x - 0.05}, {"right", x + 0.05}, {"top", y - 0.05}, {"bottom", y + 0.05}}},
                          {"confidence", 0.9}};
  });
  // The index counts from zero, so 1 is the second request. Its failure costs the whole batch of
  // six targets.
  service.script([answering](const testing::DecisionRequest& request, int index) {
    if (index == 1) return testing::DecisionReply{500, {}, "down", {}};
    return answering(request, index);
  });
  DecisionClient client;
  client.apiKey = "k-1";
  client.model = "ozi-latest";
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  client.provider = DecisionProvider::ozi;
  registryWith([client] { return client; });

  const fs::path project = take(1920, 1080, 2, -1);
  std::vector<CursorTrack::Click> clicks;
  // The 40 clicks run from 40 to 1795 ms, inside the two-second take, and jump 1200 pixels from
  // side to side.
  for (int i = 0; i < 40; ++i) clicks.push_back({40.0 + 45 * i, i % 2 == 0 ? 300.0 : 1500.0, 200.0 + 10 * i});
  writeClicks(project, clicks);

  const ToolResult r = zoom(project, {{"smart", true}, {"screen_changes", false}});
  ASSERT_TRUE(r.ok) << r.text;
  // Of 40 clicks 30 are asked about, and losing one batch leaves 30 - 6 = 24. The number of zooms
  // is left open.
  EXPECT_TRUE(std::regex_match(
      r.text, std::regex(R"(\d+ zooms\. Smart targets for 24 of 30 clicks asked about \(1 requests failed\)\.)")))
      << r.text;
  const auto requests = service.requests();
  // 30 clicks in sixes make five requests, so the failed one was not sent again.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.questionKeys().size(), 6u);
    for (const auto& [id, asset] : request.body.at("assets").items()) {
      QImage image;
      ASSERT_TRUE(
          image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(asset.at("data_base64"))), "JPEG"));
      // The recording is 1920 pixels wide, so a frame sent at full size would break this limit.
      EXPECT_LE(std::max(image.width(), image.height()), 1280);
    }
  }

  // Another provider: plain zooms and the note, nothing sent.
  DecisionClient mirn = client;
  // The endpoint still points at the scripted service, so a request sent by mistake would raise
  // the count checked at the end.
  mirn.provider = DecisionProvider::mirn;
  registryWith([mirn] { return mirn; });
  const ToolResult plain = zoom(project, {{"smart", true}, {"screen_changes", false}});
  EXPECT_TRUE(std::regex_match(
      plain.text,
      std::regex(R"(\d+ zooms\. No decision model that can locate things in frames \(Ozi\), so no smart targets\.)")))
      << plain.text;
  registryWith([] { return std::nullopt; });
  EXPECT_TRUE(zoom(project, {{"smart", true}, {"screen_changes", false}}).text.ends_with("so no smart targets."));
  EXPECT_EQ(service.requests().size(), 5u);
}

TEST_F(AutoZoomTool, RemoteSmartCallsAreRefusedBeforeTheProjectIsRead) {
  registryWith([] { return std::nullopt; });
  // The project does not exist, so getting the refusal instead of a project error is what shows
  // the order of the two checks.
  const ToolResult r = zoom(dir / "Nowhere.brevn", {{"smart", true}}, ToolCallContext::agent("claude", true));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Remote callers can't use smart zoom: it sends screen frames off this computer.");
}

TEST_F(AutoZoomTool, AnOpenEditorGetsOneAutoZoomStep) {
  registryWith([] { return std::nullopt; });
  const fs::path project = take(640, 360, 8, 6);
  writeClicks(project, {{500, 320, 180}, {700, 330, 180}});
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  const ToolResult r = zoom(project, Json::object());
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "2 zooms. 1 of them where the screen changed.");
  // Both zooms, the click's and the screen change's, share this one step.
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Auto Zoom");
  EXPECT_EQ(editor->document()->timeline.zooms.size(), 2u);
}

}  // namespace
}  // namespace brevanto
