// add_composition and add_mask: an animated graphic or a blur, pixelation or
// spotlight over the video, each added as one step. A graphic's page is copied into
// a folder of its own inside the project, so the edit only ever names files there.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "compositor/BuiltInTemplates.h"
#include "compositor/CompositionImages.h"
#include "compositor/CompositionPages.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/LookRules.h"
#include "tools/CommunityBlockStore.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"
#include "tools/WordAnchors.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kShortestGraphicMs = 200;
constexpr double kOwnPageMs = 4000;
// Where a graphic or a mask starts in the edit when no time is given.
constexpr double kStartOutputMs = 0;
// A graphic stands in front of the speaker unless asked otherwise.
constexpr bool kBehindSpeaker = false;
constexpr double kMaskMs = 3000;
constexpr double kMaskFadeMs = 150;
// A mask's box, as shares of the frame: its centre, its size when left out, and the
// smallest size it may have.
constexpr double kMaskCentre = 0.5;
constexpr double kMaskWidth = 0.3;
constexpr double kMaskHeight = 0.15;
constexpr double kSmallestMaskShare = 0.02;
constexpr double kWholeFrame = 1;
constexpr std::uintmax_t kLargestPage = 4'000'000;

namespace Say {
constexpr std::string_view passTemplate = "Pass `template` or `html`.";
constexpr std::string_view tooShort = "Too short to show.";
constexpr std::string_view imagesList = "`images` is a list of local file paths.";
constexpr std::string_view remoteImages = "Remote callers can't add local images; use library images with add_image.";
constexpr std::string_view noStage =
    "No camera card there, so the graphic uses the whole frame. set_layout design stage-card (or card, framed) first "
    "for a stage.";
constexpr std::string_view badVariables =
    "This composition can't be drawn: data-composition-variables isn't a valid JSON array of {id, type, label, "
    "default}. Fix the JSON.";
constexpr std::string_view passStyle = "Pass `style`: blur, pixelate or dim.";
// The renderer draws a page from the element that carries data-composition-id.
constexpr std::string_view noRoot =
    "This composition can't render. Findings: missing_composition_root: No element has data-composition-id. Fix: "
    "Wrap the composition in <div id=\"root\" data-composition-id=\"main\" data-width=\"1920\" "
    "data-height=\"1080\" data-duration=\"5\">.";
}  // namespace Say

struct Start {
  Anchor anchor;
  double outputMs = 0;  // where it starts in the edit, for the track and the stage
};

Start startOf(const Json& arguments, const ProjectContext& context, bool words) {
  Start s;
  if (const auto word = words ? WordAnchors::sourceMsAtWord(arguments, context) : std::nullopt) {
    s.anchor = *word;
  } else if (const auto source = doubleArgument(arguments, "source_ms")) {
    s.anchor = Anchor::source(*source);
  } else {
    s.anchor = Anchor::output(doubleArgument(arguments, "output_ms").value_or(kStartOutputMs));
  }
  s.outputMs = s.anchor.isSource() ? context.document.timeline.outputMs(s.anchor.ms).value_or(0) : s.anchor.ms;
  return s;
}

// The person's pictures copied beside the page, under names of their own.
std::vector<std::string> copyImages(const std::vector<std::string>& paths, const fs::path& folder) {
  try {
    return CompositionImages::copyImages(paths, folder);
  } catch (const CompositionImages::CopyError& e) {
    throw ToolError(printable(e.what()));
  }
}

bool declares(const CompositionCheck& check, std::string_view id) {
  return std::ranges::any_of(check.variables, [&](const auto& v) { return v.id == id; });
}

