// An outside agent dubs the example project into Hindi through the program's own
// agent server with the official MCP client (tests/support/mcp/delete-request.mjs):
// the plan answers at once, the translation and the make wait in the floating panel
// until a click allows them, and Sarvam's stand-in on 127.0.0.1 translates and
// speaks. The make is stopped while lines are being spoken: the lines already
// spoken stay in dub.json and the take cache, and the next make, allowed again,
// speaks only the rest.
#include <iostream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include "VoiceServicesOnDesktop.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "dubbing/DubAutomatic.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubScript.h"
#include "editor/dubsheet/DubSheet.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "foundation/Json.h"
#include "support/DesktopHands.h"
#include "support/MediaFiles.h"
#include "support/SseStandIn.h"
#include "support/qt/WidgetHands.h"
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

  // No approval callback is passed here, so a plan that began to ask for permission would not get
  // its click.
  const AgentAnswer plan = askAsAgent(app(), project.string(), "dub_plan",
                                      {{"language", "hi"}, {"voice", "indian"}, {"translator", "sarvam"}});
  ASSERT_FALSE(plan.isError) << plan.text;
  // The plan has saved its script by the time it answers. This count is the yardstick for the
  // translated, spoken and requested lines below.
  const int lines = int(DubScript::load(project, "hi")->lines.size());
  // With three lines, one can be saved and another be under way when the stop arrives, and one is
  // still left unspoken.
  ASSERT_GE(lines, 3) << "enough lines to stop between them";

  // The callback runs while the request waits in the panel, so checking for an empty request list
  // before the click shows that permission comes ahead of any traffic.
  const AgentAnswer translated = askAsAgent(app(), project.string(), "dub_translate", hindi, [&](AgentApprovalView& v) {
    EXPECT_TRUE(voices->requestsTo("translate").empty()) << "nothing is sent while the person decides";
    allowOnceAtRest(v, "desktop-agent-dub-translate-request");
  });
  ASSERT_FALSE(translated.isError) << translated.text;
  // One request per line: a retry or a line sent twice would raise the count above the script's.
  EXPECT_EQ(int(voices->requestsTo("translate").size()), lines);
  EXPECT_EQ(DubScript::load(project, "hi")->translatedLineCount(), lines);

  // The make, stopped once its first lines are spoken.
  QProcess agent;
  // The client is started by hand because askAsAgent returns only with the final answer, while
  // this test has to cancel in the middle of the call.
  agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  // Standard error goes to the test's own output, so standard output holds just the JSON that is
  // parsed below.
  agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  agent.start(BV_NODE,
              {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
               QString::fromStdString(app().agentServer().localMCPAddress()), QString::fromStdString(project.string()),
               "dub_generate", QString::fromStdString(hindi.dump())});
  ASSERT_TRUE(agent.waitForStarted(10000));
  AgentApprovals& approvals = app().tools().approvals();
  // The order of the conditions matters: panel() can be null until a request has come in, so it is
  // tested before isShown().
  ASSERT_TRUE(waitFor([&] { return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty(); }));
  allowOnceAtRest(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
  // The count comes from the saved script, so the cancel below is sent only once at least one line
  // is on disk to be kept.
  ASSERT_TRUE(waitFor([&] { return spokenLines(project) >= 1; }, 60s)) << "a line is spoken";
  dubCenter({}).cancel(project, "hi");
  // Polled rather than waited for with a blocking call, because the server that must answer the
  // agent runs in this same program.
  ASSERT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s));
  // With exceptions turned off, malformed output gives a discarded value, and the is_object check
  // reports it as a plain test failure.
  const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
  ASSERT_TRUE(said.is_object());
  EXPECT_TRUE(said.value("isError", false)) << "a stopped make is no finished dub: " << said.dump();
  // Read after the agent has ended, so a line saved while the cancel was taking effect is counted
  // too.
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
  // Expects the example to have a segment, and measures the new end from that segment's own start.
  // A second call for another language leaves the same 4 s, so both dubs keep the same edit.
  document.timeline.segments.resize(1);
  document.timeline.segments[0].sourceEndMs = document.timeline.segments[0].sourceStartMs + 4000;
  document.save(project);
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = language;
  s.voice = {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  // The caller gives seconds since the epoch, so two dubs get distinct, repeatable times whatever
  // the clock says.
  s.createdAt = std::chrono::system_clock::time_point(created);
  const fs::path tone = testing::makeTone(project / ("tone-" + language + ".wav"), 3, 48000, 1);
  // The mix goes where the script looks for it. Its folder has to exist before the clip is placed,
  // and the tone is only raw material, removed afterwards.
  const fs::path mix = project / DubScript::mixPath(language);
  fs::create_directories(mix.parent_path());
  // The manifest's duration is in seconds and the length here is in milliseconds: a 30 s recording
  // gives 30000.
  DubEngine::placeClip(tone, mix, 200, manifest.duration * 1000);
  fs::remove(tone);
  DubCenter::saveDubTranscript(
      {Word{"namaste", 300, 900, std::nullopt, {}}, Word{"doston", 1000, 1600, std::nullopt, {}}}, s, project);
  // The version is saved first because its id has to be in the script when the script is written
  // on the next line.
  s.versionID = DubCenter::saveDubVersion(s, document, project).id;
  s.save(project);
}

