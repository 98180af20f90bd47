// The items of the extra tracks, for the assistant: move_item and set_item change
// one item as one undo step; add_media hands a local file to add_clip, add_image or
// add_sound by what kind of file it is.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QMimeDatabase>
#include <QMimeType>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// These sentences serve both the parameter declarations (`whenMissing`) and the checks inside the
// coroutines, so a caller reads the same words whichever of the two notices the gap.
constexpr std::string_view kPassIdAndTime = "Pass `id` and `output_ms`.";
constexpr std::string_view kPassId = "Pass `id`.";
constexpr std::string_view kPassFile = "Pass `file`.";
constexpr std::string_view kNotMedia = "Brevanto adds video, image and audio files.";
// What a clip added without a placement covers: the whole frame, a cutaway.
constexpr std::string_view kClipPlacement = "full";

// Takes its arguments and call context by value because a coroutine can outlast the statement that
// called it; `host` is only a reference, so it has to stay alive until the task ends.
QCoro::Task<ToolValue> moveItem(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto id = stringArgument(arguments, "id");
  const auto to = numberArgument(arguments, "output_ms");
  // Tests presence, not value: an `output_ms` of 0 passes and asks for the very start. The check
  // comes before the project is looked up, so an incomplete call fails on its arguments first.
  if (!id || !to) throw ToolError(std::string(kPassIdAndTime));
  // `track` stays optional inside the operation, so a call without it carries no target track.
  std::vector<EditOp> ops{EditOp::Move{*id, *to, stringArgument(arguments, "track")}};
  ProjectContext context = projectContext(host, arguments, call);
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Move"));
}

QCoro::Task<ToolValue> setItem(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto id = stringArgument(arguments, "id");
  if (!id) throw ToolError(std::string(kPassId));
  // Starts with nothing set, and each argument fills its own field or leaves it empty. Absent and
  // zero therefore differ: `volume` 0 asks for silence, while no `volume` asks for no change.
  EditOp::ItemChange change;
  change.volume = numberArgument(arguments, "volume");
  change.opacity = numberArgument(arguments, "opacity");
  change.x = numberArgument(arguments, "x");
  change.y = numberArgument(arguments, "y");
  change.w = numberArgument(arguments, "w");
  change.h = numberArgument(arguments, "h");
  // Only the exact words; any other text leaves the fit as it is.
  if (const auto fit = stringArgument(arguments, "fit")) change.fit = fromText<TrackItem::Fit>(*fit);
  change.durationMs = numberArgument(arguments, "duration_ms");
  change.fadeInMs = numberArgument(arguments, "fade_in_ms");
  change.fadeOutMs = numberArgument(arguments, "fade_out_ms");
  change.ducks = boolArgument(arguments, "ducks");
  change.loops = boolArgument(arguments, "loops");
  // All the changed fields travel in one operation, so a call that passes both `x` and `opacity`
  // hands over a single edit rather than two.
  std::vector<EditOp> ops{EditOp::SetItem{*id, std::move(change)}};
  ProjectContext context = projectContext(host, arguments, call);
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Change Item"));
}

// The media tool for a file, by the type its name's ending stands for: video
// before image before audio; none for any other file.
std::optional<std::string> mediaToolFor(const std::string& file) {
  // Only the name is examined: "shots/Intro.MOV" gives ".MOV", which becomes "mov" below.
  std::string extension = std::filesystem::path(file).extension().string();
  // A name without an extension gives an empty string and one ending in a dot gives just ".", so
  // anything under two characters has no letters to look up.
  if (extension.size() < 2) return std::nullopt;
  extension.erase(0, 1);
  // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
  // which a plain char can hold for bytes outside ASCII.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Endings the system's type list files under no media type.
  static const std::map<std::string, std::string, std::less<>> kOwnTypes{{"caf", "audio"}};
  // Gathers the part before the slash of the type and of its ancestors. Their order here does not
  // matter, since the checks at the end decide which one wins.
  std::vector<QString> families;
  // The own table is asked first, and a hit skips the system's type list entirely: "caf" yields
  // just "audio" and ends at add_sound.
  if (const auto own = kOwnTypes.find(extension); own != kOwnTypes.end()) {
    families.push_back(QString::fromStdString(own->second));
  } else {
    // The lookup uses a made-up name such as "file.mov" and matches by extension alone, so the
    // real file is neither opened nor required to exist here.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + QString::fromStdString(extension),
                                                           QMimeDatabase::MatchExtension);
    // The default type is Qt's answer for an unknown ending, so it counts as no match.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    // Section 0 of "video/mp4" split at the slash is "video".
    families.push_back(type.name().section(QLatin1Char('/'), 0, 0));
    for (const QString& parent : type.allAncestors()) families.push_back(parent.section(QLatin1Char('/'), 0, 0));
  }
  const auto has = [&](const char* family) {
    return std::ranges::find(families, QLatin1String(family)) != families.end();
  };
  // The order of these checks settles files with several families: one that has both video and
  // audio among its types becomes a clip.
  if (has("video")) return "add_clip";
  if (has("image")) return "add_image";
  if (has("audio")) return "add_sound";
  return std::nullopt;
}

