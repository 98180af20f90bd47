#pragma once
// Thread: any. Every generation flow and model set the program asks the catalogue
// for by name, in one table: the shipped catalogue holds each of them (a test reads
// it against this list), so none of these looks up nothing on a fresh installation.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/recipes/RecipeFlows.h"

namespace brevanto::flow_ids {

// ACE-Step's sung song, rendered in takes.
inline constexpr std::string_view song = "song";
// The open voice of the voiceover.
inline constexpr std::string_view voiceover = "voiceover";
// The Remix person swaps; their builders have the same names.
inline constexpr std::string_view remixWan = "remix-wan";
inline constexpr std::string_view remixScail = "remix-scail";
inline constexpr std::string_view remixPrefix = "remix-";
// The face refiners that run after a swap (post steps): LTX with the character's face
// as reference, else Wan at low denoise.
inline constexpr std::string_view faceRefine = "faceRefine";
inline constexpr std::string_view faceRefineWan = "faceRefineWan";
// The music video a song take leads to.
inline constexpr std::string_view danceToSong = "dance_to_song";

// The Remix flow of an engine ("wan", "scail"): "remix-" and the engine.
inline std::string remixFlow(std::string_view engine) { return std::string(remixPrefix) + std::string(engine); }

// The flows above and the recipes' flows. Post-step flows are among them.
inline std::vector<std::string_view> named() {
  std::vector<std::string_view> out{song, voiceover, remixWan, remixScail, faceRefine, faceRefineWan, danceToSong};
  out.insert(out.end(), recipe_flows::all.begin(), recipe_flows::all.end());
  return out;
}

}  // namespace brevanto::flow_ids

namespace brevanto::model_sets {

// Frame interpolation (FILM), added for smoothing.
inline constexpr std::string_view interp = "interp";
// The picture model that makes a full-body picture of a person first.
inline constexpr std::string_view fullBody = "flux2-klein";

inline constexpr std::array<std::string_view, 2> named{interp, fullBody};

}  // namespace brevanto::model_sets