TEST_F(DubToolsOnDesktop, AnAgentExportsTwoFinishedDubsAndOneMultiLanguageFileThroughTheMCPClient) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);
  // Both dubs are on disk before the program starts. Their times, 10 and 20, put Hindi before
  // Tamil.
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
  // One picture stream and three sound streams: the original language and the two dubs.
  ASSERT_EQ(streams.size(), 4u);
  std::vector<std::string> tags;
  // Starts at 1 to skip the picture stream. Each sound becomes one string, such as "eng English
  // default", so the comparison below checks language, name, order and that the original alone is
  // the default.
  for (std::size_t i = 1; i < streams.size(); ++i)
    tags.push_back(streams[i]["tags"].value("language", "") + " " + streams[i]["tags"].value("handler_name", "") +
                   (streams[i]["disposition"]["default"] == 1 ? " default" : ""));
  EXPECT_EQ(tags, (std::vector<std::string>{"eng English default", "hin Hindi dub", "tam Tamil dub"}));
  // Lists the size, time and flags of each picture packet without decoding. Pictures encoded anew
  // with other settings would hardly match in all three.
  const auto picture = [](const std::string& file) {
    return testing::ffprobe(file, {"-select_streams", "v:0", "-show_entries", "packet=size,pts,flags"})["packets"];
  };
  EXPECT_TRUE(picture(multitrack) == picture(j["original"])) << "the same picture packets as the original export";
  for (const auto& file : j["files"]) {
    const std::string path = file;
    // The list can hold files other than films, and only the films are decoded. With -xerror
    // ffmpeg stops at an error instead of carrying on past it.
    if (!path.ends_with(".mp4")) continue;
    // Each plays: every frame and sample decodes.
    testing::ffmpeg({"-v", "error", "-xerror", "-i", path, "-map", "0", "-f", "null", "-"});
  }
  std::cout << "export_dub over MCP: " << j["files"].dump() << "\n";
}

