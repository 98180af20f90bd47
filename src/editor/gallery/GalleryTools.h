#pragma once
// Thread: main (the runner); the rest is pure. The gallery's one road to a change of
// the project: a tool of the assistant, run by name for the project open in the
// window and on behalf of the person. Beside it the small rules its sections share:
// the sections and their chips, the tiles' picture shape, whether the take has a
// camera, what a layout tile asks of set_layout, and the list helpers of the media
// and map pages.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/composition/CommunityBlock.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {

class EditorModel;
class ToolRegistry;

// The gallery's sections, in chip order.
enum class GallerySection { styles, layouts, graphics, backgrounds, media };

template <>
struct EnumTable<GallerySection> {
  static constexpr std::array<std::pair<GallerySection, std::string_view>, 5> entries{{
      {GallerySection::styles, "styles"},
      {GallerySection::layouts, "layouts"},
      {GallerySection::graphics, "graphics"},
      {GallerySection::backgrounds, "backgrounds"},
      {GallerySection::media, "media"},
  }};
};

namespace Gallery {

inline constexpr std::string_view kNoRegistry = "The assistant's tools aren't ready yet; try again in a moment.";

// The chip's title (the raw value, first letter capitalised) and symbol.
std::string chipTitle(GallerySection section);
std::string_view chipSymbol(GallerySection section);
// The section a stored text names among those `offered`; else the first offered
// (styles), as for a text that names no section.
GallerySection storedSection(std::string_view stored, const std::vector<GallerySection>& offered);

// The recording has a camera track (false without a manifest).
bool hasCamera(const Manifest* manifest);
// The output frame is vertical, square or portrait.
bool tallOutput(const EditDocument* document);
// The canvas aspect's value ÷ 100 (16:9 for a source canvas or without a document).
double tileAspect(const EditDocument* document);
// Width over height for that aspect, as a design sketch's canvas: 177.78 × 100.
double aspectValue(const EditDocument* document);

// set_layout's arguments for a tile: {"layout": name} or {"design": id}, then
// "all": true for the whole video, else "output_ms" at the playhead.
Json layoutArguments(const std::string& key, bool design, bool wholeVideo, double currentTimeMs);

// The lists of those keys the results hold, in the keys' order.
template <class T>
std::vector<std::vector<T>> orderedResultLists(const std::vector<std::string>& keys,
                                               const std::map<std::string, std::vector<T>>& results) {
  std::vector<std::vector<T>> out;
  for (const auto& key : keys)
    if (const auto it = results.find(key); it != results.end()) out.push_back(it->second);
  return out;
}

// True when every list is empty, and when there is none.
template <class T>
bool allEmpty(const std::vector<std::vector<T>>& lists) {
  for (const auto& list : lists)
    if (!list.empty()) return false;
  return true;
}

// The pieces of a typed list of places, cut at "→", ",", ";" and line feeds; empty
// pieces dropped, the rest kept as typed (spaces too).
std::vector<std::string> splitPlaces(std::string_view text);

// A typed map place: its name and the number after it, if any.
struct PlaceEntry {
  std::string name;
  std::optional<double> value;
  bool operator==(const PlaceEntry&) const = default;
};
// The entries of a typed list of places: the pieces of splitPlaces, cut again at
// "->", each trimmed of spaces and tabs, the empty ones dropped.
std::vector<std::string> placeEntries(std::string_view text);
// "Austin: 1.5k" is Austin with 1500: a name, spaces or a colon, digits (commas
// and points among them) and an optional k, M or %; anything else is a name alone.
PlaceEntry parsePlace(const std::string& entry);

// What the Maps page types, as make_map_scene's arguments.
struct MapRequest {
  std::string kind, style, places, title, traveler;
  double outputMs = 0;
};
Json mapSceneArguments(const MapRequest& request);
// A map suggestion's ready arguments with the chosen style; none when it carries none.
std::optional<Json> suggestionArguments(const Json& suggestion, const std::string& style);

// The community blocks' categories: each once, sorted by code point ("Social"
// before "chat").
std::vector<std::string> blockCategories(const std::vector<CommunityBlock>& blocks);
// The blocks a category shows ("All": every one), those of the canvas's shape first
// (portrait on a tall canvas, wide and square otherwise), each group in catalogue order.
std::vector<const CommunityBlock*> shownBlocks(const std::vector<CommunityBlock>& blocks, const std::string& category,
                                               bool tallCanvas);
// A block tile's subtitle: its author, after "9:16 · " for a portrait block.
std::string blockSubtitle(const CommunityBlock& block);

}  // namespace Gallery

// Runs the tool `name` on the project open in `model`, as the person ("you"): the
// arguments get the project's folder as "project" (replacing one given). Nothing
// when the tool succeeded, else its sentence. Never throws.
QCoro::Task<std::optional<std::string>> runGalleryTool(ToolRegistry* tools, const EditorModel& model, std::string name,
                                                       Json arguments);

}  // namespace brevanto
