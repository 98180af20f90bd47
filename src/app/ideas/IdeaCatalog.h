#pragma once
// Thread: any. What the ideas panel offers: the sections of example requests the
// start screen shows, and the catalogue of film techniques with a ready request
// for each, in their display order.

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

// The seven sections of the start screen.
std::vector<IdeaSection> startScreenIdeas();

}  // namespace brevanto
