#pragma once
// Thread: any (pure). Edit styles: one coherent look for a whole video (captions,
// brand colours and font, canvas, camera bubble, layout designs, grade, zoom blur)
// and the brand palette an edit keeps from the style applied last. The eight
// built-in styles are made once, on first use, safely from any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/CaptionStyle.h"
#include "model/looks/Grade.h"
#include "model/looks/LayoutDesign.h"

namespace brevanto {

// "#RRGGBB" (in either case, the number signs and surrounding spaces and tabs
// optional) as a colour with alpha 1; none for anything else.
std::optional<RGBA> colorComponents(std::string_view hex);

struct StylePalette {
  std::string primary;              // "#RRGGBB"
  std::string accent;               // "#RRGGBB"
  std::optional<std::string> font;  // absent: the page's own font

  bool operator==(const StylePalette&) const = default;
  // "primary" and "accent" are required.
  static StylePalette fromJson(const Json& j);
  Json toJson() const;

  // "brand-primary", "brand-accent" and, with a font, "brand-font", each a text
  // that composition pages receive as a JSON string.
  std::map<std::string, std::string> compositionVariables() const;
};

struct EditStyle {
  using BubbleShape = brevanto::BubbleShape;
  using BubbleSize = brevanto::BubbleSize;

  std::string id;
  std::string name;
  std::string summary;
  CaptionStyle captions;
  StylePalette palette;
  CanvasStyle::Backdrop backdrop;
  double padding = 0.06;
  double cornerRadius = 0.02;
  BubbleShape bubbleShape = BubbleShape::squircle;
  BubbleCorner bubbleCorner = BubbleCorner::bottomRight;
  BubbleSize bubbleSize = BubbleSize::medium;
  std::optional<std::string> design;      // whole-video layout design
  std::optional<std::string> tallDesign;  // design for tall output frames
  std::optional<Grade> grade;
  bool zoomMotionBlur = false;

  bool operator==(const EditStyle&) const = default;
  // Every key is required but "design", "tallDesign" and "grade".
  static EditStyle fromJson(const Json& j);
  Json toJson() const;

  static const std::vector<EditStyle>& builtIns();
  // Exact, case-sensitive match on the id.
  static const EditStyle* builtIn(std::string_view id);

  // The design `tallDesign` names, first match in `designs`, with a dark stage
  // turned to the backdrop so the canvas shows around a tall frame.
  std::optional<LayoutDesign> tallLayoutDesign(const std::vector<LayoutDesign>& designs) const;
};

}  // namespace brevanto
