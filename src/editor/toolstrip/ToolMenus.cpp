/*
 * Builds the strip's menus as plain data: a face (title, symbol, on-state, enabled state) and,
 * when withItems is set, the rows with the command each one carries. Nothing here changes the
 * project; a row holds edit operations with an undo name, a tool call with JSON arguments, or a
 * small request such as a split. The builders read the document, manifest, target segment and
 * playhead from the MenuContext and tolerate a missing document. Times, ids and offsets are fixed
 * in the rows when they are built, so a menu has to be rebuilt after the project or the playhead
 * changes.
 */
#include "editor/toolstrip/ToolMenus.h"

#include <cmath>

#include "editor/toolstrip/ToolStripRules.h"
#include "foundation/Formatting.h"

namespace brevanto::ToolMenus {

namespace {

using namespace StripCommands;

// The length is passed along because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Null without a document or a target, and also when the target's id is no longer in the timeline,
// so a set targetID does not prove that a segment was found. The pointer leads into the document's
// own segments and is good only while they stay unchanged.
const Timeline::Segment* segmentWithID(const MenuContext& context) {
  if (!context.document || !context.targetID) return nullptr;
  for (const auto& segment : context.document->timeline.segments)
    if (segment.id == *context.targetID) return &segment;
  return nullptr;
}

MenuItem button(QString title, StripCommand command, bool enabled = true) {
  MenuItem item;
  item.title = std::move(title);
  item.command = std::move(command);
  item.isEnabled = enabled;
  return item;
}

MenuItem toggle(QString title, bool on, StripCommand command, bool enabled = true) {
  MenuItem item = button(std::move(title), std::move(command), enabled);
  item.kind = MenuItem::Kind::toggle;
  item.isOn = on;
  return item;
}

// The group number tells apart sets of choices in one menu: shapeMenu() gives its shapes 1 and its
// screen fits 2, so each set has its own selected row.
MenuItem choice(QString title, int group, bool selected, StripCommand command) {
  MenuItem item = button(std::move(title), std::move(command));
  item.kind = MenuItem::Kind::choice;
  item.group = group;
  item.isOn = selected;
  return item;
}

MenuItem section(QString title) {
  MenuItem item;
  item.kind = MenuItem::Kind::section;
  item.title = std::move(title);
  item.isEnabled = false;
  return item;
}

MenuItem divider() {
  MenuItem item;
  item.kind = MenuItem::Kind::divider;
  return item;
}

MenuItem submenu(QString title, std::vector<MenuItem> items, bool enabled = true) {
  MenuItem item;
  item.kind = MenuItem::Kind::submenu;
  item.title = std::move(title);
  item.items = std::move(items);
  item.isEnabled = enabled;
  return item;
}

// Wraps a single operation as a command that makes one undo step under the action name. The name
// is read as Latin-1, so plain ASCII literals belong here.
StripCommand ops(EditOp op, const char* actionName) {
  return ApplyOps{{std::move(op)}, QString::fromLatin1(actionName)};
}

// The built-in designs in their order, then the saved ones in theirs.
std::vector<LayoutDesign> designList(const MenuContext& context) {
  // The list is a fresh copy, so adding the saved designs leaves the built-in ones untouched. A
  // null savedDesigns means built-ins only.
  std::vector<LayoutDesign> list = LayoutDesign::builtins();
  if (context.savedDesigns) list.insert(list.end(), context.savedDesigns->begin(), context.savedDesigns->end());
  return list;
}

}  // namespace

// Rounds first and picks the digits from the rounded value: 1.25 becomes 125, rest 25, two digits;
// 1.5 becomes 150, rest 50, one digit; 2 becomes 200, rest 0, no digits. The multiplication sign
// follows without a space.
QString speedLabel(double speed, const QLocale& locale) {
  // Hundredths, halves away from zero; then as few fraction digits as show them.
  const double hundredths = std::round(speed * 100);
  int digits = 0;
  // The remainder of an infinite value is not a number, so such a speed skips the digit count and
  // keeps zero digits.
  if (std::isfinite(hundredths)) {
    const double rest = std::fmod(std::fabs(hundredths), 100);
    digits = rest == 0 ? 0 : std::fmod(rest, 10) == 0 ? 1 : 2;
  }
  QLocale shown = locale;
  // Adds to the locale's own options instead of replacing them; only the thousands separator goes,
  // the decimal sign stays the locale's.
  shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
  return shown.toString(hundredths / 100, 'f', digits) + QChar(0x00D7);
}

QString stageTitle(LayoutDesign::Stage stage) {
  switch (stage) {
    case LayoutDesign::Stage::dark:
      return QStringLiteral("Dark");
    case LayoutDesign::Stage::light:
      return QStringLiteral("Light");
    case LayoutDesign::Stage::backdrop:
      return QStringLiteral("Backdrop");
    case LayoutDesign::Stage::blur:
      return QStringLiteral("Blurred screen");
  }
  // Reached only by a value outside the enum. With no default case, the compiler can warn when a
  // new stage is left out of the switch.
  return {};
}

std::string layoutSymbol(SegmentLayout layout) {
  switch (layout) {
    case SegmentLayout::pip:
      return "pip";
    case SegmentLayout::split:
      return "rectangle.split.2x1";
    case SegmentLayout::camera:
      return "person.crop.rectangle";
    case SegmentLayout::screen:
      return "display";
    case SegmentLayout::stack:
      return "rectangle.split.1x2";
    case SegmentLayout::facecam:
      return "person.fill.viewfinder";
  }
  return {};
}

QString aspectTitle(CanvasStyle::Aspect aspect) {
  switch (aspect) {
    case CanvasStyle::Aspect::source:
      return QStringLiteral("Same as screen");
    case CanvasStyle::Aspect::wide:
      return QStringLiteral("16:9 \u00B7 YouTube");
    case CanvasStyle::Aspect::vertical:
      return QStringLiteral("9:16 \u00B7 TikTok, Reels, Shorts");
    case CanvasStyle::Aspect::square:
      return QStringLiteral("1:1 \u00B7 Feed");
    case CanvasStyle::Aspect::portrait:
      return QStringLiteral("4:5 \u00B7 Instagram feed");
  }
  return {};
}

std::string aspectSymbol(CanvasStyle::Aspect aspect) {
  switch (aspect) {
    case CanvasStyle::Aspect::source:
      return "display";
    case CanvasStyle::Aspect::wide:
      return "rectangle.ratio.16.to.9";
    case CanvasStyle::Aspect::vertical:
      return "rectangle.ratio.9.to.16";
    case CanvasStyle::Aspect::square:
      return "square";
    case CanvasStyle::Aspect::portrait:
      return "rectangle.portrait";
  }
  return {};
}

QString screenFitTitle(CanvasStyle::ScreenFit fit) {
  return fit == CanvasStyle::ScreenFit::fill ? QStringLiteral("Fill, follow the cursor")
                                             : QStringLiteral("Fit the whole screen");
}

ToolMenu speedMenu(const MenuContext& context, bool withItems) {
  const Timeline::Segment* target = segmentWithID(context);
  // With no segment found, the face reads as normal speed, neither frozen nor reversed.
  const double speed = target ? target->speed : 1;
  const bool frozen = target && target->isFreeze();
  const bool reversed = target && target->isReversed();

  ToolMenu menu;
  menu.symbol = "gauge.with.dots.needle.67percent";
  // The first match wins: a freeze hides its speed, and a changed speed hides the direction, so a
  // reversed segment at 2 reads as its speed label and only one at 1 reads Reverse.
  menu.title = frozen       ? QStringLiteral("Freeze")
               : speed != 1 ? speedLabel(speed)
               : reversed   ? QStringLiteral("Reverse")
                            : QStringLiteral("Speed");
  menu.isOn = speed != 1 || reversed;
  menu.isEnabled = context.targetID.has_value();
  // Stops at the face when the rows are not wanted; the other builders do the same.
  if (!withItems) return menu;

  // Without a target the rows below get an empty command in place of an operation, as there is no
  // id to read; the menu itself is disabled then.
  const auto& id = context.targetID;
  for (double offered : kSpeeds)
    menu.items.push_back(button(speedLabel(offered),
                                id ? ops(EditOp::SetSpeed{*id, offered}, "Change Speed") : StripCommand{}, !frozen));
  menu.items.push_back(toggle(
      QStringLiteral("Play Backwards"), reversed,
      id ? ops(EditOp::Reverse{*id, !reversed}, reversed ? "Play Forwards" : "Reverse") : StripCommand{}, !frozen));
  menu.items.push_back(section(QStringLiteral("Freeze frame at the playhead")));
  // These rows act on the playhead's time, not on the target, so they stay enabled where a frozen
  // segment disables the speed rows. The hold is in milliseconds, and the label shows whole
  // seconds: 2000 reads as 2.
  for (double hold : kFreezeHoldsMs)
    menu.items.push_back(button(QStringLiteral("Hold for %1 s").arg(static_cast<long long>(hold / 1000)),
                                ops(EditOp::FreezeFrame{context.currentTimeMs, hold}, "Freeze Frame")));
  return menu;
}

ToolMenu layoutMenu(const MenuContext& context, bool withItems) {
  const EditDocument* document = context.document;
  const Timeline::Segment* target = segmentWithID(context);
  // What the face shows is settled in this order: the target segment's own result from the
  // document, the canvas default when no target is found, and picture in picture when there is
  // neither.
  SegmentShown shown = SegmentShown::classic(SegmentLayout::pip);
  if (document && target)
    shown = document->shown(*target);
  else if (document && document->canvas.defaultLayout)
    shown = SegmentShown::classic(*document->canvas.defaultLayout);

  ToolMenu menu;
  // A shown value without a design must hold a classic layout, since the other branch reads
  // layout() without checking it.
  if (const LayoutDesign* design = shown.design()) {
    menu.title = QString::fromStdString(design->name);
    menu.symbol = "rectangle.3.group";
    menu.isOn = true;
  } else {
    const SegmentLayout layout = *shown.layout();
    menu.title = qtext(shortTitle(layout));
    menu.symbol = layoutSymbol(layout);
    // Picture in picture is the resting state, so any other classic layout, like any design,
    // lights the entry.
    menu.isOn = layout != SegmentLayout::pip;
  }
  menu.isEnabled = ToolStripRules::hasCameraTrack(context.manifest);
  if (!withItems) return menu;

  // Rows under This segment need a target id, while those under Whole video need only a document;
  // each half is disabled by its own condition.
  const auto& id = context.targetID;
  const std::vector<LayoutDesign> designs = designList(context);
  menu.items.push_back(section(QStringLiteral("This segment")));
  for (const auto& [layout, name] : EnumTable<SegmentLayout>::entries)
    menu.items.push_back(
        button(qtext(title(layout)), id ? ops(EditOp::Layout{*id, layout}, "Layout") : StripCommand{}, id.has_value()));
  std::vector<MenuItem> own;
  for (const LayoutDesign& design : designs)
    own.push_back(button(QString::fromStdString(design.name),
                         id ? ops(EditOp::Design{*id, design}, "Layout") : StripCommand{}, id.has_value()));
  menu.items.push_back(submenu(QStringLiteral("Designs"), std::move(own), id.has_value()));
  // The swap is sent as a time: the tool gets the playhead position and no segment id, although
  // the row is enabled by the target.
  menu.items.push_back(
      button(QStringLiteral("Swap Screen and Camera"),
             id ? StripCommand{RunTool{"swap_layout", Json{{"output_ms", context.currentTimeMs}}}} : StripCommand{},
             id.has_value()));
  // Offered only while a design is shown, as a classic layout has no stage to change. The pointer
  // leads into shown, which has to outlive this block.
  if (const LayoutDesign* design = shown.design()) {
    std::vector<MenuItem> stages;
    for (const auto& [stage, name] : EnumTable<LayoutDesign::Stage>::entries) {
      // Each row sends the whole design again with only its stage replaced, so the design's other
      // settings are kept. Working on a copy leaves the shown design as it is for the next row.
      LayoutDesign staged = *design;
      staged.stage = stage;
      stages.push_back(
          button(stageTitle(stage), id ? ops(EditOp::Design{*id, staged}, "Stage") : StripCommand{}, id.has_value()));
    }
    menu.items.push_back(submenu(QStringLiteral("Stage"), std::move(stages), id.has_value()));
  }

  menu.items.push_back(section(QStringLiteral("Whole video")));
  for (const auto& [layout, name] : EnumTable<SegmentLayout>::entries)
    menu.items.push_back(
        button(qtext(title(layout)), document ? StripCommand{WholeVideoLayout{layout}} : StripCommand{}, document));
  // The same designs as above, but sent as a whole-video request and not as an operation on one
  // segment. The document pointer serves as the enabled flag.
  std::vector<MenuItem> whole;
  for (const LayoutDesign& design : designs)
    whole.push_back(button(QString::fromStdString(design.name),
                           document ? StripCommand{WholeVideoDesign{design}} : StripCommand{}, document));
  menu.items.push_back(submenu(QStringLiteral("Designs"), std::move(whole), document));
  return menu;
}

ToolMenu shapeMenu(const MenuContext& context, bool withItems) {
  const EditDocument* document = context.document;
  const CanvasStyle::Aspect aspect = document ? document->canvas.aspect : CanvasStyle::Aspect::source;
  ToolMenu menu;
  menu.title = qtext(CanvasStyle::label(aspect));
  // Without a document the aspect falls back to source, and the plain rectangle tells that case
  // from a real project in the source shape, which gets the display symbol.
  menu.symbol = document ? aspectSymbol(aspect) : "rectangle";
  menu.isOn = aspect != CanvasStyle::Aspect::source;
  if (!withItems) return menu;

  menu.items.push_back(section(QStringLiteral("Shape")));
  for (const auto& [each, name] : EnumTable<CanvasStyle::Aspect>::entries)
    menu.items.push_back(choice(aspectTitle(each), 1, each == aspect, ChangeAspect{each}));
  // The screen fit is offered only once the frame has a shape other than the screen's own. A fit
  // never chosen is ticked as Fit.
  if (document && aspect != CanvasStyle::Aspect::source) {
    const auto fit = document->canvas.screenFit.value_or(CanvasStyle::ScreenFit::fit);
    menu.items.push_back(section(QStringLiteral("Screen")));
    for (const auto& [each, name] : EnumTable<CanvasStyle::ScreenFit>::entries)
      menu.items.push_back(choice(screenFitTitle(each), 2, each == fit, SetScreenFit{each}));
  }
  return menu;
}

ToolMenu lookMenu(const MenuContext& context, bool withItems) {
  // The conditional has to turn nullopt into an optional, so it yields a temporary copy of the
  // grade; binding it to a const reference keeps that copy alive to the end of the function.
  const std::optional<Grade>& grade = context.document ? context.document->grade : std::nullopt;
  ToolMenu menu;
  // Film effects alone do not light the entry: a grade with grain but no look still reads Look and
  // stays off.
  const bool looked = grade && grade->look;
  menu.title = looked ? qtext(Grade::label(*grade->look)) : QStringLiteral("Look");
  menu.isOn = looked;
  menu.symbol = "camera.filters";
  menu.help = QStringLiteral("A colour look for your camera");
  menu.isEnabled = ToolStripRules::hasCameraTrack(context.manifest);
  if (!withItems) return menu;

  // Each row sends set_grade with a single key, so a row names only the setting it is about.
  const auto grade1 = [](const char* key, auto value) {
    return StripCommand{RunTool{"set_grade", Json{{key, value}}}};
  };
  menu.items.push_back(button(QStringLiteral("None"), grade1("clear", true)));
  menu.items.push_back(divider());
  for (Grade::Look look : Grade::allLooks())
    menu.items.push_back(button(qtext(Grade::label(look)), grade1("look", std::string(toText(look)))));
  menu.items.push_back(section(QStringLiteral("Film effects")));
  // A missing strength and a strength of zero or less both count as off, so the toggle then offers
  // to turn the effect on at its preset strength.
  const auto on = [](const std::optional<double>& v) { return v && *v > 0; };
  const bool grain = grade && on(grade->grain), bloom = grade && on(grade->bloom),
             fringes = grade && on(grade->aberration);
  // Off is sent as the integer zero.
  menu.items.push_back(toggle(QStringLiteral("Grain"), grain, grain ? grade1("grain", 0) : grade1("grain", kGrainOn)));
  menu.items.push_back(toggle(QStringLiteral("Glow"), bloom, bloom ? grade1("bloom", 0) : grade1("bloom", kBloomOn)));
  menu.items.push_back(toggle(QStringLiteral("Colour fringes"), fringes,
                              fringes ? grade1("aberration", 0) : grade1("aberration", kAberrationOn)));
  return menu;
}

// The reference gives 0 even if the offsets hold an entry for it, and so does a camera without an
// entry or a project without multicam data. Callers can therefore take 0 as not shifted.
double syncOffset(const EditDocument* document, const std::string& file, std::string_view reference) {
  // The reference camera is what every shift is measured against.
  if (file == reference || !document || !document->multicam || !document->multicam->offsets) return 0;
  const auto& offsets = *document->multicam->offsets;
  const auto found = offsets.find(file);
  return found == offsets.end() ? 0 : found->second;
}

ToolMenu angleMenu(const MenuContext& context, bool withItems) {
  const EditDocument* document = context.document;
  // Switches and colour matching are separate: hasCuts lights the entry and enables the last row,
  // while matched only decides which colour row is offered.
  const bool hasCuts = document && document->multicam && !document->multicam->switches.empty();
  const bool matched = document && document->multicam && !document->multicam->color.empty();
  ToolMenu menu;
  menu.title = QStringLiteral("Angle");
  menu.symbol = "video.badge.ellipsis";
  menu.isOn = hasCuts;
  if (!withItems) return menu;

  const std::vector<Manifest::CameraInfo> cameras = ToolStripRules::orderedCameras(context.manifest);
  const std::string current = ToolStripRules::currentCamera(document, context.currentTimeMs);
  const double at = context.currentTimeMs;

  menu.items.push_back(section(QStringLiteral("From the playhead")));
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const auto& camera = cameras[i];
    // Numbers start at 1 and follow the ordered camera list, so the second camera reads as 2, two
    // spaces and its name. The tick is found by file, not by name, so two cameras with the same
    // name are told apart.
    QString label = QString::number(i + 1) + QStringLiteral("  ") + QString::fromStdString(camera.name);
    if (camera.file == current) label += QStringLiteral("  \u2713");
    menu.items.push_back(button(label, RunTool{"set_angle", Json{{"camera", camera.file}, {"output_ms", at}}}));
  }
  // Pairing and syncing both need a second camera, so neither submenu exists with one.
  if (cameras.size() >= 2) {
    std::vector<MenuItem> pairs;
    for (const auto& camera : cameras) {
      // The current camera is the first half of each pair and cannot be its own partner. With A, B
      // and C and B current, the rows pair B with A and B with C, two arrangements each.
      if (camera.file == current) continue;
      const QString name = QString::fromStdString(camera.name);
      const auto pair = [&](const char* how) {
        return RunTool{"set_angle", Json{{"camera", current}, {"with", camera.file}, {"pair", how}, {"output_ms", at}}};
      };
      pairs.push_back(button(QStringLiteral("Side by Side with ") + name, pair("sideBySide")));
      pairs.push_back(button(name + QStringLiteral(" Inset"), pair("inset")));
    }
    menu.items.push_back(submenu(QStringLiteral("Two Angles"), std::move(pairs)));

    // Listed as set_angle_offset takes them: every camera but the one the others are
    // lined up against, which is camera.mov whenever the take has it.
    const std::string reference =
        context.manifest ? Multicam::referenceFile(*context.manifest) : std::string(Multicam::mainFile);
    std::vector<MenuItem> sync;
    for (const auto& camera : cameras) {
      if (camera.file == reference) continue;
      // The offset is the total shift stored now, in milliseconds, and the title shows it with its
      // sign, as in +33 ms or -66 ms; at 0 the name stands alone.
      const double offset = syncOffset(document, camera.file, reference);
      QString title = QString::fromStdString(camera.name);
      if (offset != 0) title += QString::asprintf(" (%+.0f ms)", offset);
      // The rows send the new total, not a step: from +33, Earlier sends 0 and Later sends 66.
      // Choosing the same row twice from one built menu therefore sends the same value twice, and
      // only a rebuilt menu moves on from the new offset.
      const auto shift = [&](Json value) {
        return RunTool{"set_angle_offset", Json{{"camera", camera.file}, {"offset_ms", std::move(value)}}};
      };
      sync.push_back(section(title));
      sync.push_back(button(QStringLiteral("Picture Earlier by a Frame"), shift(offset - 33)));
      sync.push_back(button(QStringLiteral("Picture Later by a Frame"), shift(offset + 33)));
      // Disabled at 0, where there is nothing to reset.
      sync.push_back(button(QStringLiteral("Reset"), shift(0), offset != 0));
    }
    menu.items.push_back(submenu(QStringLiteral("Sync"), std::move(sync)));
  }
  menu.items.push_back(section(QStringLiteral("Auto-cut")));
  const auto preset = [](const char* name) { return RunTool{"multicam_autocut", Json{{"preset", name}}}; };
  menu.items.push_back(button(QStringLiteral("Calm (long holds)"), preset("calm")));
  menu.items.push_back(button(QStringLiteral("Lively (more cuts)"), preset("lively")));
  menu.items.push_back(button(QStringLiteral("Tutorial (more Desk View)"), preset("tutorial")));
  menu.items.push_back(divider());
  // One place in the menu, two rows: the undo row replaces the match row while the document holds
  // colour corrections.
  menu.items.push_back(matched
                           ? button(QStringLiteral("Undo Colour Match"), RunTool{"match_colors", Json{{"off", true}}})
                           : button(QStringLiteral("Match Colours"), RunTool{"match_colors", Json::object()}));
  menu.items.push_back(
      button(QStringLiteral("Main Camera Throughout"), RunTool{"clear_angles", Json::object()}, hasCuts));
  return menu;
}

