#pragma once
// Thread: main. The tool strip's menus as plain values: each menu's title, symbol,
// on-state and enabled state, and its entries with what each one does (operations
// under an action name, a tool call, or one of the editor's own edits). The strip
// turns them into Qt menus; tests read them as they are.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QLocale>
#include <QString>

#include "foundation/Json.h"
#include "model/composition/CompositionTemplate.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditOp.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/Grade.h"
#include "model/looks/LayoutDesign.h"
#include "model/looks/SegmentLayout.h"
#include "model/project/Manifest.h"
#include "model/project/Multicam.h"

namespace brevanto {

// What choosing a menu entry does.
namespace StripCommands {
// Operations applied together as one step.
struct ApplyOps {
  std::vector<EditOp> ops;
  QString actionName;
  bool operator==(const ApplyOps&) const = default;
};
// An assistant tool; the strip adds "project".
struct RunTool {
  std::string name;
  Json arguments;
  bool operator==(const RunTool&) const = default;
};
// The whole video takes a classic layout: every segment follows it.
struct WholeVideoLayout {
  SegmentLayout layout = SegmentLayout::pip;
  bool operator==(const WholeVideoLayout&) const = default;
};
// The whole video takes a design: every segment follows it.
struct WholeVideoDesign {
  LayoutDesign design;
  bool operator==(const WholeVideoDesign&) const = default;
};
struct ChangeAspect {
  CanvasStyle::Aspect aspect = CanvasStyle::Aspect::source;
  bool operator==(const ChangeAspect&) const = default;
};
struct SetScreenFit {
  CanvasStyle::ScreenFit fit = CanvasStyle::ScreenFit::fit;
  bool operator==(const SetScreenFit&) const = default;
};
// A zoom at the playhead, which becomes the selected zoom; or the zooms replaced
// by those planned from the take's clicks.
struct AddZooms {
  bool fromClicks = false;
  bool operator==(const AddZooms&) const = default;
};
// The segment under the playhead split there.
struct SplitHere {
  bool operator==(const SplitHere&) const = default;
};
// The sidebar's gallery, at its pictures, videos and sounds.
struct OpenMediaGallery {
  bool operator==(const OpenMediaGallery&) const = default;
};
}  // namespace StripCommands

// Nothing (monostate) for an entry that does nothing.
using StripCommand =
    std::variant<std::monostate, StripCommands::ApplyOps, StripCommands::RunTool, StripCommands::WholeVideoLayout,
                 StripCommands::WholeVideoDesign, StripCommands::ChangeAspect, StripCommands::SetScreenFit,
                 StripCommands::AddZooms, StripCommands::SplitHere, StripCommands::OpenMediaGallery>;

struct MenuItem {
  // A section is a header over the entries after it; the choices of one inline
  // picker share a group and show which one is selected.
  enum class Kind { button, toggle, choice, section, divider, submenu };

  Kind kind = Kind::button;
  QString title;
  bool isEnabled = true;
  bool isOn = false;  // a toggle turned on, or the selected choice
  int group = 0;      // the picker a choice belongs to
  // A toggle's command turns it to the other state.
  StripCommand command;
  std::vector<MenuItem> items;  // a submenu's entries

  bool operator==(const MenuItem&) const = default;
};

struct ToolMenu {
  QString title;
  std::string symbol;
  bool isOn = false;
  bool isEnabled = true;
  QString help;
  std::vector<MenuItem> items;  // left empty when only the label is asked for

  bool operator==(const ToolMenu&) const = default;
};

// What the menus read: the open edit (null without one), the take's manifest, the
// strip's target segment, the playhead (edit ms) and the person's saved designs.
struct MenuContext {
  const EditDocument* document = nullptr;
  const Manifest* manifest = nullptr;
  std::optional<std::string> targetID;
  double currentTimeMs = 0;
  const std::vector<LayoutDesign>* savedDesigns = nullptr;
  const std::vector<CompositionTemplate>* templates = nullptr;
};

namespace ToolMenus {

inline constexpr double kSpeeds[] = {0.25, 0.5, 1, 1.5, 2, 4};
inline constexpr double kFreezeHoldsMs[] = {1000, 2000, 3000};
inline constexpr double kGrainOn = 0.4, kBloomOn = 0.5, kAberrationOn = 0.6;

// The speed with at most two fraction digits (halves away from zero) in the
// locale's way of writing numbers, followed by "×": "1.5×", "0,25×".
QString speedLabel(double speed, const QLocale& locale = QLocale());

QString stageTitle(LayoutDesign::Stage stage);
std::string layoutSymbol(SegmentLayout layout);
// The picker's text of an aspect ("16:9 · YouTube") and its symbol.
QString aspectTitle(CanvasStyle::Aspect aspect);
std::string aspectSymbol(CanvasStyle::Aspect aspect);
QString screenFitTitle(CanvasStyle::ScreenFit fit);

// Each menu; with `withItems` false only its label and states, for the strip's
// entries, which are worked out far more often than a menu opens.
ToolMenu speedMenu(const MenuContext& context, bool withItems = true);
ToolMenu layoutMenu(const MenuContext& context, bool withItems = true);
ToolMenu shapeMenu(const MenuContext& context, bool withItems = true);
ToolMenu lookMenu(const MenuContext& context, bool withItems = true);
ToolMenu angleMenu(const MenuContext& context, bool withItems = true);
ToolMenu zoomMenu(const MenuContext& context, bool withItems = true);
ToolMenu hideMenu(const MenuContext& context, bool withItems = true);
ToolMenu textMenu(const MenuContext& context, bool withItems = true);

// A camera's sync shift in ms: always 0 for the reference camera (the one the
// others are lined up against, Multicam::referenceFile) and without a stored one.
double syncOffset(const EditDocument* document, const std::string& file,
                  std::string_view reference = Multicam::mainFile);
// The templates by category, the categories in order of first appearance (their
// text as it is), each template once under its own, in list order, added at the playhead.
std::vector<MenuItem> templateItems(const std::vector<CompositionTemplate>& templates, double currentTimeMs);
// Blur, Pixelate and Spotlight from the playhead.
std::vector<MenuItem> hideItems(double currentTimeMs);
// The menu of the timeline's add button: what can be added at the playhead ("At
// 1:23.4"), then, when the edit has segments, the layouts and the split of the one
// under the playhead ("This segment"). The context's target is not read.
std::vector<MenuItem> playheadAddItems(const MenuContext& context);

}  // namespace ToolMenus

}  // namespace brevanto
