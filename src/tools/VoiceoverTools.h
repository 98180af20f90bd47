#pragma once
// Thread: main. make_voiceover: a script spoken line by line (by this computer's
// voice or a cloud voice) and laid into a project at a time, or made into a new
// film narrated by it.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "assistant/AgentTool.h"
#include "tools/SpeechTools.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;
namespace FilmMaker {
class Synthesizer;
}

struct VoiceoverToolServices {
  VoiceToolServices voice;
  // Where the voiceover folders go; none: the program's own Voiceovers folder.
  std::filesystem::path voiceovers;
  // This computer's voice; none: espeak-ng.
  std::shared_ptr<FilmMaker::Synthesizer> synthesizer;
};

// make_voiceover.
std::vector<AgentTool> voiceoverTools(ToolHost& host, ToolRegistry& registry, VoiceoverToolServices services = {});

}  // namespace brevanto
