// companion_status and companion_pairing_code through the registry's dispatch, on a
// companion service whose link state the test sets as the phone link would.
#include <gtest/gtest.h>

#include <QByteArray>

#include "ToolsFixture.h"
#include "link/CompanionService.h"

namespace brevanto {
namespace {

using Angle = CompanionService::CameraAngle;

// The service belongs to the fixture and the host gets a plain pointer to it, so a test changes
// the link directly and the next tool call sees it.
class CompanionTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.link = &link;
  }
  CompanionService link;
};

TEST_F(CompanionTools, WithTheLinkOffTheStatusAnswersAndNoCodeIsMade) {
  // Counts the codes made, to show that a refused call doesn't reach the maker.
  int made = 0;
  link.makePairingCode = [&made] {
    ++made;
    return std::optional(PairingCode{Uuid::random(), "Desk", "t", "127.0.0.1", 1, LinkBytes{"1234"}});
  };
  // Asked before any state is set, so this is the service as constructed: off, with no error.
  const ToolResult state = call("companion_status", Json::object());
  ASSERT_TRUE(state.ok) << state.text;
  EXPECT_EQ(state.structured->at("enabled"), false);
  EXPECT_EQ(state.structured->at("error"), nullptr);
  // The last two rows differ in the error alone. With a reason to give, the tool answers with it
  // instead of asking for patience.
  const struct {
    const char* name;
    bool enabled, running;
    std::optional<std::string> error;
    std::string answer;
  } refusals[] = {
      {"off", false, false, std::nullopt, "The iPhone link is off. The person turns it on in Settings \u203A iPhone."},
      {"starting", true, false, std::nullopt, "The iPhone link is still starting. Try again in a moment."},
      {"failed to start", true, false, "Port 7000 is taken.", "Port 7000 is taken."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    link.setLinkState(c.enabled, c.running, c.error);
    const ToolResult code = call("companion_pairing_code", Json::object());
    EXPECT_FALSE(code.ok);
    EXPECT_EQ(code.text, c.answer);
  }
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(call("companion_pairing_code", Json::object(), ToolCallContext::agent("far", true)).ok);
}

TEST_F(CompanionTools, APairingLinkCarriesTheCodeForTwoMinutes) {
  link.setLinkState(true, true, std::nullopt);
  link.makePairingCode = [] {
    return std::optional(PairingCode{Uuid::random(), "Desk", "once", "10.0.0.2", 7001, LinkBytes{"4321"}});
  };
  const ToolResult code = call("companion_pairing_code", Json::object());
  ASSERT_TRUE(code.ok) << code.text;
  EXPECT_EQ(code.structured->at("machine"), "Desk");
  EXPECT_EQ(code.structured->at("expiresInSeconds"), 120);
  const std::string url = code.structured->at("url");
  ASSERT_TRUE(url.starts_with("brevanto://pair?d=")) << url;
  const std::string data = url.substr(18);
  EXPECT_EQ(data.find('='), std::string::npos) << "no padding";
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(data), QByteArray::Base64UrlEncoding);
  const Json sent = parseJson(decoded.toStdString());
  EXPECT_EQ(sent.at("token"), "once");
  EXPECT_EQ(sent.at("port"), 7001);
  // The link keeps the code it handed out, so the token can be compared when a phone presents it.
  EXPECT_EQ(link.pairingCode()->token, "once");
  // Some time has passed since the code was made, so what is left can't exceed 120 s; the lower
  // bound leaves ten seconds for a slow machine.
  const auto left = link.pairingExpiry() - std::chrono::system_clock::now();
  EXPECT_GT(left, std::chrono::seconds(110));
  EXPECT_LE(left, std::chrono::seconds(120));
}

TEST_F(CompanionTools, TheStatusListsWhatTheLinkHolds) {
  link.setLinkState(true, true, std::nullopt);
  const Uuid phone = *Uuid::parse("6F1B2C3D-0000-4000-8000-00000000D001");
  link.setDevices({{phone, "Ada's iPhone", {}, LinkDate{1'767'000'002}}}, {phone});
  Angle b;
  b.id = "A2";
  b.name = "Phone b";
  // Each sample is sent, remote and received time in seconds. The first gives 10.06234 - (10.0 +
  // 10.1) / 2 = 0.01234 s with a round trip of 0.1 s. The second took 0.4 s, so its offset of
  // -0.15 s is passed over.
  b.clock.samples = {{10.0, 10.06234, 10.1}, {20.0, 20.05, 20.4}};
  Angle a;
  a.id = "A1";
  a.name = "Phone a";
  a.info = {"iPhone 15", {"wide", "ultraWide"}, 60, false};
  link.setCameras({{"A2", b}, {"A1", a}});
  link.setSelectedCameras({"A1"});
  std::vector<CompanionService::PendingTake> takes;
  // T0 to T24 are five more than the answer holds, so its list starts at T5.
  for (int i = 0; i < 25; ++i) {
    CompanionService::PendingTake take;
    take.id = "T" + std::to_string(i);
    take.deviceName = "Ada's iPhone";
    take.state = CompanionService::PendingTake::State::waitingForFile;
    takes.push_back(take);
  }
  link.setTakes(takes);
  // Twelve are added and ten are listed, the newest first: item 11 down to item 2.
  for (int i = 0; i < 12; ++i) link.addTransfer({"item " + std::to_string(i), "Ada's iPhone", {}, "Saved", true, {}});

  const ToolResult state = call("companion_status", Json::object());
  ASSERT_TRUE(state.ok) << state.text;
  const Json& s = *state.structured;
  // The pairing date is counted in seconds from the Unix epoch and is written out in UTC.
  EXPECT_EQ(
      s.at("paired")[0],
      (Json{
          {"id", phone.text()}, {"name", "Ada's iPhone"}, {"connected", true}, {"pairedAt", "2025-12-29T09:20:02Z"}}));
  ASSERT_EQ(s.at("cameras").size(), 2u);
  const Json& first = s.at("cameras")[0];
  EXPECT_EQ(first.at("name"), "Phone a") << "sorted by name";
  EXPECT_EQ(first.at("summary"), "Connecting\u2026");
  EXPECT_EQ(first.at("warning"), nullptr);
  EXPECT_EQ(first.at("recordsWithNextTake"), true);
  EXPECT_EQ(first.at("maxFPS"), 60);
  EXPECT_FALSE(first.contains("clockOffsetMs")) << "no samples";
  const Json& second = s.at("cameras")[1];
  EXPECT_EQ(second.at("clockOffsetMs"), 12.3) << "the shorter round trip: 0.01234 s";
  EXPECT_EQ(second.at("bestRoundTripMs"), 100.0);
  ASSERT_EQ(s.at("takes").size(), 20u);
  EXPECT_EQ(s.at("takes")[0].at("takeID"), "T5") << "the last 20";
  EXPECT_EQ(s.at("takes")[0].at("state"), "waiting for iPhone file");
  EXPECT_EQ(s.at("takes")[0].at("project"), nullptr);
  ASSERT_EQ(s.at("transfers").size(), 10u);
  EXPECT_EQ(s.at("transfers")[0].at("title"), "item 11") << "newest first";
  EXPECT_EQ(s.at("transfers")[0].at("progress"), nullptr);
}

}  // namespace
}  // namespace brevanto