ToolMenu zoomMenu(const MenuContext& context, bool withItems) {
  const EditDocument* document = context.document;
  ToolMenu menu;
  menu.title = QStringLiteral("Zoom");
  menu.symbol = "plus.magnifyingglass";
  menu.help = QStringLiteral("Zoom in at the playhead, or make zooms from the recorded clicks");
  if (!withItems) return menu;

  // The flag picks the source of the zooms: false for one at the playhead, true for those made
  // from the recorded clicks.
  menu.items.push_back(button(QStringLiteral("Add Zoom at Playhead"), AddZooms{false}));
  menu.items.push_back(button(QStringLiteral("Auto Zoom from Clicks"), AddZooms{true}));
  // One removal for each zoom, gathered into a single command so that one undo brings them all
  // back.
  std::vector<EditOp> removals;
  if (document)
    for (const auto& zoom : document->timeline.zooms) removals.push_back(EditOp::RemoveZoom{zoom.id});
  // Read before the list is moved into the command. Calling empty() among the arguments instead
  // could see the moved-from list, as their order of evaluation is not fixed.
  const bool any = !removals.empty();
  menu.items.push_back(
      button(QStringLiteral("Remove All Zooms"),
             any ? StripCommand{ApplyOps{std::move(removals), QStringLiteral("Remove Zooms")}} : StripCommand{}, any));
  return menu;
}

