/*
 * Runs the transcribe subcommand on media files and on project folders and checks the transcript,
 * the messages and the files left behind. The fixture points XDG_DATA_HOME at a scratch folder,
 * which the started programs inherit, so only a memory.json that a test writes there can alter the
 * words. A media file's transcript goes to standard output; a project's is also saved in its
 * folder. Progress and errors go to standard error, and refused input ends with status 2.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;
using testing::ScratchFolder;

// Expected for a missing or second path, a --locale without a value, and a repeated --locale.
const std::string kUsage = "Usage: brevanto transcribe MEDIA|PROJECT.brevn [--locale L]\n";

// The program reads the person's memory from its data folder: here, a folder of the test's own.
class TranscribeCommand : public ::testing::Test {
 protected:
  // Remembers the variable's value before replacing it; saved stays empty when it was not set, and
  // TearDown then unsets it instead of leaving an empty string.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved)
      ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  ScratchFolder data;
  ScratchFolder media;
  std::optional<std::string> saved;
};

TEST_F(TranscribeCommand, PrintsTheWordsOfRecordedSpeechAsATranscript) {
  auto run = runProgram({"transcribe", testing::kSpeechShort.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Transcribing…\n");
  ASSERT_TRUE(run.out.ends_with("}\n"));
  // The first newline is also the last character, so the whole output is a single line.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);  // one compact line

  const Json transcript = parseJson(run.out);
  EXPECT_EQ(transcript["version"], 1);
  EXPECT_EQ(transcript["locale"], "en-US");
  EXPECT_EQ(transcript["engine"], "apple");
  EXPECT_EQ(transcript["source"], "microphone");
  const Json& words = transcript["words"];
  ASSERT_GE(words.size(), 4u);
  // Words must come in time order without overlapping: each starts at or after the previous end,
  // and touching is allowed.
  double previousEnd = 0;
  for (const auto& w : words) {
    EXPECT_TRUE(w["text"].is_string());
    EXPECT_GE(w["startMs"].get<double>(), previousEnd);
    EXPECT_GT(w["endMs"].get<double>(), w["startMs"].get<double>());
    EXPECT_LE(w["endMs"].get<double>(), 3000);
    EXPECT_GE(w["confidence"].get<double>(), 0.0);
    EXPECT_LE(w["confidence"].get<double>(), 1.0);
    previousEnd = w["endMs"].get<double>();
  }

  // A correction the person taught is applied to the printed words.
  const std::string last = words.back()["text"].get<std::string>();  // lower-case letters: its own key
  fs::create_directories(data.path() / "Brevanto");
  // The word to correct is taken from the first run, so the test does not depend on what the
  // recogniser heard last. Listing it under heardAs makes the second run print Zorbit in its
  // place.
  writeFileAtomically(data.path() / "Brevanto" / "memory.json",
                      Json{{"version", 1},
                           {"vocabulary", Json::array({Json{{"text", "Zorbit"}, {"heardAs", {last}}, {"uses", 1}}})},
                           {"preferences", Json::object()},
                           {"notes", Json::array()}}
                          .dump());
  auto corrected = runProgram({"transcribe", testing::kSpeechShort.string()});
  ASSERT_EQ(corrected.status, 0) << corrected.err;
  const Json fixedWords = parseJson(corrected.out)["words"];
  ASSERT_EQ(fixedWords.size(), words.size());
  EXPECT_EQ(fixedWords.back()["text"], "Zorbit");
  // A word replaced from the vocabulary is given full confidence, whatever the recogniser gave it.
  EXPECT_EQ(fixedWords.back()["confidence"], 1);
}

TEST_F(TranscribeCommand, AnotherLocaleSaysItIsTranscribedAsUsEnglish) {
  // The option may come before the path. The request is still carried out: status 0, a notice on
  // standard error, and en-US as the transcript's locale.
  auto run = runProgram({"transcribe", "--locale", "fr-FR", testing::kSpeechOther.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("Transcribing as US English: there is no on-device speech model for ")) << run.err;
  EXPECT_EQ(parseJson(run.out)["locale"], "en-US");
}

// The person's memory is read before the words are corrected: one nested deeper
// than any walk over it may go counts as no memory, instead of ending the program.
TEST_F(TranscribeCommand, AMemoryNestedWithoutEndCountsAsNone) {
  fs::create_directories(data.path() / "Brevanto");
  // The brackets balance, so this is well-formed JSON: depth alone, 100,000 arrays inside one
  // preference, is what makes the memory count as none.
  writeFileAtomically(data.path() / "Brevanto" / "memory.json",
                      R"({"version": 1, "vocabulary": [], "notes": [], "preferences": {"deep": )" +
                          std::string(100'000, '[') + std::string(100'000, ']') + "}}");
  const auto run = runProgram({"transcribe", testing::kSpeechShort.string()});
  EXPECT_EQ(run.signal, 0) << "ended by a signal";
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GE(parseJson(run.out)["words"].size(), 4u);
}

// A transcription stopped by a signal removes the converted audio it was writing or
// reading, and then ends as the signal says.
TEST_F(TranscribeCommand, AStopBySignalLeavesNoTemporaryAudio) {
  // The tone has to be long enough that the program is still at work when the signal reaches it.
  const auto tone = testing::makeTone(media / "long.wav", 300, 16000, 1);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // A new folder for each signal, so that a file left after SIGINT is not counted against
    // SIGTERM.
    ScratchFolder temporary;
    testing::StartedProgram program({BV_PROGRAM, "transcribe", tone.string()}, {{"TMPDIR", temporary.path().string()}});
    // Polls every 2 ms and goes on as soon as a file appears, giving up after 30 seconds. The
    // signal must not be sent before that: with no audio written yet, an empty folder afterwards
    // would prove nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temporary.entries().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(temporary.entries().size(), 1u) << "no temporary audio appeared";
    EXPECT_TRUE(temporary.entries()[0].starts_with("brevanto-stt-"));
    program.sendSignal(signal);
    const auto run = program.wait(std::chrono::seconds(30));
    EXPECT_FALSE(run.timedOut);
    // The program has to die by the signal itself, not exit with a code of its own, so that
    // whoever started it can see why it stopped.
    EXPECT_EQ(run.signal, signal) << run.err;
    // The streamed message is evaluated only when the check fails, that is when the folder has an
    // entry, so indexing the first one is valid.
    EXPECT_TRUE(temporary.entries().empty()) << temporary.entries()[0];
  }
}

// The project form: the project's microphone, else its system sound, transcribed
// as the editor does and saved as its transcript.json, which is also printed. A copy
// whose microphone starts a second later has every word a second later.
TEST_F(TranscribeCommand, AProjectsVoiceTrackBecomesItsTranscriptOnTheTakesTime) {
  ScratchFolder config;
  const auto spoken =
      testing::renderClearSpeech(media / "spoken.wav", "Hello and welcome today, we record a tutorial.");
  // Makes a project from the demo with the given tracks in its manifest. The demo's
  // transcript.json is removed, so one found later was written by the run. An empty file name adds
  // no sound; startSeconds says how late the sound begins in the take.
  const auto project = [&](const std::string& name, const std::string& tracks, const std::string& file,
                           double startSeconds) {
    const fs::path folder = media / name;
    fs::copy(testing::kDemoProject, folder, fs::copy_options::recursive);
    fs::remove(folder / "transcript.json");
    std::string manifest = readFile(folder / "manifest.json");
    // Replaces the text from the key up to and including the first closing bracket after it, which
    // works as long as the tracks array holds no nested array.
    const auto from = manifest.find("\"tracks\"");
    manifest.replace(from, manifest.find(']', from) + 1 - from, "\"tracks\": " + tracks);
    writeFileAtomically(folder / "manifest.json", manifest);
    if (!file.empty()) testing::makeTakeSound(folder / file, spoken, startSeconds);
    return folder;
  };
  // The settings folder is set through env for this one child, while the data folder still comes
  // from the fixture.
  const auto transcribe = [&](const fs::path& folder) {
    return testing::runCommand(
        {"env", "XDG_CONFIG_HOME=" + config.path().string(), BV_PROGRAM, "transcribe", folder.string()});
  };

  const fs::path onTime = project("on-time.brevn", R"(["screen", "microphone"])", "mic.mov", 0);
  const auto run = transcribe(onTime);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Transcribing…\n");
  const Json written = parseJson(readFile(onTime / "transcript.json"));
  EXPECT_EQ(parseJson(run.out), written) << "what was saved is printed";
  EXPECT_EQ(written["source"], "microphone");
  const Json& words = written["words"];
  ASSERT_GE(words.size(), 4u) << run.out;
  EXPECT_EQ(words[0]["text"], "hello");

  const fs::path late = project("late.brevn", R"(["screen", "microphone"])", "mic.mov", 1.0);
  ASSERT_EQ(transcribe(late).status, 0);
  const Json lateWords = parseJson(readFile(late / "transcript.json"))["words"];
  // Checked with ASSERT because the loop indexes both lists by the same position.
  ASSERT_EQ(lateWords.size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i]["text"].get<std::string>());
    EXPECT_EQ(lateWords[i]["text"], words[i]["text"]);
    // One second late, within 1 ms: a word that starts at 400 ms on time must start between 1,399
    // and 1,401 ms here.
    EXPECT_NEAR(lateWords[i]["startMs"].get<double>(), words[i]["startMs"].get<double>() + 1000, 1);
    EXPECT_NEAR(lateWords[i]["endMs"].get<double>(), words[i]["endMs"].get<double>() + 1000, 1);
  }

  // The manifest lists no microphone, so the system sound is used and named as the source.
  const fs::path system = project("system.brevn", R"(["screen", "systemAudio"])", "system.mov", 0);
  ASSERT_EQ(transcribe(system).status, 0);
  EXPECT_EQ(parseJson(readFile(system / "transcript.json"))["source"], "systemAudio");

  const fs::path silent = project("silent.brevn", R"(["screen"])", "", 0);
  const auto refused = transcribe(silent);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "This recording has no audio to transcribe.\n");
  EXPECT_FALSE(fs::exists(silent / "transcript.json"));
  // The scratch folder itself exists but its name does not end in .brevn, so it is refused by
  // name.
  const auto notProject = transcribe(media.path());
  EXPECT_EQ(notProject.status, 2);
  EXPECT_TRUE(notProject.err.ends_with(": A project folder's name ends in .brevn.\n")) << notProject.err;
}

TEST_F(TranscribeCommand, FailuresAreOneSentenceAndStatusTwo) {
  const auto video = testing::makeSilentVideo(media / "video.mp4");
  const std::string missing = (media / "missing.mov").string();
  const std::string a = testing::kSpeechShort.string();
  // Messages are compared by their end, so a progress line may come before them.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"transcribe", video.string()}, "This recording has no audio to transcribe.\n"},
      {{"transcribe", missing}, "The recording " + missing + " could not be opened (No such file or directory).\n"},
      {{"transcribe"}, kUsage},
      {{"transcribe", a, a}, kUsage},
      {{"transcribe", a, "--locale"}, kUsage},
      {{"transcribe", a, "--locale", "en-US", "--locale", "fr-FR"}, kUsage},
      {{"transcribe", "--speed", a}, "brevanto transcribe has no option --speed: see brevanto transcribe --help.\n"},
  };
  for (const auto& c : cases) {
    auto run = runProgram(c.args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
    // Nothing may reach standard output on failure, so a caller that reads it never gets part of a
    // transcript.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
}  // namespace brevanto
