// From a take's speech to an export without its first words, as a person works in
// the editor: the take transcribed, its first three words selected and cut, the edit
// exported and the export transcribed again.
#include <gtest/gtest.h>

#include <algorithm>

#include <QUndoStack>

#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "export/Exporter.h"
#include "model/edit/CleanupSuggestions.h"
#include "player/PlayerFixtures.h"
#include "speech/Transcriber.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::seg;

// Keeps just the spoken texts, so that what was heard can be compared without its timing.
std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

// The speech starts 0.2 s into the microphone's track, which starts `micStart`
// into the take (late, as a take's sound once did): the cut must land on the
// words where the take plays them.
TEST(CutWordsExport, CuttingTheFirstThreeWordsLeavesTheFourthWhole) {
  testing::playerApplication();
  // With a start of 0 a position in the sound and one in the take are the same, so mixing them up
  // would go unseen; 1.27 s sets them apart.
  for (const double micStart : {0.0, 1.27}) {
    SCOPED_TRACE(micStart);
    testing::ScratchFolder folder;
    const auto spoken =
        testing::renderClearSpeech(folder / "spoken.wav", "Hello and welcome today, we record a short tutorial.");
    const fs::path voice = folder / "voice.wav";
    // adelay puts 200 ms of silence ahead of all channels.
    testing::ffmpeg({"-i", spoken.string(), "-af", "adelay=200:all=1", voice.string()});

    const ProjectBundle bundle{folder / "Take.brevn"};
    fs::create_directories(bundle.url);
    testing::makeTakeSound(bundle.fileURL(ProjectBundle::Track::microphone), voice, micStart);
    // The envelope has 100 values a second, so its size gives the voice's length. The extra 0.3 s
    // keeps the picture running past the last word, even after the frame count is cut to a whole
    // number.
    const double seconds = micStart + Transcriber::energyEnvelope(voice).size() / 100.0 + 0.3;
    const int frames = static_cast<int>(seconds * 30);
    testing::makeMovie(bundle.fileURL(ProjectBundle::Track::screen), testing::solidSource("0x336699", 64, 48), frames);
    const Manifest manifest =
        testing::takeManifest(64, 48, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, frames / 30.0);
    // One segment covers the whole take. Its end comes from the frame count, as does the
    // manifest's length, so the movie, the manifest and the edit agree.
    testing::writeProject(bundle.url, manifest, testing::plainEdit(manifest, {seg("s1", 0, frames * 1000.0 / 30)}));

    TranscriberEnvironment environment;
    // Both paths lie in the scratch folder, so each round starts without anything an earlier one
    // remembered.
    environment.memoryFile = folder / "memory.json";
    environment.temporaryFolder = folder.path();
    const auto heard = Transcriber::transcribe(bundle.fileURL(ProjectBundle::Track::microphone), std::string("en-US"),
                                               {}, {}, environment);
    Transcript transcript;
    transcript.locale = heard.locale;
    transcript.words = heard.words;
    transcript.source = ProjectBundle::Track::microphone;
    // The transcript must be on disk before the model loads, since the cut takes its words from
    // the model.
    transcript.save(bundle.url);
    const auto heardTexts = texts(heard.words);
    // Checked before the first four are copied, which would otherwise read past the end.
    ASSERT_GE(heardTexts.size(), 5u);
    ASSERT_EQ(std::vector<std::string>(heardTexts.begin(), heardTexts.begin() + 4),
              (std::vector<std::string>{"hello", "and", "welcome", "today"}));
    // For the late microphone this expects about 1470 ms. A time counted from the start of the
    // sound would be near 200, far outside the tolerance.
    EXPECT_NEAR(heard.words[0].startMs, (micStart + 0.2) * 1000, 200) << "where the take plays it";

    EditorModel::Environment editorEnvironment;
    editorEnvironment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorModel model(bundle, editorEnvironment);
    model.load();
    ASSERT_TRUE(model.document() && model.transcript());
    QUndoStack undo;
    // Both ends are included: 0 to 2 removes three words.
    const auto cut = removeWordsOperation(model.transcript()->words, 0, 2);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(model.apply({*cut}, "Cut Words", &undo));

    const ExportPreset preset;
    // The plan is made after the cut, from the edited document.
    const auto plan = Exporter::projectPlan(preset, manifest, *model.document());
    ASSERT_TRUE(plan);
    const fs::path exported = Exporter::exportProject(bundle, manifest, *model.document(), preset, *plan, false,
                                                      std::nullopt, folder / "cut.mp4", {})
                                  .file;
    const auto again = texts(Transcriber::transcribe(exported, std::string("en-US"), {}, {}, environment).words);
    ASSERT_FALSE(again.empty());
    // Checks both edges of the cut: a word left over would come first, and a cut reaching into
    // "today" could keep it from being recognised.
    EXPECT_EQ(again.front(), "today") << ::testing::PrintToString(again);
    for (const char* gone : {"hello", "welcome"})
      EXPECT_EQ(std::count(again.begin(), again.end(), gone), 0) << gone << " in " << ::testing::PrintToString(again);
  }
}

}  // namespace
}  // namespace brevanto
