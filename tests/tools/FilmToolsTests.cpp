// new_film in the test's library: a script narrated by the ElevenLabs stand-in (the
// request it gets, the words kept as the transcript) or by the voice on this
// computer (transcribed afterwards), as a draft with the stand-in on camera, and
// the voice ids and scripts it refuses before anything is made.
#include <gtest/gtest.h>

#include <QSettings>

#include "ToolsFixture.h"
#include "config/Settings.h"
#include "model/project/DraftInfo.h"
#include "model/sources/SourceRead.h"
#include "support/MediaFiles.h"
#include "support/VoiceStandIn.h"
#include "tools/FilmTools.h"
#include "tools/sources/SourceReader.h"
#include "voice/service/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::VoiceStandIn;

// Two spoken lines among headings and a cue. What is sent to be spoken is "Hello and welcome.", a
// blank line and "Bye now.", five words in 28 characters; the tests count on both numbers.
constexpr const char* kScript = "# Launch\n\n## Hook\n\nHello and welcome.\n\n[cue: logo]\n\n## End\n\nBye now.\n";

class FilmToolsTest : public testing::ToolsTest {
 protected:
  void SetUp() override {
    // Has to come first: the lines below use dir and host of the base class.
    ToolsTest::SetUp();
    stand = std::make_unique<VoiceStandIn>();
    settingsFile = dir / "settings.ini";
    ToolRegistry::Environment e;
    // Starts with all the usual families and replaces one entry, so the other tools stay as they
    // are.
    e.families = toolFamilies(host);
    e.families["filmTools"] = [this](ToolRegistry&) { return filmTools(host, services()); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // Opens the same ini file anew on each call. A test and a tool thus share values through the
  // file and not through an object, and the settings of whoever runs the tests are left alone.
  std::unique_ptr<Settings> settings() const {
    return std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString(settingsFile.string()), QSettings::IniFormat));
  }

  FilmToolServices services() {
    FilmToolServices s;
    s.voice.settings = [this] { return settings(); };
    s.voice.client = [this] {
      VoiceClient::Environment e;
      // A fixed key, so that one test can look for it in the request header and another can make
      // sure it is absent from an error text.
      e.key = [](VoiceServiceID) { return std::optional<std::string>("el-key"); };
      const std::string eleven = stand->elevenLabsURL();
      e.baseURL = [eleven](VoiceServiceID) { return QUrl(QString::fromStdString(eleven)); };
      // Returns at once, so waits inside the client don't slow the tests.
      e.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
      return std::make_unique<VoiceClient>(std::move(e));
    };
    s.sourceCache = [this] { return dir / "sources"; };
    return s;
  }

  fs::path library() const { return dir / "Videos" / "Brevanto"; }
  // Counts what lies in the library, and gives 0 when the folder was not made, since iterating
  // over a missing folder would throw.
  std::size_t films() const {
    std::error_code ignored;
    return fs::exists(library()) ? std::size_t(std::distance(fs::directory_iterator(library()), {})) : 0;
  }

  fs::path settingsFile;
  std::unique_ptr<VoiceStandIn> stand;
};

