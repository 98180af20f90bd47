#include <gtest/gtest.h>

#include <set>

#include "ToolsFixture.h"
#include "support/MediaFiles.h"
#include "support/SseStandIn.h"
#include "tools/ScreenTextTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string drawn(int x, int y, const std::string& text) {
  return std::string("drawtext=fontfile=") + kFont + ":fontcolor=black:fontsize=26:x=" + std::to_string(x) +
         ":y=" + std::to_string(y) + ":text='" + text + "'";
}

// What the screen shows, with where each line was drawn (its top, in pixels of
// a 1280 × 720 screen): six items to hide and four that only look like them.
struct Drawn {
  std::string kind;
  std::string text;
  int y;
};
const std::vector<Drawn>& page() {
  static const std::vector<Drawn> lines{
      {"api_key", "AWS_ACCESS_KEY_ID AKIAXMPLQWERTYZ23456", 40},
      {"token", "Authorization\\: Bearer abcDEF234ghiJKL567", 100},
      {"password", "Password\\: hunter2hunter", 160},
      {"email", "Contact ada.lovelace@example.com", 220},
      {"card", "Card 4242 4242 4242 4242", 280},
      {"phone", "Phone +1 (555) 867-5309", 340},
      {"", "sha d41d8cd98f00b204e9800998ecf8427e", 420},
      {"", "id 123e4567-e89b-12d3-a456-426614174000", 480},
      {"", "Password\\: ******", 540},
      {"", "git@github.com\\:team/app.git", 600},
  };
  return lines;
}

void writeScreen(const fs::path& file, double seconds) {
  std::string vf;
  for (const Drawn& d : page()) vf += drawn(60, d.y, d.text) + ",";
  vf += std::string("drawbox=x=900:y=600:w=200:h=60:color=0x1a73e8:t=fill,drawtext=fontfile=") + kBold +
        ":fontcolor=white:fontsize=26:x=955:y=617:text='Export'";
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1280x720:r=10:d=" + std::to_string(seconds), "-vf", vf, "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

class ScreenTextTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    SensitiveText::forgetScans();
    project = demo();
    writeScreen(project / "screen.mov", 6.5);
    ToolRegistry::Environment e;
    ScreenTextSetup setup;
    setup.scan.workers = 4;
    setup.model = [this] { return LocalModel(modelSettings); };
    e.families = {{"screenTextTools", [this, setup](ToolRegistry&) { return screenTextTools(host, setup); }},
                  {"sensitiveTools", [this, setup](ToolRegistry&) { return sensitiveTools(host, setup); }}};
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // A call as the person. A scan reads every frame with Tesseract: on a busy machine
  // it may take longer than the registry tests' usual wait.
  ToolResult call(const std::string& name, Json arguments) {
    std::optional<ToolResult> out;
    testing::startCall(registry(), name, std::move(arguments), ToolCallContext::person(), out);
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 300'000));
    return out.value_or(ToolResult::failure("no result"));
  }

  Json at(Json arguments) const {
    arguments["project"] = project.string();
    return arguments;
  }

  fs::path project;
  LLMProviderSettings modelSettings;  // this computer has no model unless a test sets one
};

TEST_F(ScreenTextTools, FindsEachPrivateItemOnceAndNoLookAlike) {
  const ToolResult result = call("find_sensitive_text", at({{"use_model", false}}));
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer["model_used"], false);
  EXPECT_EQ(answer["notes"], Json::array());
  std::multiset<std::string> kinds;
  for (const Json& f : answer["findings"]) {
    kinds.insert(f["kind"].get<std::string>());
    // Each finding lies over the line its kind was drawn on, for the whole take.
    const auto drawnLine = std::ranges::find(page(), f["kind"].get<std::string>(), &Drawn::kind);
    ASSERT_NE(drawnLine, page().end());
    EXPECT_NEAR(f["box"]["y"].get<double>() * 720, drawnLine->y + 14, 14) << f.dump();
    EXPECT_GT(f["box"]["x"].get<double>() * 1280, 120) << f.dump();
    EXPECT_EQ(f["from"], 0);
    EXPECT_NEAR(f["to"].get<double>(), 6.4, 0.01);
    EXPECT_EQ(f["source"], "pattern");
  }
  EXPECT_EQ(kinds, (std::multiset<std::string>{"api_key", "token", "password", "email", "card", "phone"}))
      << answer.dump(1);
  EXPECT_EQ(answer["count"], 6);
  // The previews never hold the value.
  std::set<std::string> previews;
  for (const Json& f : answer["findings"]) previews.insert(f["preview"].get<std::string>());
  EXPECT_EQ(previews,
            (std::set<std::string>{"AKI…3456", "abc…L567", "•••• (13 chars)", "a…@example.com", "…4242", "…5309"}))
      << answer.dump(1);
  EXPECT_FALSE(result.text.find("hunter2hunter") != std::string::npos);

  // The same call again answers from the scan just made (a note put in the kept scan
  // comes back): the screen is not read.
  ASSERT_EQ(SensitiveScanCache::entries().size(), 1u);
  SensitiveScanCache::entries().begin()->second.notes = {"kept"};
  const ToolResult again = call("find_sensitive_text", at({{"use_model", false}, {"kinds", {"email", "nonsense"}}}));
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ((*again.structured)["notes"], Json::array({"kept"}));
  EXPECT_EQ((*again.structured)["count"], 1);
  EXPECT_EQ((*again.structured)["findings"][0]["kind"], "email");
  EXPECT_EQ((*call("find_sensitive_text", at({{"use_model", false}, {"kinds", Json::array()}})).structured)["count"],
            0);
  // Without the recording the kept scan is not answered for it.
  fs::remove(project / "screen.mov");
  EXPECT_EQ(call("find_sensitive_text", at({{"use_model", false}})).text,
            "Couldn't read the screen recording, so nothing was checked.");
}

