// Changes to one item already on the timeline, for the assistant: upscale_clip
// points a small clip at a larger, sharper copy of its file; set_device shows a clip
// or picture inside a phone or laptop (or takes it out); remove_layer takes an item
// off the timeline. Each is one undo step.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "recorded/Upscaler.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoItem = "No item with that id.";
constexpr std::string_view kOnlyVideo = "Only video clips can be upscaled.";
constexpr std::string_view kOnlyFramed = "Only clips and images go in a device.";
constexpr std::string_view kDeviceWords = "`device` is phone, laptop or none.";

const TrackItem* itemNamed(const EditDocument& document, const std::optional<std::string>& id) {
  return id ? document.timeline.item(*id) : nullptr;
}

QCoro::Task<ToolValue> upscaleClip(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const auto id = stringArgument(arguments, "id");
  const TrackItem* item = itemNamed(context.document, id);
  if (!item) throw ToolError(std::string(kNoItem));
  if (item->kind != TrackItem::Kind::video) throw ToolError(std::string(kOnlyVideo));
  // A file that would lead out of the project (absolute, "..", a link elsewhere) is no clip of it.
  const auto source = EditDocument::resolveMediaPath(item->file, context.bundle.url);
  if (!source) throw ToolError(std::string(kNoItem));
  const std::string title = item->title;
  const std::string oldFile = item->file;
  // The copy lies beside the file, its name the file's with ".2x.mov" for its extension.
  const fs::path destination = Upscaler::defaultDestination(*source);
  const std::string newFile = (fs::path(oldFile).parent_path() / destination.filename()).generic_string();
  Upscaler::Size size;
  try {
    auto working = offMainThread(
        [from = *source, to = destination, stop = call.stop] { return Upscaler::upscale(from, to, stop); });
    size = co_await std::move(working);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  // The upscale may have taken long: what was edited meanwhile is kept.
  ProjectContext fresh = projectContext(host, arguments, call);
  const auto at = fresh.document.timeline.locateItem(*id);
  if (!at) {
    throw ToolError("The clip was removed while it was being sharpened, so nothing changed; the sharper copy is " +
                    printable(newFile) + ".");
  }
  TrackItem sharper = fresh.document.timeline.tracks[at->track].items[at->item];
  sharper.file = newFile;
  std::vector<DocumentChange> changes{DocumentChange::SetItem{std::move(sharper)}};
  co_await changeProject(std::move(changes), std::move(fresh), QStringLiteral("Sharpen Clip"));
  co_return Json("Sharpened " + printable(title) + " to " + std::to_string(std::llround(size.width)) + "\u00D7" +
                 std::to_string(std::llround(size.height)) + ".");
}

QCoro::Task<ToolValue> setDevice(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto id = stringArgument(arguments, "id");
  const TrackItem* item = itemNamed(context.document, id);
  if (!item) throw ToolError(std::string(kNoItem));
  if (item->kind != TrackItem::Kind::video && item->kind != TrackItem::Kind::image)
    throw ToolError(std::string(kOnlyFramed));
  EditOp::ItemChange change;
  const auto device = stringArgument(arguments, "device");
  if (device == "none") {
    change.noDevice = true;
  } else {
    DeviceFrame frame;
    if (device) {
      const auto kind = fromText<DeviceFrame::Kind>(*device);
      if (!kind) throw ToolError(std::string(kDeviceWords));
      frame.kind = *kind;
    } else if (item->device) {
      frame.kind = item->device->kind;
    }
    // Only true is kept; false shows it alone, and a call without `grid` keeps the item's tiling.
    const auto grid = boolArgument(arguments, "grid");
    const bool tiled = grid ? *grid : item->device && item->device->grid == true;
    if (tiled) frame.grid = true;
    change.device = frame;
  }
  std::vector<EditOp> ops{EditOp::SetItem{*id, std::move(change)}};
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Device"));
}

QCoro::Task<ToolValue> removeLayer(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto id = stringArgument(arguments, "id");
  if (!itemNamed(context.document, id)) throw ToolError(std::string(kNoItem));
  // Every item of that id goes (a hand-edited edit may repeat one), one removal
  // each; emptied tracks stay.
  std::vector<DocumentChange> changes;
  for (const Track& track : context.document.timeline.tracks)
    for (const TrackItem& item : track.items)
      if (item.id == *id) changes.emplace_back(DocumentChange::RemoveItem{*id});
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Remove"));
  co_return Json("Removed " + printable(*id) + ".");
}

}  // namespace

std::vector<AgentTool> layerTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  AgentTool upscale = editingTool(
      "upscale_clip", "Sharpen a low-res clip",
      "Make a small clip (a 480p archive shot, an old recording) larger and sharper on this computer: every frame "
      "scaled up 2\u00D7 with Lanczos and a light sharpening (the editor scales it to fit). Replaces the clip's file "
      "in the project; the original stays in assets/.",
      {param::project(), param::string("id", "The clip's item id").needed().whenMissing(std::string(kNoItem))});
  upscale.heavy = true;
  upscale.run = [h](Json arguments, ToolCallContext call) {
    return upscaleClip(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(upscale));

  AgentTool device = editingTool(
      "set_device", "Device frame",
      "Show a clip or image inside a device or take it out: `device` phone, laptop or none; `grid` true tiles it "
      "with other grid devices showing at the same time, false shows it alone in its own box. One undo step.",
      {param::project(), param::string("id", "The item's id").needed().whenMissing(std::string(kNoItem)),
       // Any other word is answered by the tool itself, naming the three.
       param::string("device", "phone, laptop or none").suggesting({"phone", "laptop", "none"}),
       param::boolean("grid", "Tile with other grid devices")});
  device.idempotent = true;
  device.run = [h](Json arguments, ToolCallContext call) {
    return setDevice(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(device));

  AgentTool remove =
      editingTool("remove_layer", "Remove an item",
                  "Remove a clip, image, sound or music item by its id (from get_project or "
                  "timeline_get).",
                  {param::project(), param::string("id", "The item's id").needed().whenMissing(std::string(kNoItem))});
  remove.destructive = true;
  remove.run = [h](Json arguments, ToolCallContext call) {
    return removeLayer(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(remove));
  return tools;
}

}  // namespace brevanto
