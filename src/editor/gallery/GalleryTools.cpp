#include "editor/gallery/GalleryTools.h"

#include <algorithm>

#include "assistant/ToolRegistry.h"
#include "editor/EditorModel.h"
#include "foundation/Json.h"

namespace brevanto {

namespace Gallery {

std::string chipTitle(GallerySection section) {
  std::string title(toText(section));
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

GallerySection storedSection(std::string_view stored, const std::vector<GallerySection>& offered) {
  const GallerySection fallback = offered.empty() ? GallerySection::styles : offered.front();
  const auto section = fromText<GallerySection>(stored);
  if (!section || std::ranges::find(offered, *section) == offered.end()) return fallback;
  return *section;
}

bool hasCamera(const Manifest* manifest) {
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end();
}

bool tallOutput(const EditDocument* document) {
  if (!document) return false;
  const auto aspect = document->canvas.aspect;
  return aspect == CanvasStyle::Aspect::vertical || aspect == CanvasStyle::Aspect::square ||
         aspect == CanvasStyle::Aspect::portrait;
}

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

Json layoutArguments(const std::string& key, bool design, bool wholeVideo, double currentTimeMs) {
  Json arguments{{design ? "design" : "layout", key}};
  if (wholeVideo)
    arguments["all"] = true;
  else
    arguments["output_ms"] = currentTimeMs;
  return arguments;
}

std::vector<std::string> splitPlaces(std::string_view text) {
  static constexpr std::string_view kArrow = "\u2192";
  std::vector<std::string> pieces;
  std::string piece;
  const auto cut = [&] {
    if (!piece.empty()) pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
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
  cut();
  return pieces;
}

}  // namespace Gallery

QCoro::Task<std::optional<std::string>> runGalleryTool(ToolRegistry* tools, const EditorModel& model, std::string name,
                                                       Json arguments) {
  if (!tools) co_return std::string(Gallery::kNoRegistry);
  if (!arguments.is_object()) arguments = Json::object();
  arguments["project"] = model.project().url.string();
  const ToolResult result = co_await tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
  if (result.ok) co_return std::nullopt;
  co_return result.text;
}

}  // namespace brevanto