TEST_F(ScreenTextTools, BlursEveryFindingInOneStepOverWhereItWasDrawn) {
  const ToolResult result = call("blur_sensitive_text", at({{"use_model", false}, {"style", "pixelate"}}));
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer["added"], 6) << answer.dump();
  const EditDocument saved = savedEdit(project);
  std::set<std::string> titles;
  for (const TrackItem& item : saved.allItems()) {
    if (item.kind != TrackItem::Kind::mask) continue;
    titles.insert(item.title);
    EXPECT_EQ(item.maskStyle, MaskStyle::pixelate);
    // Seen from the take's first frame: covered from it at once, with no fade-in
    // that would let the value show through, and faded out only after its span.
    EXPECT_EQ(item.anchor, Anchor::output(0));
    EXPECT_NEAR(item.durationMs, 6400 + 120, 1);
    EXPECT_EQ(item.fadeInMs, 0);
    EXPECT_EQ(item.fadeOutMs, 120);
    EXPECT_GE(item.box.w, 0.02);
  }
  EXPECT_EQ(titles, (std::set<std::string>{"Pixelate (api_key)", "Pixelate (token)", "Pixelate (password)",
                                           "Pixelate (email)", "Pixelate (card)", "Pixelate (phone)"}));

  // Picking findings that the scan doesn't have adds nothing.
  const ToolResult none = call("blur_sensitive_text", at({{"use_model", false}, {"ids", {"s99"}}}));
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ((*none.structured)["message"], "No findings match those ids/kinds.");
}

TEST_F(ScreenTextTools, WithoutALocalModelOnlyThePatternsAreChecked) {
  const ToolResult result = call("find_sensitive_text", at({{"interval_ms", "fast"}}));
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ((*result.structured)["model_used"], false);
  ASSERT_EQ((*result.structured)["notes"].size(), 1u);
  EXPECT_EQ((*result.structured)["notes"][0].get<std::string>().rfind("No language model is set up", 0), 0u);
}

TEST_F(ScreenTextTools, ZoomsOnALabelOrSaysWhereItLooked) {
  const ToolResult result = call("zoom_to_text", at({{"text", "export"}}));
  ASSERT_TRUE(result.ok) << result.text;
  const Json& found = (*result.structured)["found"];
  EXPECT_EQ(found["atMs"], 0);
  EXPECT_NEAR(found["x"].get<double>(), 1000.0 / 1280, 0.02);
  EXPECT_NEAR(found["y"].get<double>(), 630.0 / 720, 0.03);
  EXPECT_EQ(found["line"], "Export");
  EXPECT_EQ((*result.structured)["alsoSeenAtMs"], Json({2000, 4000, 6000}));
  // The rest is the edit summary of any edit tool: a zoom keeps the length and
  // takes no word out of the edit, nor brings one back.
  const Json& summary = *result.structured;
  EXPECT_EQ(summary["applied"], 1);
  EXPECT_EQ(summary["skipped"], Json::array());
  EXPECT_EQ(summary["secondsBefore"], summary["secondsAfter"]);
  EXPECT_EQ(summary["wordsCut"], "");
  EXPECT_EQ(summary["wordsRestored"], "");
  // Listed with the editing tools, where `?toolsets=edit` offers it.
  ASSERT_NE(registry().tool("zoom_to_text"), nullptr);
  EXPECT_EQ(registry().tool("zoom_to_text")->toolset, "edit");
  const EditDocument saved = savedEdit(project);
  ASSERT_EQ(saved.timeline.zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(saved.timeline.zooms[0].scale, 1.8);

  const ToolResult miss = call("zoom_to_text", at({{"text", "Import"}}));
  EXPECT_FALSE(miss.ok);
  EXPECT_EQ(miss.text, "Couldn't find “Import” on screen. Check the spelling as it appears.");
  const ToolResult moment = call("zoom_to_text", at({{"text", "Import"}, {"output_ms", 3000}}));
  EXPECT_EQ(moment.text, "Couldn't find “Import” on screen at that moment. Check the spelling as it appears.");
  EXPECT_EQ(call("zoom_to_text", at({{"text", "  "}})).text, "Pass `text`.");
  // Too late in the edit for a zoom of 0.3 s: the refusal is the tool's answer.
  const ToolResult late = call("zoom_to_text", at({{"text", "Export"}, {"output_ms", 6300}}));
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.text, "zoom shorter than 0.3 s");
}

