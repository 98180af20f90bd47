// new_film: a script's spoken lines narrated (by an ElevenLabs voice with word
// timings, or by a voice on this computer) over a plain stage, made into a new
// project in the library; as a draft, with a stand-in silhouette on camera.
#include "tools/FilmTools.h"

#include <cmath>
#include <fstream>

#include <QDir>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "generate/writing/film/FilmMaker.h"
#include "model/project/DraftInfo.h"
#include "model/project/Manifest.h"
#include "model/script/Script.h"
#include "model/sources/SourceRead.h"
#include "platform/async/OffMainThread.h"
#include "tools/ToolHost.h"
#include "tools/sources/SourceReader.h"
#include "voice/ElevenLabs.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Who narrates: an ElevenLabs voice, or the voice on this computer (a wished
// identifier or name, or none for the default US-English voice).
struct VoiceChoice {
  // At most one of the two fields is set. Both empty means the computer's default voice, so
  // callers test elevenLabs first and pass computer on as it is.
  std::optional<std::string> elevenLabs;
  std::optional<std::string> computer;
};

// A missing voice and "mine" mean the same: the saved voice id when there is one, otherwise the
// computer's default voice, so a film can be made with nothing set up. The returned id isn't
// checked here; newFilm does that.
VoiceChoice chooseVoice(const std::optional<std::string>& voice, const std::string& myVoice) {
  if (!voice || *voice == "mine") return myVoice.empty() ? VoiceChoice{} : VoiceChoice{myVoice, std::nullopt};
  if (*voice == "system") return {};
  // An id made of letters and digits can't hold a space, so a wish such as "Some Voice" has to be
  // a computer voice's name. What passes neither test is taken as an ElevenLabs id.
  if (voice->find(' ') != std::string::npos || FilmMaker::isComputerVoiceIdentifier(*voice))
    return {std::nullopt, *voice};
  return {*voice, std::nullopt};
}

