#include "model/composition/MapStyles.h"

namespace brevanto {

namespace {

MapStyle look(std::string id, std::string name, bool dark, std::string texture, std::string bg, std::string land,
              std::string border, std::string water, std::string route, std::string pin, std::string text) {
  return MapStyle{std::move(id),
                  std::move(name),
                  dark,
                  {{"bg", std::move(bg)},
                   {"land", std::move(land)},
                   {"border", std::move(border)},
                   {"water", std::move(water)},
                   {"route", std::move(route)},
                   {"pin", std::move(pin)},
                   {"text", std::move(text)}},
                  std::move(texture)};
}

}  // namespace

const std::vector<MapStyle>& MapStyle::all() {
  static const std::vector<MapStyle> styles{
      look("lumasto-light", "Lumasto light", false, "", "#F4F1EA", "#E2DCCF", "#C9C0AE", "#DCE8EE", "#FF5A36",
           "#FF5A36", "#1E1E1E"),
      look("lumasto-dark", "Lumasto dark", true, "", "#15171C", "#2A2E36", "#3D434E", "#101319", "#FF7A52", "#FF7A52",
           "#F2F2F2"),
      look("blueprint-light", "Blueprint light", false, "grid", "#E8F0FA", "#CFDDF0", "#8FAAD0", "#DCE7F5", "#1F5FBF",
           "#1F5FBF", "#0F2A52"),
      look("blueprint-dark", "Blueprint dark", true, "grid", "#0E2447", "#17366A", "#3C66A8", "#0A1B36", "#7FD3FF",
           "#7FD3FF", "#E6F2FF"),
      look("sakura-light", "Sakura light", false, "", "#FFF4F6", "#F7DCE2", "#E3B3BF", "#EAF1F7", "#D9467A", "#D9467A",
           "#3B1A26"),
      look("sakura-dark", "Sakura dark", true, "", "#22141A", "#3A2430", "#5C3A4A", "#1A1016", "#FF8FB5", "#FF8FB5",
           "#FBEAF0"),
      look("matcha-light", "Matcha light", false, "", "#F3F6EC", "#DCE5C8", "#B5C493", "#E3EEE8", "#4F7A28", "#4F7A28",
           "#1F2A14"),
      look("matcha-dark", "Matcha dark", true, "", "#141A10", "#26321C", "#41552F", "#0F140C", "#A8D672", "#A8D672",
           "#EEF5E4"),
      look("paper", "Paper", false, "paper", "#EFE6D2", "#E0D3B6", "#A8977A", "#D9D6C4", "#8A2B1C", "#8A2B1C",
           "#2E241A"),
      look("night-lights", "Night lights", true, "glow", "#05070D", "#0F1420", "#1E2638", "#03050A", "#FFC857",
           "#FFC857", "#F5F0E1"),
  };
  return styles;
}

const MapStyle* MapStyle::named(const std::string& id) {
  for (const MapStyle& style : all())
    if (style.id == id) return &style;
  return nullptr;
}

const std::vector<TravelFigure>& TravelFigure::all() {
  static const std::vector<TravelFigure> figures{
      {"plane", "Plane"},   {"car", "Car"},         {"train", "Train"}, {"ship", "Ship"},
      {"walker", "Walker"}, {"cyclist", "Cyclist"}, {"bird", "Bird"},
  };
  return figures;
}

}  // namespace brevanto