// Shared by the Hide menu and the playhead's add menu, so both offer the same styles. The label
// and the tool's word can differ: Spotlight is sent as dim.
std::vector<MenuItem> hideItems(double currentTimeMs) {
  std::vector<MenuItem> items;
  const std::pair<const char*, const char*> styles[] = {
      {"Blur", "blur"}, {"Pixelate", "pixelate"}, {"Spotlight", "dim"}};
  for (const auto& [label, style] : styles)
    items.push_back(
        button(QString::fromLatin1(label), RunTool{"add_mask", Json{{"style", style}, {"output_ms", currentTimeMs}}}));
  return items;
}

ToolMenu hideMenu(const MenuContext& context, bool withItems) {
  ToolMenu menu;
  menu.title = QStringLiteral("Hide");
  menu.symbol = "eye.slash";
  menu.help = QStringLiteral("Blur, pixelate or spotlight part of the screen from the playhead");
  if (withItems) menu.items = hideItems(context.currentTimeMs);
  return menu;
}

std::vector<MenuItem> templateItems(const std::vector<CompositionTemplate>& templates, double currentTimeMs) {
  std::vector<MenuItem> items;
  // One pass over the templates for each category keeps the category order and, within it, the
  // templates' own order. With A and C in Titles and B in Callouts, A and C stand together under
  // Titles although B lies between them in the list.
  for (const std::string& category : CompositionTemplate::categories(templates)) {
    items.push_back(section(QString::fromStdString(category)));
    for (const auto& each : templates)
      if (each.category == category)
        items.push_back(button(QString::fromStdString(each.name),
                               RunTool{"add_composition", Json{{"template", each.id}, {"output_ms", currentTimeMs}}}));
  }
  return items;
}

