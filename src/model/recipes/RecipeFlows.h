#pragma once
// Thread: any. The generation flows the recording recipes plan jobs on, by catalogue id.

#include <array>
#include <string_view>

namespace brevanto::recipe_flows {

inline constexpr std::string_view slowMotion = "slowMotion";
inline constexpr std::string_view product = "product";
inline constexpr std::string_view soundEffect = "soundEffect";
inline constexpr std::string_view mockupScene = "mockupScene";
// A shot with its own sound, also what decides whether a recipe gets one.
inline constexpr std::string_view shotWithSound = "ltxVideoText";
inline constexpr std::string_view cameraMoves = "cameraMoves";

inline constexpr std::array<std::string_view, 6> all{slowMotion,  product,       soundEffect,
                                                     mockupScene, shotWithSound, cameraMoves};

}  // namespace brevanto::recipe_flows