// As a person new to it: the example opened in its editor, Dub, Hindi, an ElevenLabs
// stock voice and Sarvam's translation picked by clicks, a line's translation typed
// over, the dub made and exported from the sheet; every file it wrote decodes.
TEST_F(DubToolsOnDesktop, APersonDubsTheExampleIntoHindiFromTheEditorsDubSheet) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);
  {
    // The shortened edit is saved before the editor opens the project, and the block ends the life
    // of these copies so that later checks can't read them by mistake.
    const Manifest manifest = Manifest::load(project);
    EditDocument document = EditDocument::load(project, manifest);
    document.timeline.segments.resize(1);
    document.timeline.segments[0].sourceEndMs = document.timeline.segments[0].sourceStartMs + 5000;
    document.save(project);
  }
  voices->answer("v1/voices", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{
        200, "application/json",
        R"({"voices":[{"voice_id":"aria-1","name":"Aria"},{"voice_id":"roger-2","name":"Roger"}]})"};
  });
  // The credit label shows what is left: 10000 - 1200 = 8,800.
  voices->answer("user/subscription", [](const testing::VoiceRequest&) {
    return testing::VoiceAnswer{200, "application/json", R"({"character_count":1200,"character_limit":10000})"};
  });
  // A language model on this computer, which shortens a line that runs too long.
  testing::SseStandIn model;
  // The id 0 refers to the script's first line, the one typed over below, and the text is what
  // that line must hold after Shorter is clicked.
  model.script({testing::SseFixture::chatAnswer(R"({"lines":[{"id":0,"text":"namaste doston"}]})")});
  LLMProviderSettings chosen;
  chosen.preset = LLMProviderPreset::thisMac;
  chosen.baseURL = model.address("/v1");
  chosen.modelId = "local-chat";
  chosen.save(*settings);
  startWithKeys();
  app().openProject(project);
  QWidget* window = program->windows().window(SceneID::editor, project);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  testing::bringToFront(*window);
  testing::shownAtRest(*window);
  auto* strip = window->findChild<EditToolStrip*>(QStringLiteral("editToolStrip"));
  ASSERT_NE(strip, nullptr);
  // The Dub button may still be disabled just after the window opens, and a click then would do
  // nothing.
  ASSERT_TRUE(waitFor([&] { return strip->button(ToolEntryID::dub)->isEnabled(); }, 60s));
  testing::clickHandled(*strip->button(ToolEntryID::dub));
  ASSERT_TRUE(waitFor([&] { return qobject_cast<DubSheet*>(strip->openSheet()) != nullptr; }));
  auto* sheet = qobject_cast<DubSheet*>(strip->openSheet());
  testing::shownAtRest(*sheet);
  DubSheetModel& dub = sheet->model();
  ASSERT_TRUE(waitFor([&] { return sheet->findChild<QLabel*>("credit")->isVisible(); }))
      << "the credit left shows: key " << dub.elevenLabsKey() << ", asked "
      << voices->requestsTo("user/subscription").size() << ", credit " << dub.credit().has_value();
  EXPECT_EQ(sheet->findChild<QLabel*>("credit")->text(), QStringLiteral("ElevenLabs: 8,800 credits left"));

  // Hindi from the language list: opened, typed into, chosen with Return.
  auto* language = sheet->findChild<QComboBox*>("language");
  testing::clickHandled(*language);
  // Typing waits for the open list; keys sent earlier would go to whatever had the focus.
  ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
  testing::hands::type("Hindi");
  testing::keyHandled("Return");
  ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == nullptr; }));
  EXPECT_EQ(dub.language(), "hi");
  // A row is clicked once it is scrolled into view, as a person would.
  auto* choices = sheet->findChild<QScrollArea*>("choices");
  // Finds the radio button inside the named row and scrolls it into view with a margin. The sheet
  // must be at rest before the button is returned, because the click goes to a place on the
  // screen.
  const auto rowButton = [&](const char* row) {
    QRadioButton* button = sheet->findChild<QWidget*>(row)->findChild<QRadioButton*>();
    choices->ensureWidgetVisible(button, 20, 60);
    testing::shownAtRest(*sheet);
    return button;
  };
  testing::clickHandled(*rowButton("voice.elevenStock"));
  ASSERT_TRUE(waitFor([&] { return !dub.elevenVoices().empty(); }))
      << "the stock voices are fetched: kind " << int(dub.voiceKind()) << ", asked "
      << voices->requestsTo("voices").size() << ", enabled " << rowButton("voice.elevenStock")->isEnabled();
  EXPECT_EQ(dub.elevenVoice(), "aria-1");
  testing::clickHandled(*rowButton("translator.sarvam"));
  EXPECT_EQ(dub.translator(), DubTranslator::sarvam);
  // No button has been pressed yet; the choices alone lead to a plan, seen by its script carrying
  // the chosen voice.
  ASSERT_TRUE(waitFor([&] { return dub.script() && dub.script()->voice.id == "aria-1"; })) << "planned";
  testing::shownAtRest(*sheet);
  shoot(*sheet, "desktop-dub-sheet-choices");

  // The same button serves each stage, from Translate to Make the Dub to Export, so its text is
  // checked before each click.
  QPushButton* main = sheet->mainButton();
  ASSERT_TRUE(main->text().startsWith("Translate")) << main->text().toStdString();
  testing::clickHandled(*main);
  // Waits first for the start and then for the end, since a sheet that has not begun is not busy
  // either.
  ASSERT_TRUE(waitFor([&] { return dub.started(); }, 60s)) << dub.error().value_or("");
  ASSERT_TRUE(waitFor([&] { return !dub.isBusy(); }, 60s));
  EXPECT_FALSE(voices->requestsTo("sarvam/translate").empty());

  // The first line typed over, far too long for its time, saved with Return, then
  // made shorter by the language model.
  QWidget* first = sheet->findChild<QWidget*>("line.0");
  ASSERT_NE(first, nullptr);
  auto* field = first->findChild<QPlainTextEdit*>("translation");
  ASSERT_TRUE(waitFor([&] { return field->isVisible(); }));
  testing::clickHandled(*field);
  testing::keyHandled("ctrl+a");
  const std::string wordy = "namaste doston aaj hum is chhote se daure mein editor ko dekhenge";
  testing::hands::type(wordy, std::chrono::milliseconds(10));
  testing::keyHandled("Return");
  // Return has to store the line rather than add a line break to the text.
  ASSERT_TRUE(waitFor([&] { return dub.script()->lines[0].translation == wordy; }));
  EXPECT_TRUE(dub.script()->lines[0].edited);
  auto* shorter = first->findChild<QPushButton*>("shorter");
  ASSERT_TRUE(waitFor([&] { return shorter->isVisible() && shorter->isEnabled(); })) << "too long: Shorter is offered";
  testing::clickHandled(*shorter);
  ASSERT_TRUE(waitFor([&] { return dub.script()->lines[0].translation == "namaste doston"; }, 60s))
      << dub.error().value_or("");
  EXPECT_FALSE(model.requests().empty());
  testing::shownAtRest(*sheet);
  shoot(*sheet, "desktop-dub-sheet-lines");

  ASSERT_TRUE(waitFor([&] { return main->text().startsWith("Make the Dub") && main->isEnabled(); }));
  testing::clickHandled(*main);
  // An error ends the wait as well, so a failed make is reported at once with its message and not
  // after two minutes.
  ASSERT_TRUE(waitFor([&] { return dub.finished().has_value() || dub.error().has_value(); }, 120s));
  ASSERT_FALSE(dub.error()) << *dub.error();
  EXPECT_FALSE(voices->requestsTo("with-timestamps").empty()) << "spoken by the stock voice";
  ASSERT_TRUE(waitFor([&] { return main->text() == "Export\u2026" && main->isEnabled(); }));
  testing::clickHandled(*main);
  // The finished text may still be the one left by the make, so only one that begins with
  // "Exported" counts.
  ASSERT_TRUE(
      waitFor([&] { return (dub.finished() && dub.finished()->starts_with("Exported")) || dub.error(); }, 180s));
  ASSERT_FALSE(dub.error()) << *dub.error();
  testing::shownAtRest(*sheet);
  shoot(*sheet, "desktop-dub-sheet-exported");
  const fs::path exports = dir / "Videos" / "Brevanto" / "Exports";
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(exports)) written.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. After sorting, "Example.mp4" comes last because a
  // space sorts before a dot.
  std::ranges::sort(written);
  EXPECT_EQ(written, (std::vector<std::string>{"Example \u00B7 English + Hindi.mp4", "Example \u00B7 Hindi.mp4",
                                               "Example \u00B7 Hindi.srt", "Example \u00B7 Hindi.vtt", "Example.mp4"}));
  for (const auto& name : written)
    if (name.ends_with(".mp4"))
      testing::ffmpeg({"-v", "error", "-xerror", "-i", (exports / name).string(), "-map", "0", "-f", "null", "-"});
}

}  // namespace
}  // namespace brevanto
