#pragma once
// Thread: main. voiceover_options and make_voiceover: what can speak a script (each
// engine with what it still needs, its languages, voices, cost and time), and a
// script spoken line by line by one of them, laid into a project at a time or made
// into a new film narrated by it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "generate/ComfyFlow.h"
#include "generate/PodManager.h"
#include "tools/SpeechTools.h"
#include "voice/ScriptPolisher.h"
#include "voice/VoiceScript.h"
#include "voice/VoiceoverEngine.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;
namespace FilmMaker {
class Synthesizer;
}

// The GPU machine as the voiceover tools see it; the generate center's when empty.
struct VoiceoverPod {
  std::function<std::optional<PodManager::Record>()> record;
  // A server to run on and a ready phase.
  std::function<bool()> ready;
  std::function<std::string()> statusText;
  // Starts a pod for the "voiceover" flow's model sets. Throws the pod manager's error.
  std::function<QCoro::Task<>()> start;
  // The pod's hourly rate where no record gives one (the secure or community cloud).
  std::function<double()> rate;
};

struct VoiceoverToolServices {
  VoiceToolServices voice;
  // Where the voiceover folders go; none: the program's own Voiceovers folder.
  std::filesystem::path voiceovers;
  // This computer's voice; none: espeak-ng.
  std::shared_ptr<FilmMaker::Synthesizer> synthesizer;
};

// What the voiceover tools read of the rest of the program; empty members: the
// program's own.
struct VoiceoverSurroundings {
  // The keys the secret store holds.
  std::function<VoiceoverKeys()> keys;
  // This computer's voices for a language (MacVoices::choices).
  std::function<std::vector<VoiceChoice>(const VoiceLanguage&)> macVoices;
  // The catalog's "voiceover" flow (the generate center's).
  std::function<std::optional<ComfyFlow>()> openFlow;
  VoiceoverPod pod;
  // Rewrites a script for the ear (ScriptPolisher::polish on the program's settings).
  std::function<QCoro::Task<ScriptPolisher::Polished>(std::string script, std::string language, std::string style)>
      polish;
};

// voiceover_options, make_voiceover.
std::vector<AgentTool> voiceoverTools(ToolHost& host, ToolRegistry& registry, VoiceoverToolServices services = {},
                                      VoiceoverSurroundings surroundings = {});

// voiceover_options' answer for a script (may be empty) and language argument.
Json voiceoverOptions(const VoiceoverSurroundings& surroundings, const VoiceToolServices& voice,
                      const std::optional<std::string>& script, const std::optional<std::string>& language);

// What make_voiceover's arguments ask for, before anything is spoken.
struct VoiceoverAsk {
  std::string script;
  VoiceLanguage language;
  VoiceoverEngine engine = VoiceoverEngine::mac;
  std::string style;
  VoiceScript::Pace pace = VoiceScript::Pace::natural;
  bool polish = false;
  std::optional<std::string> voice;
  std::int64_t seed = 7;
  bool newFilm = false;
};
// Throws ToolError "Pass `script`: …" without a script.
VoiceoverAsk readVoiceoverAsk(const Json& arguments, const VoiceoverKeys& keys);

// The dollars one make_voiceover call would cost, as the agent budget prices it.
double voiceoverCost(const Json& arguments, const VoiceoverKeys& keys, const std::optional<PodManager::Record>& pod,
                     double ratePerHour);
// The same with the program's secret store and GPU machine.
double voiceoverCost(const ToolHost& host, const Json& arguments);

// A narrated film's title: the `title` given, else the first 40 characters of the
// first line, else "Voiceover".
std::string narratedFilmTitle(const std::optional<std::string>& title, const VoiceScript::Timing& timing);

}  // namespace brevanto
