#pragma once
// Thread: main. The film tools: new_film makes a narrated project from a script,
// without a recording, optionally as a draft with a stand-in on camera.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "assistant/AgentTool.h"
#include "tools/SpeechTools.h"

namespace brevanto {

class ToolHost;

namespace FilmText {
inline constexpr std::string_view kNotAVoiceID = "That isn't an ElevenLabs voice id.";
inline constexpr std::string_view kElevenLabsNarration = "ElevenLabs, with word timings";
inline constexpr std::string_view kComputerNarration = "a voice on this computer (transcribing now)";
inline constexpr std::string_view kDraftNext =
    "A draft: a stand-in is on camera. Set layouts (set_layout, apply_plan) and add graphics on words "
    "(add_composition at_word). When the person has recorded the script (prompter_load, then record), retime_to_take "
    "with draft and take.";
inline constexpr std::string_view kFilmNext =
    "Add full-frame graphics per beat (add_composition), archive shots (script_broll, archive_search) or walkthrough "
    "shots (plan_shots, add_recording), music (add_music), captions (set_captions).";
}  // namespace FilmText

// What the film tools reach besides the host: the voice services (the stored voice
// id, ElevenLabs) and where the source reader caches its reads. Empty members: the
// program's own.
struct FilmToolServices {
  VoiceToolServices voice;
  std::function<std::filesystem::path()> sourceCache;
};

// Whether a text can stand in an ElevenLabs request's path as a voice id: ASCII
// letters and digits only, at least one.
bool isElevenLabsVoiceID(std::string_view id);

// new_film.
std::vector<AgentTool> filmTools(ToolHost& host, FilmToolServices services = {});

}  // namespace brevanto