QCoro::Task<ToolValue> addComposition(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Images: read (and refused for remote callers) before anything else is looked at.
  std::vector<std::string> images;
  if (const auto it = arguments.find("images"); it != arguments.end() && !it->is_null()) {
    if (!it->is_array()) throw ToolError(std::string(Say::imagesList));
    for (const auto& path : *it) {
      if (!path.is_string()) throw ToolError(std::string(Say::imagesList));
      images.push_back(path.get<std::string>());
    }
    if (!images.empty() && call.remote) throw ToolError(std::string(Say::remoteImages));
  }
  const CompositionTemplate* chosen = nullptr;
  if (const auto id = stringArgument(arguments, "template")) {
    chosen = builtInTemplate(*id);
    if (!chosen) throw ToolError("No template \"" + printable(*id) + "\". See list_composition_templates.");
  }
  // A community block: found in the catalogue, downloaded on its first use, and
  // credited in the video's description.
  std::optional<CommunityBlock> block;
  fs::path blockFolder;
  if (const auto id = stringArgument(arguments, "block"); id && !chosen) {
    CommunityBlockStore& store = host.communityBlocks();
    const CommunityBlock* found = store.catalog() ? store.catalog()->find(*id) : nullptr;
    if (!found) throw ToolError("No community block \"" + printable(*id) + "\". See list_community_blocks.");
    block = *found;
    try {
      blockFolder = co_await store.install(*block);
    } catch (const std::exception& e) {
      throw ToolError(e.what());
    }
    // The download took a while: the edit is read again, so nothing changed meanwhile is lost.
    context = projectContext(host, arguments, call);
  }

  std::string html;
  if (block) {
    html = readFile(blockFolder / "index.html", ReadBounds{kLargestPage});
  } else if (chosen) {
    const auto page = templatePage(*chosen);
    if (!page) throw ToolError("The page of the template \"" + chosen->id + "\" is missing from this install.");
    html = readFile(*page, ReadBounds{kLargestPage});
  } else if (const auto own = stringArgument(arguments, "html")) {
    html = *own;
  } else {
    throw ToolError(std::string(Say::passTemplate));
  }
  const CompositionCheck check = CompositionCheck::lint(html);
  if (!check.compositionID) throw ToolError(std::string(Say::noRoot));
  if (check.badVariables) throw ToolError(std::string(Say::badVariables));

  std::map<std::string, StoredJson> variables;
  if (const auto it = arguments.find("variables"); it != arguments.end() && it->is_object())
    for (const auto& [key, value] : it->items()) variables.emplace(key, StoredJson(value));
  if (const auto brand = personsBrand()) {
    if (declares(check, "name") && !variables.count("name") && brand->name)
      variables.emplace("name", Json(*brand->name));
    if (declares(check, "handle") && !variables.count("handle") && brand->handle)
      variables.emplace("handle", Json(*brand->handle));
  }

  const Start start = startOf(arguments, context, true);
  double duration = kOwnPageMs;
  if (const auto asked = doubleArgument(arguments, "duration_ms"))
    duration = *asked;
  else if (chosen)
    duration = chosen->defaultDurationMs;
  else if (block && block->durationSeconds > 0 && std::isfinite(block->durationSeconds))
    duration = block->durationSeconds * 1000;
  else if (const auto root = CompositionCheck::firstTagWithAttribute("data-composition-id", html))
    if (const auto authored = CompositionCheck::attribute("data-duration", *root)) try {
        const double seconds = std::stod(*authored);
        if (std::isfinite(seconds) && seconds > 0) duration = seconds * 1000;
      } catch (const std::exception&) {
      }
  if (!(duration >= kShortestGraphicMs)) throw ToolError(std::string(Say::tooShort));

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  const std::string itemID = timeline.nextItemID();
  const std::string folderName = (chosen ? chosen->id : block ? block->id : std::string("custom")) + "-" + itemID;
  const std::string relative = "assets/compositions/" + folderName;
  const fs::path folder = context.bundle.url / relative;
  fs::create_directories(folder);
  std::vector<std::string> stored;
  try {
    // A block's files go beside its page, as they lie in its download.
    if (block) fs::copy(blockFolder, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    stored = copyImages(images, folder);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw;
  }
  if (!stored.empty() && !variables.count("images")) {
    if (declares(check, "images")) {
      std::string joined;
      for (const auto& name : stored) joined += (joined.empty() ? "" : "\n") + name;
      variables.emplace("images", Json(joined));
    } else if (declares(check, "logo") && !variables.count("logo")) {
      variables.emplace("logo", Json(stored.front()));
    }
  }
  writeFileAtomically(folder / "index.html", html);
  // Pictures the page names that its folder does not hold (the page reads nothing else).
  Json missingImages = Json::array();
  for (const auto& source : CompositionImages::imageSources(html))
    if (CompositionImages::isMissing(source, folder) &&
        std::ranges::find(missingImages, Json(source)) == missingImages.end())
      missingImages.push_back(printable(source));

  TrackItem item;
  item.id = itemID;
  item.kind = TrackItem::Kind::composition;
  item.file = relative + "/index.html";
  item.title = stringArgument(arguments, "title")
                   .value_or(chosen  ? chosen->name
                             : block ? block->title
                                     : (check.compositionID && !check.compositionID->empty() ? *check.compositionID
                                                                                             : "Graphic"));
  item.credit = chosen && chosen->credit ? chosen->credit
                : block                  ? std::optional<std::string>(block->attribution())
                                         : stringArgument(arguments, "credit");
  item.anchor = start.anchor;
  item.durationMs = duration;
  item.fit = TrackItem::Fit::contain;
  if (chosen) item.templateID = chosen->id;
  const bool near = boolArgument(arguments, "behind_near").value_or(kBehindSpeaker);
  if (near || boolArgument(arguments, "behind_person").value_or(kBehindSpeaker)) item.behindPerson = true;
  if (near) item.behindNear = true;
  if (const auto word = stringArgument(arguments, "at_word")) item.word = *word;
  if (!variables.empty()) item.variables = variables;
  // The words said while a graphic anchored in the recording shows, for pages that use them.
  WordAnchors::attachWords(item, context.transcript);

  std::vector<std::string> warnings;
  if (stringArgument(arguments, "region") == std::optional<std::string>("stage")) {
    bool staged = false;
    const CanvasStyle::Size source{static_cast<double>(context.manifest.screenSize.width),
                                   static_cast<double>(context.manifest.screenSize.height)};
    const auto size = document.canvas.renderSize(source);
    if (const auto at = timeline.sourcePosition(start.outputMs); at && at->segmentIndex < timeline.segments.size()) {
      const SegmentShown shown = document.shown(timeline.segments[at->segmentIndex]);
      if (const LayoutDesign* design = shown.design())
        if (const auto area = design->frames(size.width, size.height)) {
          item.box = Box{area->x, area->y, area->w, area->h};
          staged = true;
        }
    }
    if (!staged) warnings.emplace_back(Say::noStage);
  }

  const std::size_t trackIndex = timeline.overlayTrack(start.outputMs, duration);
  timeline.tracks[trackIndex].items.push_back(item);
  const std::string trackName = timeline.tracks[trackIndex].name;
  // The open editor shows the graphic it was given selected.
  const bool open = !context.projectSession.isNull();
  const std::filesystem::path bundle = context.bundle.url;
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Add Graphic"));
  if (open) host.selectInEditor(bundle, item.id);
  // What will not draw as written, errors apart, as the linter found it.
  Json findings = Json::array(), errors = Json::array();
  for (const auto& finding : check.findings) findings.push_back(finding.toJson());
  for (const auto& finding : CompositionCheck::errorFindings(check.findings)) errors.push_back(finding.toJson());
  co_return Json{{"id", item.id},
                 {"title", item.title},
                 {"verdict", std::string(toText(check.verdict))},
                 {"findings", findings},
                 {"errors", errors},
                 {"missingImages", missingImages},
                 {"durationMs", static_cast<std::int64_t>(std::clamp(duration, 0.0, 9.0e18))},
                 {"track", trackName},
                 {"warnings", warnings},
                 {"images", stored}};
}

QCoro::Task<ToolValue> addMask(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto name = stringArgument(arguments, "style");
  const auto style = name ? fromText<MaskStyle>(*name) : std::nullopt;
  if (!style) throw ToolError(std::string(Say::passStyle));
  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  const Start start = startOf(arguments, context, false);
  const double duration = std::max(doubleArgument(arguments, "duration_ms").value_or(kMaskMs), kShortestGraphicMs);
  const auto share = [&](std::string_view key, double fallback, double low) {
    const double v = doubleArgument(arguments, key).value_or(fallback);
    return std::isnan(v) ? fallback : std::clamp(v, low, kWholeFrame);
  };
  TrackItem item;
  item.kind = TrackItem::Kind::mask;
  item.title = *style == MaskStyle::blur ? "Blur" : *style == MaskStyle::pixelate ? "Pixelate" : "Spotlight";
  item.anchor = start.anchor;
  item.durationMs = duration;
  item.box = Box{share("x", kMaskCentre, 0), share("y", kMaskCentre, 0), share("w", kMaskWidth, kSmallestMaskShare),
                 share("h", kMaskHeight, kSmallestMaskShare)};
  item.fadeInMs = item.fadeOutMs = kMaskFadeMs;
  item.maskStyle = *style;
  const std::size_t trackIndex = timeline.overlayTrack(start.outputMs, duration);
  item.id = timeline.nextItemID();
  timeline.tracks[trackIndex].items.push_back(item);
  std::string lower = item.title;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QString::fromStdString("Add " + item.title));
  co_return Json(
      fmt::format("Added {} {} for {:.1f} s. Adjust the box with set_item.", lower, item.id, duration / 1000));
}

}  // namespace