// ---- the review by the model on this computer --------------------------------------

testing::SseFixture verdicts(const std::string& flagged) {
  return testing::SseFixture::chatAnswer("{\"flagged\": " + flagged + "}");
}

TEST(SensitiveTextReviewRequests, GoInBatchesOfTwentyFiveAndCountFailures) {
  testing::ensureOffscreenApplication();
  testing::SseStandIn server;
  // An answer that isn't JSON fails its batch without a retry.
  const testing::SseFixture failure = testing::SseFixture::chatAnswer("not JSON");
  server.script(
      {verdicts(R"([{"line": 3, "kind": "name"}, {"line": 25, "kind": "name"}, {"line": -1, "kind": "name"}])"),
       failure, verdicts(R"([{"line": 9, "kind": "address"}])")});
  std::vector<std::string> texts;
  for (int i = 0; i < 60; ++i) texts.push_back("Line " + std::to_string(i));
  LLMProviderSettings local;
  local.preset = LLMProviderPreset::thisMac;
  local.baseURL = server.address("/v1");
  const SensitiveText::Review review = testing::awaitTask(SensitiveText::reviewLines(texts, LocalModel(local)));
  EXPECT_EQ(review.flagged, (std::set<std::string>{"Line 3", "Line 59"}));
  EXPECT_EQ(review.failedBatches, 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const Json first = parseJson(requests[0].body);
  EXPECT_EQ(first["messages"][0]["content"], std::string(SensitiveText::reviewInstructions()));
  const std::string prompt = first["messages"][1]["content"];
  EXPECT_EQ(prompt.rfind("Lines:\n[0] Line 0\n[1] Line 1\n", 0), 0u);
  EXPECT_NE(prompt.find("[24] Line 24"), std::string::npos);
  EXPECT_EQ(prompt.find("Line 25"), std::string::npos);
  EXPECT_EQ(first["response_format"]["json_schema"]["schema"]["properties"]["flagged"]["maxItems"], 40);
  EXPECT_EQ(parseJson(requests[2].body)["messages"][1]["content"].get<std::string>().rfind("Lines:\n[0] Line 50\n", 0),
            0u);

  // A model server on another computer is never sent the lines, nor is anything
  // sent for an empty list.
  LLMProviderSettings away = local;
  away.baseURL = "http://192.0.2.10:8080/v1";
  const SensitiveText::Review refused = testing::awaitTask(SensitiveText::reviewLines(texts, LocalModel(away)));
  EXPECT_TRUE(refused.flagged.empty());
  EXPECT_EQ(refused.failedBatches, 0);
  EXPECT_TRUE(testing::awaitTask(SensitiveText::reviewLines({}, LocalModel(local))).flagged.empty());
  EXPECT_EQ(server.requests().size(), 3u);
}

// A review answer that can't be read is counted, and the log never repeats it: it
// may quote a line of the screen.
std::vector<std::string>& loggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST(SensitiveTextReviewRequests, KeepTheAnswersOutOfTheLog) {
  testing::ensureOffscreenApplication();
  testing::SseStandIn server;
  server.script({testing::SseFixture::chatAnswer(R"({"flagged": "Jane Doe, 12 Elm Street)")});
  LLMProviderSettings local;
  local.preset = LLMProviderPreset::thisMac;
  local.baseURL = server.address("/v1");
  loggedLines().clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        loggedLines().push_back(message.toStdString());
      });
  const SensitiveText::Review review =
      testing::awaitTask(SensitiveText::reviewLines({"Jane Doe, 12 Elm Street"}, LocalModel(local)));
  qInstallMessageHandler(previous);
  EXPECT_EQ(review.failedBatches, 1);
  ASSERT_FALSE(loggedLines().empty());
  for (const std::string& line : loggedLines()) EXPECT_EQ(line.find("Elm Street"), std::string::npos) << line;
}

}  // namespace
}  // namespace brevanto
