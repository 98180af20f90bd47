// make_voiceover: the voiceover maker run for a tool call. The voice goes onto a
// project's timeline as one sound at the asked edit time (through add_sound, for
// the same caller), or becomes the microphone track of a new film whose transcript
// is the spoken lines, so captions and the edit tools work on it at once.
#include "tools/VoiceoverTools.h"

#include <cmath>

#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "generate/writing/film/FilmMaker.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"
#include "voice/VoiceService.h"
#include "voice/VoiceoverFilm.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoProjectOrFilm = "Pass `project` (with `output_ms`) or `new_film: true`.";

std::int64_t wholeMs(double ms) {
  if (!std::isfinite(ms) || ms <= 0) return 0;
  return static_cast<std::int64_t>(std::min(std::round(ms), 9.0e15));
}

// The answer's lines: each spoken line with where it starts and ends in the audio.
Json linesOf(const VoiceScript::Timing& timing) {
  Json lines = Json::array();
  for (const auto& line : timing.lines)
    lines.push_back({{"text", line.text}, {"start_ms", wholeMs(line.startMs)}, {"end_ms", wholeMs(line.endMs)}});
  return lines;
}

Json soundArguments(const ProjectContext& context, const fs::path& file, double outputMs) {
  return {{"project", context.bundle.url.string()}, {"file", file.string()}, {"output_ms", outputMs}, {"volume", 1}};
}

QCoro::Task<ToolValue> makeVoiceover(ToolHost& host, ToolRegistry& registry, VoiceoverToolServices services,
                                     Json arguments, ToolCallContext call) {
  const std::string engineName = stringArgument(arguments, "engine").value_or("mac");
  const auto engine = voiceoverEngineFromRaw(engineName);
  if (!engine) throw ToolError("`engine` is one of mac, open, elevenlabs or sarvam.");
  const std::string script = stringArgument(arguments, "script").value_or("");
  const auto project = stringArgument(arguments, "project");
  const bool newFilm = boolArgument(arguments, "new_film").value_or(false);
  if (!project && !newFilm) throw ToolError(std::string(kNoProjectOrFilm));
  // The project is found before anything is spoken, and where the voice starts.
  std::optional<ProjectContext> context;
  double outputMs = 0;
  if (project) {
    context = projectContext(host, arguments, call);
    const auto at = arguments.find("output_ms");
    if (at != arguments.end() && at->is_number()) {
      outputMs = at->get<double>();
      if (!std::isfinite(outputMs)) throw ToolError("`output_ms` is a number of milliseconds.");
      outputMs = std::max(0.0, outputMs);
    } else {
      outputMs = host.playheadMs(context->bundle.url).value_or(0.0);
    }
  }

  VoiceoverRequest request;
  request.engine = *engine;
  request.script = script;
  request.voice = stringArgument(arguments, "voice").value_or("");
  request.language = VoiceLanguage::find(stringArgument(arguments, "language"));
  if (const auto pace = stringArgument(arguments, "pace")) {
    std::string capital = *pace;
    if (!capital.empty()) capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    request.pace = VoiceScript::paceFromRaw(capital).value_or(VoiceScript::Pace::natural);
  }
  std::unique_ptr<VoiceClient> client = services.voice.client ? services.voice.client() : nullptr;
  VoiceoverMaker::Environment environment;
  environment.client = client.get();
  environment.hasRunPodKey = [] { return false; };
  environment.voiceovers = services.voiceovers.empty() ? VoiceoverMaker::standardVoiceovers() : services.voiceovers;
  environment.synthesizer = services.synthesizer;
  environment.stop = call.stop;
  VoiceoverResult made;
  try {
    auto making = VoiceoverMaker::make(std::move(request), std::move(environment));
    made = co_await std::move(making);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }

  Json answer = Json::object();
  answer["file"] = made.audio.string();
  answer["captions"] = made.captions.string();
  answer["timings"] = made.timingFile.string();
  answer["seconds"] = std::round(made.timing.totalMs / 100) / 10;
  answer["lines"] = linesOf(made.timing);
  answer["engine"] = std::string(rawValue(made.engine));

  if (context) {
    Json sound = soundArguments(*context, made.audio, outputMs);
    const ToolResult added = co_await registry.call("add_sound", std::move(sound), call);
    if (!added.ok) throw ToolError(added.text);
    answer["project"] = context->bundle.url.string();
    answer["output_ms"] = wholeMs(outputMs);
    answer["message"] = added.text;
    co_return answer;
  }

  FilmMaker::FilmRequest film;
  film.parent = ProjectBundle::defaultFolder(host.videosFolder());
  film.title = stringArgument(arguments, "title").value_or(std::string(FilmMaker::kUntitled));
  film.markdown = script;
  film.shape = FilmMaker::shapeNamed(stringArgument(arguments, "shape").value_or("wide"));
  film.stage = FilmMaker::stageColour(stringArgument(arguments, "stage").value_or("dark"));
  QCoro::Task<ProjectBundle> making = filmOfVoiceover(made, film);
  const ProjectBundle bundle = co_await std::move(making);
  host.refreshLibrary();
  answer["film"] = bundle.url.string();
  answer["project"] = bundle.url.string();
  co_return answer;
}

}  // namespace

std::vector<AgentTool> voiceoverTools(ToolHost& host, ToolRegistry& registry, VoiceoverToolServices services) {
  if (!services.voice.client || !services.voice.settings)
    services.voice = completeVoiceServices(std::move(services.voice));
  ToolHost* h = &host;
  ToolRegistry* r = &registry;
  AgentTool tool;
  tool.name = "make_voiceover";
  tool.title = "Make a voiceover";
  tool.description =
      "Speak a script line by line (one paragraph per line, a blank line between) and put the voice on a project's "
      "timeline at `output_ms` (default the playhead), or with `new_film: true` make a new film narrated by it with "
      "its lines as the transcript. `engine` mac is this computer's voice (free, offline); elevenlabs and sarvam need "
      "their keys. Returns the audio `file`, its `seconds` and where each line starts and ends in milliseconds.";
  tool.declare({param::string("script", "The lines to speak, a blank line between them").needed(),
                param::string("engine", "Who speaks (default mac: this computer's voice)",
                              {"mac", "open", "elevenlabs", "sarvam"}),
                param::string("voice", "A voice: one of this computer's, an ElevenLabs voice id or a Sarvam speaker"),
                param::string("pace", "slower, natural or faster (default natural)"),
                param::string("language", "The script's language (name or code, default English)"), param::project(),
                param::number("output_ms", "With project: where the voice starts (edited time)"),
                param::boolean("new_film", "Make a new film narrated by it instead"),
                param::string("title", "With new_film: the film's name"),
                param::string("shape", "With new_film: the frame shape", {"wide", "vertical", "square"})});
  tool.confirm = true;
  tool.remote = false;
  tool.run = [h, r, services](Json arguments, ToolCallContext call) {
    return makeVoiceover(*h, *r, services, std::move(arguments), std::move(call));
  };
  return {tool};
}

}  // namespace brevanto