// The working narration file, removed (failures ignored) however the call ends.
class WorkingFile {
 public:
  // Only the path is made here; the narration step creates the file. The extension comes without
  // its dot, and the random UUID keeps two calls running at once from writing to the same file.
  explicit WorkingFile(std::string_view extension)
      : path_(fs::path(QDir::tempPath().toStdString()) / ("film-" + randomUUID() + "." + std::string(extension))) {}
  ~WorkingFile() {
    // The overload taking an error code doesn't throw for a file that was never written or can't
    // be removed. An exception leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two to go would delete the file under
  // the other.
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The `sources` argument when it is a list of strings as a whole; none otherwise.
std::vector<std::string> sourcesArgument(const Json& arguments) {
  const auto it = arguments.find("sources");
  if (it == arguments.end() || !it->is_array()) return {};
  std::vector<std::string> sources;
  for (const Json& source : *it) {
    if (!source.is_string()) return {};
    sources.push_back(source.get<std::string>());
  }
  return sources;
}

// The read the source reader cached for a source; none when it is missing or doesn't decode.
std::optional<SourceRead> cachedRead(const std::string& source, const fs::path& cache) {
  // A missing file and bad JSON both arrive as exceptions. Turning them into none lets newFilm
  // skip that source and still finish the film.
  try {
    return SourceRead::fromJson(parseJsonFile(SourceReader::cacheURL(source, cache)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Rounds to one decimal: 12.34 becomes 123.4, then 123, then 12.3. JSON has no infinity or NaN, so
// those become 0.
double roundedSeconds(double seconds) { return std::isfinite(seconds) ? std::round(seconds * 10) / 10 : 0; }

// Services and arguments are taken by value so that they live in the coroutine's frame across each
// suspension. The host is only referred to and must outlive the task. Arguments are checked before
// any speech is made, so a bad call leaves no project behind.
QCoro::Task<ToolValue> newFilm(ToolHost& host, FilmToolServices services, Json arguments) {
  const std::string title = stringArgument(arguments, "title").value_or(std::string(FilmMaker::kUntitled));
  const std::string markdown = stringArgument(arguments, "script").value_or("");
  const std::string spoken = FilmMaker::narration(Script::parse(markdown));
  if (spoken.empty()) throw ToolError(std::string(FilmMaker::kNoSpokenLines));

  const FilmMaker::Shape shape = FilmMaker::shapeNamed(stringArgument(arguments, "shape"));
  const std::string stage = DraftInfo::stageNamed(stringArgument(arguments, "stage").value_or(""));
  const auto placeholderArgument = arguments.find("placeholder");
  // Only a JSON true asks for a draft; the string "true" or the number 1 leaves it off.
  const bool placeholder =
      placeholderArgument != arguments.end() && placeholderArgument->is_boolean() && placeholderArgument->get<bool>();

  // An empty default stands for no saved voice, which chooseVoice tests for. A saved id goes
  // through the same character check below as one given in the call.
  const std::string myVoice = services.voice.settings()->text(voice_settings::myVoiceID, "");
  const VoiceChoice voice = chooseVoice(stringArgument(arguments, "voice"), myVoice);
  // The id becomes part of the request's address, beside the person's key.
  if (voice.elevenLabs && !isElevenLabsVoiceID(*voice.elevenLabs)) throw ToolError(std::string(FilmText::kNotAVoiceID));

  // The extension follows the branch that will write the file. This object must stay in scope
  // until makeFilm has finished, since the request carries only the path.
  WorkingFile narration(voice.elevenLabs ? "mp3" : "caf");
  std::vector<Word> words;
  if (voice.elevenLabs) {
    // The speech task works through a reference to this client, so the client has to stay alive
    // until the await is over.
    std::unique_ptr<VoiceClient> client = services.voice.client();
    // Every awaited task named: GCC 12 mishandles temporaries across a suspension.
    QCoro::Task<ElevenLabs::TimedSpeech> speaking = ElevenLabs::speech(*client, *voice.elevenLabs, spoken);
    ElevenLabs::TimedSpeech speech = co_await std::move(speaking);
    std::ofstream out(narration.path(), std::ios::binary);
    out.write(speech.audio.constData(), speech.audio.size());
    // Buffered bytes may reach the disk only on closing, so the stream is tested afterwards. The
    // one test covers a failed open, write or close.
    out.close();
    if (!out) throw ToolError("Couldn't write the narration to " + narration.path().string() + ".");
    words = std::move(speech.words);
  } else {
    const fs::path to = narration.path();
    const std::optional<std::string> wished = voice.computer;
    // The captures are copies, so the worker thread shares no strings with this coroutine. The
    // returned true carries no meaning; the await only waits for the end.
    auto speak = [spoken, wished, to] {
      FilmMaker::speak(spoken, wished, to);
      return true;
    };
    QCoro::Task<bool> speaking = offMainThread(std::move(speak));
    co_await std::move(speaking);
  }

  FilmMaker::FilmRequest request;
  request.parent = ProjectBundle::defaultFolder(host.videosFolder());
  request.title = title;
  request.markdown = markdown;
  request.narration = narration.path();
  request.shape = shape;
  request.stage = FilmMaker::stageColour(stage);
  auto make = [request] { return FilmMaker::makeFilm(request); };
  QCoro::Task<ProjectBundle> making = offMainThread(std::move(make));
  const ProjectBundle bundle = co_await std::move(making);

  // Timings that came with the speech are saved directly as the transcript. Computer speech, or a
  // reply without words, goes to the host for transcription instead.
  if (voice.elevenLabs && !words.empty()) {
    Transcript transcript;
    transcript.version = 1;
    transcript.locale = "en-US";
    transcript.words = std::move(words);
    transcript.source = ProjectBundle::Track::microphone;
    transcript.save(bundle.url);
  } else {
    host.transcribe(bundle.url, std::nullopt);
  }

  // Stays 0 when the manifest can't be read, and the call still succeeds.
  double seconds = 0;
  if (const auto manifest = Manifest::loadIfReadable(bundle.url)) seconds = manifest->duration;

  const fs::path cache = services.sourceCache ? services.sourceCache() : SourceReader::cacheFolder();
  for (const std::string& source : sourcesArgument(arguments)) {
    // A source with no usable cached read is skipped without an error; nothing is fetched here.
    const auto read = cachedRead(source, cache);
    if (read) SourceReader::saveToProject(*read, bundle.url);
  }

  if (placeholder) {
    const fs::path folder = bundle.url;
    auto standIn = [folder, seconds] {
      FilmMaker::addStandInCamera(folder, seconds);
      return true;
    };
    QCoro::Task<bool> placing = offMainThread(std::move(standIn));
    co_await std::move(placing);
    DraftInfo{stage, std::string(FilmMaker::kShapeNames[static_cast<int>(shape)]), true}.write(folder);
  }

  // Comes after the sources and the draft record are written, so the refresh finds them in the
  // project.
  host.refreshLibrary();
  Json answer = Json::object();
  answer["project"] = bundle.url.string();
  answer["seconds"] = roundedSeconds(seconds);
  answer["narration"] = std::string(voice.elevenLabs ? FilmText::kElevenLabsNarration : FilmText::kComputerNarration);
  answer["next"] = std::string(placeholder ? FilmText::kDraftNext : FilmText::kFilmNext);
  co_return answer;
}

}  // namespace

// Plain ASCII ranges keep the answer independent of the locale. "abc123" passes; "abc/1", "a b"
// and an empty id don't.
bool isElevenLabsVoiceID(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::vector<AgentTool> filmTools(ToolHost& host, FilmToolServices services) {
  services.voice = completeVoiceServices(std::move(services.voice));
  // The handler keeps this pointer, so the host must outlive the returned tool and any call still
  // running.
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "new_film";
  tool.title = "Make a film from a script";
  tool.description =
      "A new project with no recording: the script's spoken lines narrated over a plain stage, for a product film, an "
      "explainer over graphics or a found-footage piece. `voice`: \"mine\" (the cloned voice, clone_my_voice), an "
      "ElevenLabs voice id (list_voices), or \"system\" / the name of a voice on this computer (no key needed). "
      "`shape` wide, vertical or square; `stage` dark or light. Headings, cues, notes and [fill: \u2026] blanks "
      "aren't spoken; the script is kept with the film, so script_broll and archive notes work. The narration is "
      "transcribed, so captions, plan_video and every edit tool work on it. Then build it up: full-frame graphics "
      "(add_composition), archive shots and walkthroughs (archive_search, add_recording), music, sound. Returns the "
      "project path.";
  tool.declare({
      param::string("title", "The film's name").needed(),
      param::string("script", "The script (markdown, ## beats)").needed(),
      param::string("voice", "mine, an ElevenLabs voice id, or system / the name of a voice on this computer"),
      // Any other shape is vertical and any other stage dark, as the handler reads them.
      param::string("shape", "Frame shape").suggesting({"wide", "vertical", "square"}),
      param::string("stage", "Stage colour").suggesting({"dark", "light"}),
      param::strings("sources",
                     "Links or files already read with read_source, kept with the film so timeline_check can flag "
                     "unsourced numbers"),
      param::boolean(
          "placeholder",
          "Draft first: a stand-in silhouette on camera, so layouts with the person can be built now; record "
          "the real take later and retime_to_take moves the edit onto it"),
  });
  tool.confirm = true;
  tool.remote = true;
  tool.run = [h, services](Json arguments, ToolCallContext) { return newFilm(*h, services, std::move(arguments)); };
  return {tool};
}

}  // namespace brevanto