ToolMenu textMenu(const MenuContext& context, bool withItems) {
  ToolMenu menu;
  menu.title = QStringLiteral("Text");
  menu.symbol = "textformat";
  menu.help = QStringLiteral("Titles, lower thirds, callouts and more, at the playhead");
  if (!withItems) return menu;
  // No template list and an empty one end the same way, with a single disabled row that explains
  // the gap, so the menu does not open empty.
  if (context.templates) menu.items = templateItems(*context.templates, context.currentTimeMs);
  if (menu.items.empty())
    menu.items.push_back(button(QStringLiteral("No graphics templates are installed yet."), {}, false));
  return menu;
}

// The rows come in two parts: things to add at the playhead, which need no document, and edits to
// the segment under it, which appear only when there is one.
std::vector<MenuItem> playheadAddItems(const MenuContext& context) {
  const double at = context.currentTimeMs;
  std::vector<MenuItem> items;
  items.push_back(section(QStringLiteral("At ") + qtext(formatTenths(at))));
  // Stands in for a missing template list; the submenu is then empty, without the explaining row
  // that textMenu() adds.
  const std::vector<CompositionTemplate> none;
  items.push_back(
      submenu(QStringLiteral("Title or Graphic"), templateItems(context.templates ? *context.templates : none, at)));
  items.push_back(button(QStringLiteral("Picture, Video or Sound\u2026"), OpenMediaGallery{}));
  items.push_back(button(QStringLiteral("Zoom"), AddZooms{false}));
  items.push_back(submenu(QStringLiteral("Hide Part of the Screen"), hideItems(at)));
  items.push_back(button(QStringLiteral("Marker"), ops(EditOp::AddMarker{at, {}}, "Add Marker")));

  if (!context.document) return items;
  const Timeline& timeline = context.document->timeline;
  // Maps the playhead's time to a segment. No position, or an index past the last segment, ends
  // the menu after the general rows; the check has to come before the index is used below.
  const auto position = timeline.sourcePosition(at);
  if (!position || position->segmentIndex >= timeline.segments.size()) return items;
  // A copy of the segment's id as the menu is built: the rows edit that segment.
  const std::string id = timeline.segments[position->segmentIndex].id;
  items.push_back(section(QStringLiteral("This segment")));
  std::vector<MenuItem> layouts;
  // These rows edit the segment under the playhead, where layoutMenu() edits the context's target,
  // so the two can act on different segments.
  for (const auto& [layout, name] : EnumTable<SegmentLayout>::entries)
    layouts.push_back(button(qtext(title(layout)), ops(EditOp::Layout{id, layout}, "Layout")));
  layouts.push_back(divider());
  for (const LayoutDesign& design : designList(context))
    layouts.push_back(button(QString::fromStdString(design.name), ops(EditOp::Design{id, design}, "Layout")));
  items.push_back(submenu(QStringLiteral("Layout"), std::move(layouts)));
  // Carries neither id nor time, unlike the rows above it, so the place of the split is not fixed
  // when the menu is built.
  items.push_back(button(QStringLiteral("Split Here"), SplitHere{}));
  return items;
}

}  // namespace brevanto::ToolMenus