// Chooses the tool, then passes the same arguments on through the registry, so the chosen tool
// reads the time, project and remaining values itself.
QCoro::Task<ToolValue> addMedia(ToolRegistry* registry, Json arguments, ToolCallContext call) {
  if (!registry) co_return Json("");
  const auto file = stringArgument(arguments, "file");
  if (!file) throw ToolError(std::string(kPassFile));
  const auto tool = mediaToolFor(*file);
  if (!tool) throw ToolError(std::string(kNotMedia));
  // Filled in just for clips, and just when the key is missing; a placement the caller passed goes
  // through unchanged.
  if (*tool == "add_clip" && !arguments.contains("placement")) arguments["placement"] = std::string(kClipPlacement);
  // Always as the assistant on this computer, in the scratch session the call works in.
  ToolCallContext nested = ToolCallContext::assistant();
  // The nested context starts fresh, so the session and the stop signal must be copied over;
  // without them the inner call would not share this call's session or its cancellation.
  nested.scratchSession = call.scratchSession;
  nested.stop = call.stop;
  const ToolResult result = co_await registry->call(*tool, std::move(arguments), std::move(nested));
  // Rethrowing turns the inner tool's failure into this tool's own, with the same text. Otherwise
  // the error text would be returned as a success.
  if (!result.ok) throw ToolError(result.text);
  co_return Json(result.text);
}

}  // namespace

std::vector<AgentTool> itemTools(ToolHost& host) {
  // The run functions outlive this call, so they capture a pointer, and the host must outlive the
  // tools returned here.
  ToolHost* h = &host;
  std::vector<std::string> fits;
  // The accepted words come from the enum's table, so a new fit added there shows up in the schema
  // too.
  for (const auto& [fit, name] : EnumTable<TrackItem::Fit>::entries) fits.emplace_back(name);
  AgentTool move = editingTool(
      "move_item", "Move an item",
      "Move a clip, image or sound to start at `output_ms`, optionally onto another track of its kind (`track` id). "
      "Items pinned to a recording moment stay pinned to the moment now at that time.",
      {param::project(), param::string("id", "Item id").needed().whenMissing(std::string(kPassIdAndTime)),
       param::number("output_ms", "New start, edited-video time").needed().whenMissing(std::string(kPassIdAndTime)),
       param::string("track", "Optional track id to move to")});
  move.hidden = true;
  // A plain lambda, not a coroutine: it reads `h` at once and moves the arguments into the task's
  // own frame, so a suspended task does not depend on the closure.
  move.run = [h](Json arguments, ToolCallContext call) { return moveItem(*h, std::move(arguments), std::move(call)); };

  AgentTool set = editingTool(
      "set_item", "Change an item",
      "Change a clip, image or sound: box (`x`,`y` centre and `w`,`h` size as shares of the frame), `fit` "
      "cover|contain, `opacity`, `volume`, `duration_ms`, `fade_in_ms`, `fade_out_ms`, `ducks`, `loops`. Only what "
      "you pass changes.",
      {param::project(), param::string("id", "Item id").needed().whenMissing(std::string(kPassId)),
       param::number("x", "Centre, share of width"), param::number("y", "Centre, share of height"),
       param::number("w", "Width share"), param::number("h", "Height share"),
       // Listed for the model; any other word is read as no change rather than refused.
       param::string("fit", "cover or contain").withShape({{"enum", fits}}), param::number("opacity", "0\u20131"),
       param::number("volume", "0\u20131"), param::number("duration_ms", "How long it plays"),
       param::number("fade_in_ms", "Fade in"), param::number("fade_out_ms", "Fade out"),
       param::boolean("ducks", "Dip under speech"), param::boolean("loops", "Loop the media")});
  // The values are absolute, not steps, so repeating a call sets the same state again.
  set.idempotent = true;
  set.hidden = true;
  set.run = [h](Json arguments, ToolCallContext call) { return setItem(*h, std::move(arguments), std::move(call)); };

  std::vector<AgentTool> tools;
  tools.push_back(std::move(move));
  tools.push_back(std::move(set));
  return tools;
}

AgentTool addMediaTool(ToolRegistry& registry) {
  // Tools are looked up by name when add_media runs, not here, so add_clip, add_image and
  // add_sound need not be registered yet. The registry must outlive the tool.
  ToolRegistry* r = &registry;
  std::vector<std::string> placements;
  for (const auto& [placement, name] : EnumTable<Box::Placement>::entries) placements.emplace_back(name);
  AgentTool tool = editingTool(
      "add_media", "Add a file",
      "Add a local file of the person's own at `output_ms` (or `source_ms`): a video becomes a clip (`placement` "
      "full = cutaway, a corner = picture-in-picture), an image an overlay, audio a sound effect. Same as dropping "
      "the file on the timeline.",
      {param::project(),
       param::string("file", "A local file (absolute path)").needed().whenMissing(std::string(kPassFile)),
       param::number("output_ms", "Start, edited-video time"), param::number("source_ms", "Or start, recording time"),
       // Any other place is the whole frame.
       param::string("placement", "Where").suggesting(placements),
       param::number("duration_ms", "How long (images default 3000; clips their length)")});
  tool.remote = false;
  tool.run = [r](Json arguments, ToolCallContext call) { return addMedia(r, std::move(arguments), std::move(call)); };
  return tool;
}

}  // namespace brevanto