std::vector<AgentTool> compositionTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool add = editingTool(
      "add_composition", "Add a graphic",
      "Add an animated graphic over the video: a `template` id with `variables`, a "
      "community `block` id (list_community_blocks; downloads on first use, credited in the description), or your own "
      "`html` (a HyperFrames-style composition; read skill composition-html first for its rules). Starts at "
      "`output_ms` or `source_ms` (a transcript time) and lasts `duration_ms` (default the template's). Brand "
      "name/handle from memory fill matching variables you leave out. `images`: the person's own pictures (local "
      "paths: png, jpg, heic, gif, webp, svg) copied next to the HTML; the result's `images` are their names, used "
      "relatively, e.g. <img src=\"logo.png\">. The answer gives the page's `verdict` (native, needsConversion, "
      "needsWorker, invalid), its `findings` with the `errors` among them apart, and `missingImages` (sources its "
      "folder lacks).",
      {
          param::project(),
          param::string("template", "Template id"),
          param::string("block", "Or a community block id (list_community_blocks)"),
          param::string("credit", "A credit line for the video's description (artwork you used)"),
          param::string("html", "Or your own composition HTML"),
          param::object("variables", "Values by variable id, e.g. {\"name\": \"Ada\"}"),
          param::number("output_ms", "Start, edited-video time").defaultsTo(kStartOutputMs),
          param::number("source_ms", "Or start, recording time"),
          param::atWord(),
          param::number("duration_ms", "How long it shows").atLeast(kShortestGraphicMs, "ms"),
          param::string("title", "A name for the timeline"),
          param::boolean(
              "behind_person",
              "Draw it behind the speaker: the person on camera stands in front of it (big words behind you)")
              .defaultsTo(kBehindSpeaker),
          param::boolean("behind_near",
                         "Behind the speaker and everything about as near (mic, desk, hands): between them and "
                         "the wall. Downloads a 25 MB depth model the first time")
              .defaultsTo(kBehindSpeaker),
          param::string("region",
                        "frame (default) or stage: just the open area beside the camera card of a design "
                        "(explainer-split, stage-card, card, framed…), rendered at that size so vh/vw fill it",
                        {"frame", "stage"})
              .defaultsTo("frame"),
          param::strings(
              "images",
              "Local image files (absolute paths: png, jpg, heic, gif, webp, svg) to use in the HTML by name"),
      });
  add.run = [h](Json arguments, ToolCallContext call) {
    return addComposition(*h, std::move(arguments), std::move(call));
  };
  return {add};
}

