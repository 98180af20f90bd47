#pragma once
// Thread: any. How the procedural backdrops are offered: each kind's title and the
// two lists pickers and the assistant's help show them under.

#include <string_view>
#include <vector>

#include "model/looks/CanvasStyle.h"

namespace brevanto {

// "Dots", "Blueprint" (for grid) ...
std::string_view backdropArtTitle(BackdropArt kind);
// dots, grid, pinstripe, checks, paper, bento.
const std::vector<BackdropArt>& backdropArtPatterns();
// Every other kind, in the kinds' order.
const std::vector<BackdropArt>& backdropArtAbstracts();

}  // namespace brevanto
