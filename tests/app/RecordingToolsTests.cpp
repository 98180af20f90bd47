// The assistant's tools about the next take: pre_record_check's answer in the
// check's own order, and recording_privacy through the registry's dispatch over
// settings of the test's own and a list of running apps it sets.
#include <gtest/gtest.h>

#include <QSettings>

#include "app/RecordingTools.h"
#include "assistant/ToolRegistry.h"
#include "assistant/ToolTesting.h"
#include "config/Settings.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Issue = PreRecordCheck::Issue;

TEST(PreRecordCheckAnswer, NamesEachIssueWithItsAdviceInTheChecksOrder) {
  EXPECT_EQ(preRecordCheckAnswer({}), (Json{{"ok", true}, {"issues", Json::array()}}));
  const Json several = preRecordCheckAnswer({{Issue::quietMic, Issue::noFace, Issue::backlit}});
  EXPECT_EQ(several["ok"], false);
  ASSERT_EQ(several["issues"].size(), 3u);
  EXPECT_EQ(
      several["issues"][0],
      (Json{{"issue", "quietMic"}, {"advice", "The microphone is very quiet. Check the input or move closer to it."}}));
  EXPECT_EQ(several["issues"][1]["issue"], "noFace");
  EXPECT_EQ(several["issues"][2]["advice"],
            "The light is behind you, so your face is dark. Turn to face a window or a lamp.");
}

class RecordingPrivacyTool : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    ToolRegistry::Environment e;
    e.families["recordingPrivacyTools"] = [this](ToolRegistry&) {
      return std::vector{recordingPrivacyTool(*settings, [this] { return running; })};
    };
    tools = std::make_unique<ToolRegistry>(std::move(e));
  }
  ToolResult call(Json arguments) {
    return testing::callTool(*tools, "recording_privacy", std::move(arguments), ToolCallContext::assistant());
  }
  Json ok(Json arguments) {
    const ToolResult r = call(std::move(arguments));
    EXPECT_TRUE(r.ok) << r.text;
    return r.structured.value_or(Json());
  }
  std::string spotlight() const { return settings->text(PrivacyMenuItems::kSpotlightKey, {}); }

  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
  std::vector<PrivacyMenuItems::OfferedApp> running{
      {"org.gnome.Terminal", "Terminal"}, {"firefox", "Firefox"}, {"code", "Visual Studio Code"}};
  std::unique_ptr<ToolRegistry> tools;
};

TEST_F(RecordingPrivacyTool, WritesWhatIsGivenAndAnswersTheSettings) {
  const Json nothing{
      {"desktopIcons", false}, {"notifications", false}, {"onScreen", false}, {"onlyApps", Json::array()}};
  EXPECT_EQ(ok(Json::object()), nothing);
  EXPECT_FALSE(settings->contains(PrivacyMenuItems::kIconsKey)) << "nothing written";

  // By window class and by name in another case, twice the same app: one of each, sorted.
  EXPECT_EQ(ok({{"desktop_icons", true}, {"only_apps", {"FIREFOX", "firefox", "terminal"}}}),
            (Json{{"desktopIcons", true},
                  {"notifications", false},
                  {"onScreen", false},
                  {"onlyApps", {"firefox", "org.gnome.Terminal"}}}));
  EXPECT_EQ(spotlight(), "firefox,org.gnome.Terminal");

  // Values of another type change nothing; the empty list records every app again.
  EXPECT_EQ(ok({{"notifications", "yes"}, {"on_screen", 1}, {"only_apps", {"firefox", 3}}})["onlyApps"],
            (Json{"firefox", "org.gnome.Terminal"}));
  EXPECT_FALSE(settings->boolean(PrivacyMenuItems::kNotificationsKey, false));
  EXPECT_EQ(ok({{"only_apps", Json::array()}, {"on_screen", true}}),
            (Json{{"desktopIcons", true}, {"notifications", false}, {"onScreen", true}, {"onlyApps", Json::array()}}));
  EXPECT_EQ(spotlight(), "");
}

// Names match under full case folding, as the person may type them: a capital
// sharp s, or SS for ß; the identifier itself only exactly.
TEST_F(RecordingPrivacyTool, AppNamesMatchIgnoringCaseAsWrittenInAnyCase) {
  running.push_back({"de.example.Strassenkarte", "Straßenkarte"});
  running.push_back({"org.example.Eau", "Éclair"});
  for (const char* asked : {"STRASSENKARTE", "strassenkarte", "STRAẞENKARTE", "straßenkarte"})
    EXPECT_EQ(ok({{"only_apps", {asked}}})["onlyApps"], Json({"de.example.Strassenkarte"})) << asked;
  EXPECT_EQ(ok({{"only_apps", {"éCLAIR"}}})["onlyApps"], Json({"org.example.Eau"}));
  EXPECT_FALSE(call({{"only_apps", {"DE.EXAMPLE.STRASSENKARTE"}}}).ok) << "an identifier is not a name";
}

TEST_F(RecordingPrivacyTool, AnAppNotRunningFailsTheCallBeforeAnythingIsWritten) {
  ok({{"only_apps", {"code"}}});
  for (const char* name : {"Slack", "Firefox "}) {
    const ToolResult r = call({{"desktop_icons", true}, {"notifications", true}, {"only_apps", {"firefox", name}}});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text,
              std::string("No running app called ") + name + ". Running: Terminal, Firefox, Visual Studio Code.");
  }
  EXPECT_FALSE(settings->boolean(PrivacyMenuItems::kIconsKey, false)) << "a failed call changes nothing";
  EXPECT_FALSE(settings->boolean(PrivacyMenuItems::kNotificationsKey, false));
  EXPECT_EQ(spotlight(), "code");
}

}  // namespace
}  // namespace brevanto