TEST_F(FilmToolsTest, AnElevenLabsVoiceNarratesADraftWithItsWordTimings) {
  SourceRead read;
  read.source = "https://example.com/report";
  read.title = "Report";
  read.text = "Numbers.";
  fs::create_directories(dir / "sources");
  // Puts the source where the reader looks for one it has already read, so new_film finds it
  // without fetching anything. The second link in the call has no such file and is dropped.
  writeFileAtomically(SourceReader::cacheURL(read.source, dir / "sources"), read.toJson().dump());

  const ToolResult result = call("new_film", {{"title", "Launch"},
                                              {"script", kScript},
                                              {"voice", "21m00Tcm4TlvDq8ikWAM"},
                                              {"shape", "wide"},
                                              {"stage", "light"},
                                              {"sources", {read.source, "https://example.com/never-read"}},
                                              {"placeholder", true}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json answer = *result.structured;
  const fs::path project = library() / "Launch.brevn";
  EXPECT_EQ(answer["project"], project.string());
  EXPECT_EQ(answer["narration"], "ElevenLabs, with word timings");
  EXPECT_EQ(answer["next"], std::string(FilmText::kDraftNext));

  const auto sent = stand->requestsTo("with-timestamps");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM/with-timestamps?output_format=mp3_44100_128");
  EXPECT_EQ(sent[0].header("xi-api-key"), "el-key");
  EXPECT_EQ(sent[0].json("text"), "Hello and welcome.\n\nBye now.") << "headings and cues aren't spoken";
  EXPECT_EQ(sent[0].json("model_id"), "eleven_multilingual_v2");

  // The stand-in times each character 100 ms: the words come from those timings.
  const Transcript transcript = *Transcript::load(project);
  ASSERT_EQ(transcript.words.size(), 5u);
  EXPECT_EQ(transcript.words[2].text, "welcome.");
  // At 100 ms a character, "Hello " takes 6 and "and " takes 4, so "welcome." starts after 10
  // characters, at 1000 ms.
  EXPECT_DOUBLE_EQ(transcript.words[2].startMs, 1000);
  EXPECT_EQ(transcript.locale, "en-US");
  EXPECT_TRUE(host.transcribed.empty()) << "nothing left to transcribe";

  const Manifest manifest = Manifest::load(project);
  EXPECT_EQ(manifest.screenSize, (Manifest::Size{1920, 1080}));
  EXPECT_EQ(manifest.cameraName, "Stand-in");
  EXPECT_EQ(manifest.cameraSize, (Manifest::Size{1280, 720}));
  // The answer gives the length rounded to a tenth of a second.
  EXPECT_EQ(answer["seconds"].get<double>(), std::round(manifest.duration * 10) / 10);
  // 28 characters at 100 ms are 2.8 s. The tolerance covers what the coding of sound and frames
  // adds or cuts.
  EXPECT_NEAR(manifest.duration, 2.8 + 0.6, 0.15) << "the speech the stand-in sent, and the stage after it";
  const auto camera = testing::ffprobe(project / "camera.mov", {"-show_streams", "-show_format"});
  EXPECT_EQ(camera["streams"][0]["height"], 720);
  EXPECT_NEAR(std::stod(camera["format"]["duration"].get<std::string>()), manifest.duration, 0.15);
  EXPECT_EQ(DraftInfo::read(project), (DraftInfo{"light", "wide", true}));
  EXPECT_EQ(parseJsonFile(project / "sources.json").size(), 1u) << "only the source read_source kept";
  EXPECT_GE(host.refreshes, 1);

  // Without a draft: no stand-in, no draft.json, and the other next step. A list
  // of sources holding anything but texts is no list of sources.
  const ToolResult plain = call(
      "new_film",
      {{"title", "Launch"}, {"script", kScript}, {"voice", "21m00Tcm4TlvDq8ikWAM"}, {"sources", {read.source, 7}}});
  ASSERT_TRUE(plain.ok) << plain.text;
  // The title is the same as before, so the project gets the next free number and the first film
  // stays.
  const fs::path second = library() / "Launch 2.brevn";
  EXPECT_EQ((*plain.structured)["project"], second.string());
  EXPECT_EQ((*plain.structured)["next"], std::string(FilmText::kFilmNext));
  EXPECT_FALSE(fs::exists(second / "camera.mov"));
  EXPECT_FALSE(fs::exists(second / "draft.json"));
  EXPECT_FALSE(fs::exists(second / "sources.json"));
  EXPECT_EQ(Manifest::load(second).screenSize, (Manifest::Size{1080, 1920})) << "vertical when no shape is given";
}

// An unknown word for either is no error. "Light" with a capital is unknown too, since the names
// are matched by exact case, and the draft records the values used, not the ones asked for.
TEST_F(FilmToolsTest, AShapeOrStageOfNoNameIsTheVerticalShapeAndTheDarkStage) {
  const ToolResult result = call("new_film", {{"title", "Odd"},
                                              {"script", kScript},
                                              {"voice", "21m00Tcm4TlvDq8ikWAM"},
                                              {"shape", "portrait"},
                                              {"stage", "Light"},
                                              {"placeholder", true}});
  ASSERT_TRUE(result.ok) << result.text;
  const fs::path project = library() / "Odd.brevn";
  EXPECT_EQ(Manifest::load(project).screenSize, (Manifest::Size{1080, 1920}));
  EXPECT_EQ(DraftInfo::read(project), (DraftInfo{"dark", "vertical", true}));
}

TEST_F(FilmToolsTest, TheVoiceOnThisComputerNarratesWhenNoElevenLabsVoiceIsChosen) {
  for (const Json& voice :
       {Json(nullptr), Json("system"), Json("mine"), Json("English (America)"), Json("gmw/en-US")}) {
    Json arguments{{"title", "Talk"}, {"script", kScript}};
    // Null stands for leaving the argument out; it isn't sent as a null value.
    if (!voice.is_null()) arguments["voice"] = voice;
    const ToolResult result = call("new_film", arguments);
    ASSERT_TRUE(result.ok) << voice << ": " << result.text;
    EXPECT_EQ((*result.structured)["narration"], "a voice on this computer (transcribing now)") << voice;
    const fs::path project = (*result.structured)["project"].get<std::string>();
    EXPECT_FALSE(fs::exists(project / "transcript.json"));
    // An assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(host.transcribed.empty());
    EXPECT_EQ(host.transcribed.back().first, project) << "queued for transcription";
    EXPECT_GT(Manifest::load(project).duration, 1.5) << voice;
  }
  // Covers all five calls above. "mine" is among them: with no voice of the person's own stored,
  // it falls back to this computer.
  EXPECT_TRUE(stand->requestsTo("with-timestamps").empty());

  // A word without a blank, "/" or "espeak:" is an ElevenLabs voice id, even one that
  // names a voice on this computer.
  const ToolResult french = call("new_film", {{"title", "French"}, {"script", kScript}, {"voice", "French"}});
  ASSERT_TRUE(french.ok) << french.text;
  EXPECT_EQ((*french.structured)["narration"], "ElevenLabs, with word timings");
  ASSERT_EQ(stand->requestsTo("with-timestamps").size(), 1u);
  EXPECT_TRUE(stand->requestsTo("with-timestamps")[0].path.starts_with("/v1/text-to-speech/French/"));

  // With a stored voice of the person's own, "mine" and no voice ask ElevenLabs.
  settings()->set(voice_settings::myVoiceID, QStringLiteral("myClone42"));
  // The same two values that used the computer's voice above; only the stored id has changed.
  for (const Json& voice : {Json(nullptr), Json("mine")}) {
    Json arguments{{"title", "Mine"}, {"script", kScript}};
    if (!voice.is_null()) arguments["voice"] = voice;
    ASSERT_TRUE(call("new_film", arguments).ok) << voice;
  }
  const auto sent = stand->requestsTo("with-timestamps");
  // One request for "French" and one for each of the two calls after it. The loop below skips the
  // first, which carries another voice id.
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : std::vector(sent.begin() + 1, sent.end()))
    EXPECT_TRUE(request.path.starts_with("/v1/text-to-speech/myClone42/")) << request.path;
}

TEST_F(FilmToolsTest, WhatCantBeNarratedOrSentIsRefusedBeforeAnythingIsMade) {
  struct Case {
    Json arguments;
    std::string refusal;
  };
  const std::string notAnID(FilmText::kNotAVoiceID);
  // The first script has a title, a heading, a cue and a note to fill in, none of which is spoken.
  // The ids hold characters that would change the address or need encoding: a percent sign, a
  // question mark, a hash and letters outside ASCII.
  const std::vector<Case> cases = {
      {{{"title", "A"}, {"script", "# Only a title\n\n## Beat\n\n[cue: wave]\n[fill: a story]\n"}},
       "The script has no spoken lines to narrate."},
      // The id becomes part of the address that carries the person's key.
      {{{"title", "A"}, {"script", kScript}, {"voice", "..%2F..%2Fvoices"}}, notAnID},
      {{{"title", "A"}, {"script", kScript}, {"voice", "abc?x=1"}}, notAnID},
      {{{"title", "A"}, {"script", kScript}, {"voice", "abc#frag"}}, notAnID},
      {{{"title", "A"}, {"script", kScript}, {"voice", "voix-\u00E9t\u00E9"}}, notAnID},
  };
  for (const Case& c : cases) EXPECT_EQ(call("new_film", c.arguments).text, c.refusal) << c.arguments;
  // The dot makes this id invalid. With no `voice` in the next call, the stored id is used and has
  // to pass the same check.
  settings()->set(voice_settings::myVoiceID, QStringLiteral("x.y"));
  EXPECT_EQ(call("new_film", {{"title", "A"}, {"script", kScript}}).text, notAnID) << "a stored id is held to it too";

  // A refusal of the service reaches the caller as its sentence; the key never does.
  stand->refuse("with-timestamps", 401, R"({"detail":{"status":"invalid_api_key"}})");
  // "abc" is a well-formed id, so this call gets past the checks and fails at the service.
  const ToolResult refused = call("new_film", {{"title", "A"}, {"script", kScript}, {"voice", "abc"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.find("el-key"), std::string::npos) << refused.text;
  // Counted after the last failure, so it covers both the calls refused early and the one the
  // service turned down: none may leave a project behind.
  EXPECT_EQ(films(), 0u);
  EXPECT_EQ(stand->requestsTo("with-timestamps").size(), 1u) << "only the last call asked ElevenLabs";
}

}  // namespace
}  // namespace brevanto
