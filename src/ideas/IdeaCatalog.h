#pragma once
// Thread: any. The catalogue of film techniques the ideas panel can offer, with a
// ready request for each, in their display order. The sections of example requests
// are the assistant's (assistant/IdeaSection.h).

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "assistant/IdeaSection.h"
#include "generate/FilmTechnique.h"

namespace brevanto {

inline constexpr std::array<std::string_view, 5> kTechniqueCategories{"Cuts", "Camera", "Look", "Sound", "Story"};

// The 38 techniques, by category in catalogue order.
std::span<const FilmTechnique> filmTechniques();

}  // namespace brevanto