std::vector<AgentTool> communityTools(ToolHost& host) {
  ToolHost* h = &host;
  const auto& known = host.communityBlocks().catalog();
  std::vector<std::string> categories;
  if (known)
    for (const auto& b : known->blocks)
      if (std::ranges::find(categories, b.category) == categories.end()) categories.push_back(b.category);
  std::ranges::sort(categories);
  AgentTool list;
  list.name = "list_community_blocks";
  list.title = "Community graphics";
  list.description =
      "Graphics from the HyperFrames registry (Apache-2.0), checked to render in Brevanto: lower thirds, mock UI and "
      "social cards (chat, posts, notifications, follow buttons), charts and maps, intros and showcases, overlays and "
      "backgrounds. Add one with add_composition `block`. Each downloads on first use; its author is credited in the "
      "video's description. Filter with `category` or `query`.";
  // No category is known before the catalogue is read: the list of words is then empty.
  ToolParameter categoryParameter = param::string("category", "A category", categories);
  if (categories.empty()) categoryParameter = std::move(categoryParameter).withShape({{"enum", Json::array()}});
  list.declare({std::move(categoryParameter), param::string("query", "Words to match in the title, summary or tags")});
  list.readOnly = true;
  list.remote = true;
  list.run = [h](Json arguments) -> QCoro::Task<ToolValue> {
    std::vector<std::string> words;
    if (const auto query = stringArgument(arguments, "query")) {
      std::string lower = *query;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (std::size_t at = 0; at <= lower.size();) {
        const auto end = std::min(lower.find(' ', at), lower.size());
        if (end > at) words.push_back(lower.substr(at, end - at));
        at = end + 1;
      }
    }
    // Blank or not text: no filter.
    const std::optional<std::string> category = stringArgument(arguments, "category");
    Json out = Json::array();
    const auto& catalog = h->communityBlocks().catalog();
    if (catalog)
      for (const auto& b : catalog->blocks) {
        if (category && *category != b.category) continue;
        std::string haystack = b.title + " " + b.summary;
        for (const auto& tag : b.tags) haystack += " " + tag;
        for (char& c : haystack) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::ranges::all_of(words, [&](const std::string& w) { return haystack.find(w) != std::string::npos; }))
          continue;
        out.push_back({{"id", b.id},
                       {"title", b.title},
                       {"summary", b.summary},
                       {"category", b.category},
                       {"size", std::to_string(b.width) + "x" + std::to_string(b.height)},
                       {"durationMs", static_cast<std::int64_t>(std::clamp(b.durationSeconds * 1000, -9.0e18, 9.0e18))},
                       {"author", b.author}});
      }
    co_return out;
  };
  return {list};
}

