/*
 * Turns what a person picks or types in the gallery into the JSON arguments of an assistant tool,
 * and runs that tool on the open project. Typed places pass through four steps: splitPlaces cuts
 * the text, placeEntries cuts again and trims, parsePlace separates name from number, and
 * mapSceneArguments shapes the result by map kind. runGalleryTool is the one coroutine; the other
 * functions compute their answer from their parameters alone. The sole lasting state is the
 * pattern compiled once in parsePlace.
 */
#include "editor/gallery/GalleryTools.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "assistant/ToolRegistry.h"
#include "editor/EditorModel.h"
#include "foundation/Json.h"

namespace brevanto {

namespace Gallery {

std::string chipTitle(GallerySection section) {
  std::string title(toText(section));
  // The arithmetic holds only for a lower-case ASCII first letter, as all five table texts have:
  // 's' (115) - 97 + 65 = 83, 'S'. A new entry must start the same way.
  if (!title.empty()) title[0] = char(title[0] - 'a' + 'A');
  return title;
}

std::string_view chipSymbol(GallerySection section) {
  switch (section) {
    case GallerySection::styles:
      return "wand.and.stars";
    case GallerySection::layouts:
      return "rectangle.3.group";
    case GallerySection::graphics:
      return "textformat";
    case GallerySection::backgrounds:
      return "paintpalette";
    case GallerySection::media:
      return "photo.on.rectangle";
  }
  return {};
}

// The result is one of `offered` unless that list is empty. With layouts and graphics offered, a
// stored "media" gives layouts, just as an unreadable text does.
GallerySection storedSection(std::string_view stored, const std::vector<GallerySection>& offered) {
  const GallerySection fallback = offered.empty() ? GallerySection::styles : offered.front();
  const auto section = fromText<GallerySection>(stored);
  if (!section || std::ranges::find(offered, *section) == offered.end()) return fallback;
  return *section;
}

bool hasCamera(const Manifest* manifest) {
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end();
}

// Reads only the chosen aspect, so a source canvas counts as not tall whatever shape the recording
// has.
bool tallOutput(const EditDocument* document) {
  if (!document) return false;
  const auto aspect = document->canvas.aspect;
  return aspect == CanvasStyle::Aspect::vertical || aspect == CanvasStyle::Aspect::square ||
         aspect == CanvasStyle::Aspect::portrait;
}

// The width that goes with a height of 100: 9 / 16 gives 56.25, 4 / 5 gives 80, and 16 / 9 is
// rounded to 177.78. tileAspect divides by the same 100.
double aspectValue(const EditDocument* document) {
  if (!document) return 177.78;
  switch (document->canvas.aspect) {
    case CanvasStyle::Aspect::vertical:
      return 56.25;
    case CanvasStyle::Aspect::square:
      return 100;
    case CanvasStyle::Aspect::portrait:
      return 80;
    case CanvasStyle::Aspect::source:
    case CanvasStyle::Aspect::wide:
      break;
  }
  return 177.78;
}

double tileAspect(const EditDocument* document) { return aspectValue(document) / 100; }

// Exactly one of "all" and "output_ms" is set, so the call never names both a scope and a moment.
Json layoutArguments(const std::string& key, bool design, bool wholeVideo, double currentTimeMs) {
  Json arguments{{design ? "design" : "layout", key}};
  if (wholeVideo)
    arguments["all"] = true;
  else
    arguments["output_ms"] = currentTimeMs;
  return arguments;
}

// Walks the bytes of UTF-8 text. Bytes of a multi-byte character are all 0x80 or above, so none
// can pass for a comma, semicolon or line feed. "Oslo → Rome,,Bonn" gives "Oslo ", " Rome" and
// "Bonn".
std::vector<std::string> splitPlaces(std::string_view text) {
  static constexpr std::string_view kArrow = "\u2192";
  std::vector<std::string> pieces;
  std::string piece;
  // A moved-from string has no specified content, so the clear is what makes the next piece start
  // empty.
  const auto cut = [&] {
    if (!piece.empty()) pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    // The arrow takes three bytes and must be matched whole before the single-byte case copies its
    // first one. Near the end substr returns a shorter view, which simply doesn't match.
    if (text.substr(i, kArrow.size()) == kArrow) {
      cut();
      i += kArrow.size();
      continue;
    }
    const char c = text[i];
    if (c == ',' || c == ';' || c == '\n')
      cut();
    else
      piece.push_back(c);
    ++i;
  }
  // The last piece has no separator after it, so it is stored here.
  cut();
  return pieces;
}

namespace {

// The length of the space separator (not a line break) that starts `text`, else 0:
// space, tab, no-break space, the typographic spaces, the narrow and the ideographic space.
std::size_t spaceAt(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t') return 1;
  for (std::string_view space : {"\u00a0", "\u1680", "\u202f", "\u205f", "\u3000"})
    if (text.starts_with(space)) return space.size();
  // These characters share their first two bytes and differ in the third. The casts matter where
  // char is signed: there 0x80 would compare as a negative number.
  if (text.size() >= 3 && text.substr(0, 2) == "\xe2\x80" && static_cast<unsigned char>(text[2]) >= 0x80 &&
      static_cast<unsigned char>(text[2]) <= 0x8a)
    return 3;  // U+2000 to U+200A
  return 0;
}

std::string trimSpaces(std::string_view text) {
  while (const std::size_t n = spaceAt(text)) text.remove_prefix(n);
  // A separator can't be recognised from its last byte, so the last one, two and three bytes are
  // tried, three being the longest separator. The length must equal the whole tail: in "a b" the
  // tail " b" starts with a space of length 1, not 2, and stays.
  for (bool cut = true; cut && !text.empty();) {
    cut = false;
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back)
      if (spaceAt(text.substr(text.size() - back)) == back) {
        text.remove_suffix(back);
        cut = true;
        break;
      }
  }
  return std::string(text);
}

}  // namespace

std::vector<std::string> placeEntries(std::string_view text) {
  std::vector<std::string> entries;
  for (const std::string& piece : splitPlaces(text)) {
    std::size_t from = 0;
    // "A->->B" gives "A" and "B", the empty middle part being dropped. After a trailing "->"
    // `from` equals the piece's size, where find and substr are still valid and give an empty
    // part.
    for (;;) {
      const std::size_t arrow = piece.find("->", from);
      std::string part = piece.substr(from, arrow == std::string::npos ? std::string::npos : arrow - from);
      const std::string trimmed = trimSpaces(part);
      if (!trimmed.empty()) entries.push_back(trimmed);
      if (arrow == std::string::npos) break;
      from = arrow + 2;
    }
  }
  return entries;
}

PlaceEntry parsePlace(const std::string& entry) {
  // The name is matched lazily and needs a space or colon before the digits, so "Route66" stays a
  // name while "Route 66" becomes Route with 66. Static, because compiling a regex is costly.
  static const std::regex pattern(R"(^(.*?)[\s:]+([\d][\d.,]*)\s*([kKmM%]?)$)");
  std::smatch match;
  if (!std::regex_match(entry, match, pattern)) return {entry, std::nullopt};
  // From here on the name is the part before the digits, even when they turn out to be no number.
  PlaceEntry place{match[1].str(), std::nullopt};
  std::string digits;
  for (char c : match[2].str())
    if (c != ',') digits += c;
  // One decimal point at most: "1.2.3" is no number.
  double number = 0;
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character it can't use: "1.2.3" reads as 1.2 with ".3" left
  // over, so the place gets no value.
  if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return place;
  const std::string unit = match[3].str();
  // A percent sign doesn't scale: "40%" is 40, while "2M" is 2000000.
  const double times = unit == "k" || unit == "K" ? 1e3 : unit == "m" || unit == "M" ? 1e6 : 1;
  place.value = number * times;
  return place;
}

// The kind decides the shape of the places: two names for spotlight and truesize, an object of
// numbers for choropleth, a list for the others.
Json mapSceneArguments(const MapRequest& request) {
  std::vector<PlaceEntry> entries;
  for (const std::string& entry : placeEntries(request.places)) entries.push_back(parsePlace(entry));
  Json arguments{{"kind", request.kind}, {"style", request.style}, {"output_ms", request.outputMs}};
  if (!request.title.empty()) arguments["title"] = request.title;
  if (request.kind == "route" && !request.traveler.empty()) arguments["traveler"] = request.traveler;
  if (request.kind == "spotlight" || request.kind == "truesize") {
    // "focus" is sent even without entries, as an empty text. Numbers, and entries after the
    // second, are ignored for these kinds.
    arguments["focus"] = entries.empty() ? std::string() : entries[0].name;
    if (entries.size() >= 2) arguments["compare_to"] = entries[1].name;
  } else if (request.kind == "choropleth") {
    Json values = Json::object();
    // Names without a number are left out, and a repeated name keeps its last number.
    for (const PlaceEntry& e : entries)
      if (e.value) values[e.name] = *e.value;
    arguments["values"] = values;
  } else {
    Json places = Json::array();
    // "Oslo, Rome: 3" gives the text "Oslo", then an object with name "Rome" and value 3. The
    // explicit Json gives both branches one type.
    for (const PlaceEntry& e : entries)
      places.push_back(e.value ? Json{{"name", e.name}, {"value", *e.value}} : Json(e.name));
    arguments["places"] = places;
  }
  return arguments;
}

std::optional<Json> suggestionArguments(const Json& suggestion, const std::string& style) {
  if (!suggestion.is_object()) return std::nullopt;
  const auto it = suggestion.find("make_map_scene");
  if (it == suggestion.end() || !it->is_object()) return std::nullopt;
  // Works on a copy, so the suggestion stays as it was and can be used again with another style.
  Json arguments = *it;
  arguments["style"] = style;
  return arguments;
}

std::vector<std::string> blockCategories(const std::vector<CommunityBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks)
    if (std::find(out.begin(), out.end(), b.category) == out.end()) out.push_back(b.category);
  std::sort(out.begin(), out.end());
  return out;
}

