#pragma once
// The program's commands. Each returns the process exit status: 0 on success,
// 2 with one sentence on stderr when the input cannot be used.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Text.h"  // printable(): every text from a file goes through it
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"

namespace brevanto {
enum class VoiceServiceID;
}

namespace brevanto::cli {

int timeline(const std::vector<std::string>& args);
int apply(const std::vector<std::string>& args);
int info(const std::vector<std::string>& args);
int versions(const std::vector<std::string>& args);
// A draft's edit moved onto a take of the same script.
int retime(const std::vector<std::string>& args);
// A video plan's beat layouts from a direction.
int planLayouts(const std::vector<std::string>& args);
int transcribe(const std::vector<std::string>& args);
int voiceover(const std::vector<std::string>& args);
int renderBackdrop(const std::vector<std::string>& args);
int planZooms(const std::vector<std::string>& args);
// The take's recorded files: face tracks, the head anchor, upscaled copies.
int measureFaces(const std::vector<std::string>& args);
int headAnchor(const std::vector<std::string>& args);
int upscale(const std::vector<std::string>& args);
// Each extra camera's colour gains against the main camera, by the person's face.
int matchColors(const std::vector<std::string>& args);
int captions(const std::vector<std::string>& args);
int cleanup(const std::vector<std::string>& args);
int moments(const std::vector<std::string>& args);
// New cuts of a take: condensed, shorts, an instant version, punch-ins.
int condense(const std::vector<std::string>& args);
int shorts(const std::vector<std::string>& args);
int instantVersion(const std::vector<std::string>& args);
int punchIns(const std::vector<std::string>& args);
// The recording recipes: suggestions, a recipe's plan, and placing its results.
int recipes(const std::vector<std::string>& args);
int recipePlan(const std::vector<std::string>& args);
int recipePlace(const std::vector<std::string>& args);
int delivery(const std::vector<std::string>& args);
int footage(const std::vector<std::string>& args);
int storyboard(const std::vector<std::string>& args);
// The decision model's retakes and highlights of a take.
int retakes(const std::vector<std::string>& args);
int highlights(const std::vector<std::string>& args);
int renderFrame(const std::vector<std::string>& args);
int findGestures(const std::vector<std::string>& args);
// Measures the take's camera and stores the camera enhancement in the edit.
int enhanceCamera(const std::vector<std::string>& args);
int dumpPlan(const std::vector<std::string>& args);
int exportProject(const std::vector<std::string>& args);
int exportTimeline(const std::vector<std::string>& args);
int exportGif(const std::vector<std::string>& args);
// The beat grid of a music file as JSON.
int beats(const std::vector<std::string>& args);
// The lyric checks' report on a lyric sheet.
int lyrics(const std::vector<std::string>& args);
// A bed of air under the edit's drone clips and whooshes on their reveals.
int aerialSound(const std::vector<std::string>& args);
// Gives disk space back from a finished project, or says what that would do.
int makeSpace(const std::vector<std::string>& args);
// The model stores: list, import, download, remove.
int models(const std::vector<std::string>& args);
// The skill library: list, install from a folder, remove to the Trash.
int skills(const std::vector<std::string>& args);
// Reads a page, a post on X or a file into the project's sources or the read cache.
int readSource(const std::vector<std::string>& args);
// The Director's shoot plans: the formats, planning one, the saved plans, one plan.
int shoot(const std::vector<std::string>& args);
// What the analysis of a drone clip found.
int drone(const std::vector<std::string>& args);
// The creator memory: shows it, its lines for the assistant, or learns a word.
int memory(const std::vector<std::string>& args);
// Records one take; needs a display and the sound server.
int record(const std::vector<std::string>& args);
// The assistant's tools: the visible list, and one call as the person.
int tools(const std::vector<std::string>& args);
int tool(const std::vector<std::string>& args);
// The agent server without windows, and the addresses agents are given.
int serve(const std::vector<std::string>& args);
int agents(const std::vector<std::string>& args);
// Reach from anywhere: the relay's set-up, state and removal, and media links.
int relay(const std::vector<std::string>& args);
// The iPhone link: on or off, the paired phones, forgetting one.
int companion(const std::vector<std::string>& args);
int phone(const std::vector<std::string>& args);

// The language-model provider, its keys and a test call.
int llm(const std::vector<std::string>& args);
// What `brevanto llm --help` says of the command, the presets listed with what each needs.
const char* llmSummary();

// A line from standard input without echoing it on a terminal (a key or token).
std::optional<std::string> readSecretLine();

// The key of a cloud voice service (ElevenLabs, Sarvam) in the keyring.
int voice(const std::vector<std::string>& args);
// The same key saved from standard input, or removed, where a command already
// runs its application object (`llm key elevenlabs` keeps the key here too).
int voiceKey(VoiceServiceID service, bool remove);

// The decision model: its provider, endpoint, model and key, and a test question.
int decisions(const std::vector<std::string>& args);

// One task through the outside pi coding agent, pointed at the agent server.
int pi(const std::vector<std::string>& args);
// The creator brain: index a project into brain.json, or show or set its model.
int brain(const std::vector<std::string>& args);

// The connected social accounts: list, connect in the browser, remove.
int accounts(const std::vector<std::string>& args);
// Publishes a finished video on one connected account.
int publish(const std::vector<std::string>& args);

// One turn of the in-app assistant in the terminal.
int assistant(const std::vector<std::string>& args);

// The longest failure sentence printed whole: room for long paths, not for a file.
inline constexpr std::size_t kLongestSentence = 2000;

// "WIDTHxHEIGHT" with whole sides from 1 to `largest`; nothing otherwise.
struct PixelSize {
  int width = 0, height = 0;
};
std::optional<PixelSize> parseSize(const std::string& text, int largest);

// Prints the sentence on stderr, made printable (foundation/Text.h), and returns 2.
int fail(const std::string& sentence);
// The passes after a person swap: the face sharpened, everyone else kept, or both.
int remix(const std::vector<std::string>& args);
// The person's own flows: import, list, export.
int flows(const std::vector<std::string>& args);

// While it lives, the lines the composition's stages log (a picture left out, a
// frame that failed) are dropped: a command that reports its own result or failure
// in one sentence does not print them beside it.
class QuietEditorLog {
 public:
  QuietEditorLog();
  ~QuietEditorLog();
  QuietEditorLog(const QuietEditorLog&) = delete;
  QuietEditorLog& operator=(const QuietEditorLog&) = delete;
};

// Checks that a path is a project folder (a folder whose name ends in .brevn).
// Throws brevanto::Error with one sentence naming the path.
ProjectBundle projectFolder(const std::string& path);

// A project folder and its manifest. Throws brevanto::Error with one sentence.
struct OpenProject {
  ProjectBundle bundle;
  Manifest manifest;
};
OpenProject openProject(const std::string& path);

// A failure to read a JSON file as one sentence that begins with the file.
Error namingFile(const JsonError& e);

// The project's edit as it stands, for commands that only read it: a missing
// edit.json gives a new edit from the manifest; one that cannot be read or decoded
// fails with a sentence naming the file, and is left where it is.
EditDocument readEdit(const OpenProject& project);

// The project's transcript. Throws brevanto::Error with one sentence when the
// project has none or it cannot be read.
Transcript projectTranscript(const OpenProject& project);

// Reads a JSON file; failures are brevanto::Error sentences that name the file.
Json readJsonFile(const std::string& path);

// Decodes a record from a file, naming the file in the failure.
template <class T>
T readRecordFile(const std::string& path) {
  try {
    return brevanto::readJsonFile<T>(path);
  } catch (const JsonError& e) {
    throw namingFile(e);
  }
}

// Commands that draw frames keep one of these while they run: captions need the
// toolkit's fonts, which only an application object on a graphical platform
// serves. Makes one on the offscreen platform (no display needed), unless the
// process has one.
class TextDrawing {
 public:
  TextDrawing();
  ~TextDrawing();
  TextDrawing(const TextDrawing&) = delete;
  TextDrawing& operator=(const TextDrawing&) = delete;

 private:
  struct Application;
  std::unique_ptr<Application> application_;
};

}  // namespace brevanto::cli
