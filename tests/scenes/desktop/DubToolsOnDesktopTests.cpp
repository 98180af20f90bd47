// An outside agent dubs the example project into Hindi through the program's own
// agent server with the official MCP client (tests/support/mcp/delete-request.mjs):
// the plan answers at once, the translation and the make wait in the floating panel
// until a click allows them, and Sarvam's stand-in on 127.0.0.1 translates and
// speaks. The make is stopped while lines are being spoken: the lines already
// spoken stay in dub.json and the take cache, and the next make, allowed again,
// speaks only the rest.
#include <iostream>

#include <QProcess>

#include "VoiceServicesOnDesktop.h"
#include "dubbing/DubAutomatic.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubScript.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "tools/DubTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int spokenLines(const fs::path& project) {
  const auto dub = DubScript::load(project, "hi");
  return dub ? dub->spokenLineCount() : 0;
}

class DubToolsOnDesktop : public VoiceServicesOnDesktop {};

TEST_F(DubToolsOnDesktop, AnAgentDubsIntoHindiOnceAllowedAndAStoppedMakeKeepsWhatItSpoke) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);
  startWithKeys();
  // Bulbul takes a while over each line, so the make can be stopped part-way.
  const std::string wave = testing::VoiceStandIn::toneWave(900);
  voices->answer("sarvam/text-to-speech", [wave](const testing::VoiceRequest&) {
    const std::string audio = QByteArray::fromStdString(wave).toBase64().toStdString();
    return testing::VoiceAnswer{200, "application/json",
                                dumpCompact(Json{{"request_id", "tts"}, {"audios", Json::array({audio})}}), 1200ms};
  });
  const Json hindi{{"language", "hi"}};

  const AgentAnswer plan = askAsAgent(app(), project.string(), "dub_plan",
                                      {{"language", "hi"}, {"voice", "indian"}, {"translator", "sarvam"}});
  ASSERT_FALSE(plan.isError) << plan.text;
  const int lines = int(DubScript::load(project, "hi")->lines.size());
  ASSERT_GE(lines, 3) << "enough lines to stop between them";

  const AgentAnswer translated = askAsAgent(app(), project.string(), "dub_translate", hindi, [&](AgentApprovalView& v) {
    EXPECT_TRUE(voices->requestsTo("translate").empty()) << "nothing is sent while the person decides";
    allowOnceAtRest(v, "desktop-agent-dub-translate-request");
  });
  ASSERT_FALSE(translated.isError) << translated.text;
  EXPECT_EQ(int(voices->requestsTo("translate").size()), lines);
  EXPECT_EQ(DubScript::load(project, "hi")->translatedLineCount(), lines);

  // The make, stopped once its first lines are spoken.
  QProcess agent;
  agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  agent.start(BV_NODE,
              {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
               QString::fromStdString(app().agentServer().localMCPAddress()), QString::fromStdString(project.string()),
               "dub_generate", QString::fromStdString(hindi.dump())});
  ASSERT_TRUE(agent.waitForStarted(10000));
  AgentApprovals& approvals = app().tools().approvals();
  ASSERT_TRUE(waitFor([&] { return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty(); }));
  allowOnceAtRest(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
  ASSERT_TRUE(waitFor([&] { return spokenLines(project) >= 1; }, 60s)) << "a line is spoken";
  dubCenter({}).cancel(project, "hi");
  ASSERT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s));
  const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
  ASSERT_TRUE(said.is_object());
  EXPECT_TRUE(said.value("isError", false)) << "a stopped make is no finished dub: " << said.dump();
  const int kept = spokenLines(project);
  EXPECT_GE(kept, 1);
  EXPECT_LT(kept, lines) << "stopped part-way";
  const auto asked = voices->requestsTo("text-to-speech").size();
  EXPECT_LT(int(asked), lines);

  // Allowed again, the make speaks only the lines the stopped one left.
  const AgentAnswer made = askAsAgent(app(), project.string(), "dub_generate", {{"language", "hi"}, {"open", false}},
                                      [&](AgentApprovalView& v) { allowOnceAtRest(v); });
  ASSERT_FALSE(made.isError) << made.text;
  EXPECT_EQ(spokenLines(project), lines);
  EXPECT_EQ(int(voices->requestsTo("text-to-speech").size()), lines) << "no line is paid for twice";
  EXPECT_TRUE(fs::exists(project / "dub" / "hi" / "mix.caf"));
  std::cout << "dub over MCP: " << lines << " lines; the stopped make kept " << kept << " (" << asked
            << " spoken) and told the agent: " << said.value("text", std::string()) << "\n";
}