// The pointers lead into `blocks`, so they hold only while that vector lives and isn't changed. On
// a tall canvas wide A, portrait B and wide C come out as B, A, C.
std::vector<const CommunityBlock*> shownBlocks(const std::vector<CommunityBlock>& blocks, const std::string& category,
                                               bool tallCanvas) {
  std::vector<const CommunityBlock*> fitting, others;
  for (const auto& b : blocks) {
    if (category != "All" && b.category != category) continue;
    (b.portrait() == tallCanvas ? fitting : others).push_back(&b);
  }
  fitting.insert(fitting.end(), others.begin(), others.end());
  return fitting;
}

std::string blockSubtitle(const CommunityBlock& block) {
  return (block.portrait() ? "9:16 \u00B7 " : "") + block.author;
}

}  // namespace Gallery

// Name and arguments are taken by value so that they live in the coroutine itself. The model is
// read before the wait and not after it.
QCoro::Task<std::optional<std::string>> runGalleryTool(ToolRegistry* tools, const EditorModel& model, std::string name,
                                                       Json arguments) {
  if (!tools) co_return std::string(Gallery::kNoRegistry);
  // Indexing a JSON list or text by key would throw, so anything but an object is replaced first.
  if (!arguments.is_object()) arguments = Json::object();
  arguments["project"] = model.project().url.string();
  const ToolResult result = co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
  if (result.ok) co_return std::nullopt;
  co_return result.text;
}

}  // namespace brevanto