AgentTool maskTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool mask = editingTool(
      "add_mask", "Blur or spotlight an area",
      "Hide or highlight part of the screen for a while: `style` blur or pixelate (hide an email, a key, a name) or "
      "dim (spotlight: darken everything outside the box). Box `x`,`y` (centre) and `w`,`h` as shares of the frame; "
      "from `output_ms` (or `source_ms`) for `duration_ms` (default 3000). Use get_clicks or the transcript to "
      "time it.",
      {
          param::project(),
          param::string("style", "Style", {"blur", "pixelate", "dim"}).needed(),
          param::number("x", "Centre, share of width").range(0, kWholeFrame).clamped().defaultsTo(kMaskCentre),
          param::number("y", "Centre, share of height").range(0, kWholeFrame).clamped().defaultsTo(kMaskCentre),
          param::number("w", "Width share").range(kSmallestMaskShare, kWholeFrame).clamped().defaultsTo(kMaskWidth),
          param::number("h", "Height share").range(kSmallestMaskShare, kWholeFrame).clamped().defaultsTo(kMaskHeight),
          param::number("output_ms", "Start, edited-video time").defaultsTo(kStartOutputMs),
          param::number("source_ms", "Or start, recording time"),
          param::number("duration_ms", "How long").atLeast(kShortestGraphicMs, "ms").clamped().defaultsTo(kMaskMs),
      });
  mask.run = [h](Json arguments, ToolCallContext call) { return addMask(*h, std::move(arguments), std::move(call)); };
  return mask;
}

}  // namespace brevanto