// The example's edit cut to its first 4 s (so that four renders stay quick), with a
// finished dub: a mix of the recording's length, its words, and its edit kept as a version.
void finishedDub(const fs::path& project, const std::string& language, std::chrono::seconds created) {
  const Manifest manifest = Manifest::load(project);
  EditDocument document = EditDocument::load(project, manifest);
  document.timeline.segments.resize(1);
  document.timeline.segments[0].sourceEndMs = document.timeline.segments[0].sourceStartMs + 4000;
  document.save(project);
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = language;
  s.voice = {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  s.createdAt = std::chrono::system_clock::time_point(created);
  const fs::path tone = testing::makeTone(project / ("tone-" + language + ".wav"), 3, 48000, 1);
  const fs::path mix = project / DubScript::mixPath(language);
  fs::create_directories(mix.parent_path());
  DubEngine::placeClip(tone, mix, 200, manifest.duration * 1000);
  fs::remove(tone);
  DubCenter::saveDubTranscript({Word{"namaste", 300, 900, std::nullopt, {}}, Word{"doston", 1000, 1600, std::nullopt, {}}},
                               s, project);
  s.versionID = DubCenter::saveDubVersion(s, document, project).id;
  s.save(project);
}

TEST_F(DubToolsOnDesktop, AnAgentExportsTwoFinishedDubsAndOneMultiLanguageFileThroughTheMCPClient) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);
  finishedDub(project, "hi", std::chrono::seconds(10));
  finishedDub(project, "ta", std::chrono::seconds(20));
  startWithKeys();
  const AgentAnswer exported = askAsAgent(app(), project.string(), "export_dub", {{"preset", "tiny720"}});
  ASSERT_FALSE(exported.isError) << exported.text;
  const Json j = Json::parse(exported.text, nullptr, false);
  ASSERT_TRUE(j.is_object()) << exported.text;
  ASSERT_EQ(j["files"].size(), 5u) << exported.text;
  for (const auto& file : j["files"]) EXPECT_TRUE(fs::exists(file.get<std::string>())) << file;
  const std::string multitrack = j["multitrack"];
  EXPECT_TRUE(multitrack.ends_with("Example \u00B7 English + Hindi + Tamil.mp4")) << multitrack;
  const auto streams = testing::ffprobe(multitrack, {"-show_streams"})["streams"];
  ASSERT_EQ(streams.size(), 4u);
  std::vector<std::string> tags;
  for (std::size_t i = 1; i < streams.size(); ++i)
    tags.push_back(streams[i]["tags"].value("language", "") + " " + streams[i]["tags"].value("handler_name", "") +
                   (streams[i]["disposition"]["default"] == 1 ? " default" : ""));
  EXPECT_EQ(tags, (std::vector<std::string>{"eng English default", "hin Hindi dub", "tam Tamil dub"}));
  const auto picture = [](const std::string& file) {
    return testing::ffprobe(file, {"-select_streams", "v:0", "-show_entries", "packet=size,pts,flags"})["packets"];
  };
  EXPECT_TRUE(picture(multitrack) == picture(j["original"])) << "the same picture packets as the original export";
  for (const auto& file : j["files"]) {
    const std::string path = file;
    if (!path.ends_with(".mp4")) continue;
    // Each plays: every frame and sample decodes.
    testing::ffmpeg({"-v", "error", "-xerror", "-i", path, "-map", "0", "-f", "null", "-"});
  }
  std::cout << "export_dub over MCP: " << j["files"].dump() << "\n";
}

}  // namespace
}  // namespace brevanto
