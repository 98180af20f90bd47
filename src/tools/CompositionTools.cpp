// add_composition and add_mask: an animated graphic or a blur, pixelation or
// spotlight over the video, each added as one step. A graphic's page is copied into
// a folder of its own inside the project, so the edit only ever names files there.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include <QDir>

#include "assistant/AgentTool.h"
#include "compositor/BuiltInTemplates.h"
#include "compositor/CompositionImages.h"
#include "compositor/CompositionPages.h"
#include "compositor/CompositionWorker.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "memory/MemoryStore.h"
#include "model/composition/CompositionCheck.h"
#include "model/composition/GSAPCompat.h"
#include "model/composition/LookRules.h"
#include "platform/async/OffMainThread.h"
#include "tools/CommunityBlockStore.h"
#include "tools/DepthModelInstall.h"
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
// A preview is drawn and kept at the size of a full-HD frame.
constexpr int kPreviewWidth = 1920;
constexpr int kPreviewHeight = 1080;

namespace Say {
constexpr std::string_view passTemplate = "Pass `template` or `html`.";
constexpr std::string_view tooShort = "Too short to show.";
constexpr std::string_view noGraphic = "No graphic with that id.";
constexpr std::string_view pageOutside = "That graphic's HTML isn't in the project.";
constexpr std::string_view passHtmlOrId = "Pass `html` or `id`.";
constexpr std::string_view remoteSaveTo = "Remote callers get the HTML back instead of a file.";
constexpr std::string_view notFinite = "Times and durations are numbers of milliseconds.";
constexpr std::string_view imagesList = "`images` is a list of local file paths.";
constexpr std::string_view remoteImages = "Remote callers can't add local images; use library images with add_image.";
constexpr std::string_view noStage =
    "No camera card there, so the graphic uses the whole frame. set_layout design stage-card (or card, framed) first "
    "for a stage.";
constexpr std::string_view badVariables =
    "This composition can't be drawn: data-composition-variables isn't a valid JSON array of {id, type, label, "
    "default}. Fix the JSON.";
constexpr std::string_view passStyle = "Pass `style`: blur, pixelate or dim.";
// The renderer draws a page from the element that carries data-composition-id; one
// only inside a comment or a script draws nothing.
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

// The pictures' parameter, shared by the tools that take them.
ToolParameter imagesParameter() {
  return param::strings(
      "images", "Local image files (absolute paths: png, jpg, heic, gif, webp, svg) to use in the HTML by name");
}

bool declares(const CompositionCheck& check, std::string_view id) {
  return std::ranges::any_of(check.variables, [&](const auto& v) { return v.id == id; });
}

// The pictures the call names: a list (its strings), one path, or none. Remote
// callers reach no local file, so a remote call that names any is refused.
std::vector<std::string> imagesArgument(const Json& arguments, const ToolCallContext& call) {
  std::vector<std::string> paths;
  const auto it = arguments.find("images");
  if (it == arguments.end() || it->is_null()) return paths;
  if (it->is_array()) {
    for (const auto& path : *it)
      if (path.is_string()) paths.push_back(path.get<std::string>());
  } else if (it->is_string()) {
    paths.push_back(it->get<std::string>());
  } else {
    throw ToolError(std::string(Say::imagesList));
  }
  if (!paths.empty() && call.remote) throw ToolError(std::string(Say::remoteImages));
  return paths;
}

// The stored picture names go where the page takes them: all of them into "images",
// else the first into an unset "logo".
void fillImageVariables(std::map<std::string, StoredJson>& variables, const CompositionCheck& check,
                        const std::vector<std::string>& names) {
  if (names.empty()) return;
  if (declares(check, "images")) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "\n") + name;
    variables.insert_or_assign("images", StoredJson(Json(joined)));
  } else if (declares(check, "logo") && !variables.count("logo")) {
    variables.emplace("logo", StoredJson(Json(names.front())));
  }
}

// Why a page can't be drawn by the program itself, with its errors and their fixes.
std::string renderRefusal(const CompositionCheck& check) {
  using V = CompositionCheck::Verdict;
  std::string sentence =
      check.verdict == V::needsConversion
          ? "This composition uses GSAP, which Brevanto doesn't bundle. Run convert_composition on it first (it swaps "
            "GSAP for Brevanto's compatibility layer), or rewrite its tweens as Web Animations."
      : check.verdict == V::needsWorker
          ? "This composition has video or audio elements. Put footage and sound on the timeline instead (add_clip, "
            "add_sound), or turn on the HyperFrames worker in Settings › Agents to render it as is."
          : "This composition can't render.";
  sentence += " Findings: ";
  bool first = true;
  for (const auto& f : CompositionCheck::errorFindings(check.findings)) {
    sentence += (first ? "" : " | ") + f.code + ": " + f.message + " Fix: " + f.fix;
    first = false;
  }
  return sentence;
}

// Whether the page can be stored: drawn natively, or by the worker when it is on.
bool drawsHere(const CompositionCheck& check) {
  using V = CompositionCheck::Verdict;
  return check.verdict == V::native || (check.verdict == V::needsWorker && CompositionWorker::switchedOn());
}

// The person's pictures copied beside the page, under names of their own.
std::vector<std::string> copyImages(const std::vector<std::string>& paths, const fs::path& folder) {
  try {
    return CompositionImages::copyImages(paths, folder);
  } catch (const CompositionImages::CopyError& e) {
    throw ToolError(printable(e.what()));
  }
}

// Milliseconds as a whole number, held to what a 64-bit integer holds.
std::int64_t wholeMs(double ms) {
  constexpr double kLargest = 9.0e18;
  return static_cast<std::int64_t>(std::clamp(ms, -kLargest, kLargest));
}

// A block's asset path that stays inside the block's and the page's folder.
bool insideFolder(const std::string& relative) {
  const fs::path path(relative);
  if (relative.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  return std::ranges::none_of(path, [](const fs::path& part) { return part == ".."; });
}

// The block's files, as its catalogue entry lists them, beside the page.
void copyBlockAssets(const CommunityBlock& block, const fs::path& from, const fs::path& to) {
  for (const auto& asset : block.assets) {
    if (!insideFolder(asset)) continue;
    const fs::path source = from / asset;
    if (!fs::is_regular_file(source)) continue;
    const fs::path destination = to / asset;
    fs::create_directories(destination.parent_path());
    std::error_code ignored;
    fs::remove(destination, ignored);
    fs::copy_file(source, destination);
  }
}

// The built-in template the call names; none when it names none.
const CompositionTemplate* namedTemplate(const Json& arguments) {
  const CompositionTemplate* chosen = nullptr;
  if (const auto id = stringArgument(arguments, "template")) {
    chosen = builtInTemplate(*id);
    if (!chosen) throw ToolError("No template \"" + printable(*id) + "\". See list_composition_templates.");
  }
  return chosen;
}

// The community block the call names, from the catalogue; none when it names none.
std::optional<CommunityBlock> namedBlock(ToolHost& host, const Json& arguments) {
  std::optional<CommunityBlock> block;
  if (const auto id = stringArgument(arguments, "block")) {
    CommunityBlockStore& store = host.communityBlocks();
    const CommunityBlock* found = store.catalog() ? store.catalog()->find(*id) : nullptr;
    if (!found) throw ToolError("No community block \"" + printable(*id) + "\". See list_community_blocks.");
    block = *found;
  }
  return block;
}

// The images copied into the graphic's new folder, which goes again when one of
// them cannot be copied.
std::vector<std::string> imagesInNewFolder(const std::vector<std::string>& images, const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<std::string> stored;
  try {
    stored = copyImages(images, folder);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw;
  }
  return stored;
}

// The page of the graphic: the template's, the community block's, or the caller's own.
std::string compositionPage(const CompositionTemplate* chosen, const std::optional<CommunityBlock>& block,
                            const fs::path& blockFolder, const Json& arguments) {
  std::string html;
  std::optional<fs::path> templateFile = chosen ? templatePage(*chosen) : std::nullopt;
  if (templateFile) {
    html = readFile(*templateFile, ReadBounds{kLargestPage});
  } else if (block) {
    html = readFile(blockFolder / "index.html", ReadBounds{kLargestPage});
  } else if (const auto own = stringArgument(arguments, "html")) {
    html = *own;
  } else if (chosen) {
    throw ToolError("The page of the template \"" + chosen->id + "\" is missing from this install.");
  } else {
    throw ToolError(std::string(Say::passTemplate));
  }
  return html;
}

// The page's variables as the call gives them, with the person's name and handle
// where the page declares them and the call leaves them out.
std::map<std::string, StoredJson> pageVariables(const Json& arguments, const CompositionCheck& check) {
  std::map<std::string, StoredJson> variables;
  if (const auto it = arguments.find("variables"); it != arguments.end() && it->is_object())
    for (const auto& [key, value] : it->items()) variables.emplace(key, StoredJson(value));
  if (const auto brand = personsBrand()) {
    if (declares(check, "name") && !variables.count("name") && brand->name)
      variables.emplace("name", Json(*brand->name));
    if (declares(check, "handle") && !variables.count("handle") && brand->handle)
      variables.emplace("handle", Json(*brand->handle));
  }
  return variables;
}

// The graphic's title: as the call names it, else its template's, block's or page's.
std::string graphicTitle(const Json& arguments, const CompositionTemplate* chosen,
                         const std::optional<CommunityBlock>& block, const CompositionCheck& check) {
  return stringArgument(arguments, "title")
      .value_or(chosen  ? chosen->name
                : block ? block->title
                        : (check.compositionID && !check.compositionID->empty() ? *check.compositionID : "Graphic"));
}

// How long the graphic shows: as asked, else as its template, block or page says;
// refused when it or a time the call gives is no number or too short.
double graphicDuration(const Json& arguments, const CompositionTemplate* chosen,
                       const std::optional<CommunityBlock>& block, const CompositionCheck& check) {
  double duration = kOwnPageMs;
  if (const auto asked = doubleArgument(arguments, "duration_ms"))
    duration = *asked;
  else if (chosen)
    duration = chosen->defaultDurationMs;
  else if (block)
    duration = block->durationSeconds * 1000;
  else if (check.durationSeconds)
    duration = *check.durationSeconds * 1000;
  if (!std::isfinite(duration)) throw ToolError(std::string(Say::notFinite));
  if (duration < kShortestGraphicMs) throw ToolError(std::string(Say::tooShort));
  for (const char* key : {"source_ms", "output_ms"})
    if (const auto ms = doubleArgument(arguments, key); ms && !std::isfinite(*ms))
      throw ToolError(std::string(Say::notFinite));
  return duration;
}

// What the check warns of, and the pictures the page names that its folder does
// not hold (the page reads nothing else).
std::vector<std::string> pageWarnings(const CompositionCheck& check, const std::string& html, const fs::path& folder) {
  std::vector<std::string> warnings;
  for (const auto& finding : check.findings)
    if (finding.severity == CompositionCheck::Severity::warning) warnings.push_back(finding.message);
  std::vector<std::string> missing;
  for (const auto& source : CompositionImages::imageSources(html))
    if (CompositionImages::isMissing(source, folder) && std::ranges::find(missing, source) == missing.end())
      missing.push_back(printable(source));
  if (!missing.empty()) {
    std::string named;
    for (const auto& source : missing) named += (named.empty() ? "" : ", ") + source;
    warnings.push_back("No image file next to the HTML for: " + named + ". Pass them in `images`.");
  }
  return warnings;
}

// The item placed on the stage of the layout shown at `outputMs`; false when that
// layout has no stage.
bool placedOnStage(TrackItem& item, const EditDocument& document, const ProjectContext& context, double outputMs) {
  const CanvasStyle::Size source{static_cast<double>(context.manifest.screenSize.width),
                                 static_cast<double>(context.manifest.screenSize.height)};
  const auto size = document.canvas.renderSize(source);
  if (const auto at = document.timeline.sourcePosition(outputMs);
      at && at->segmentIndex < document.timeline.segments.size()) {
    const SegmentShown shown = document.shown(document.timeline.segments[at->segmentIndex]);
    if (const LayoutDesign* design = shown.design())
      if (const auto area = design->stageBox(size.width, size.height)) {
        item.box = Box{area->x, area->y, area->w, area->h};
        return true;
      }
  }
  return false;
}

QCoro::Task<ToolValue> addComposition(ToolHost& host, std::function<DepthModelAccess()> depth, Json arguments,
                                      ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Images: read (and refused for remote callers) before anything else is looked at.
  const std::vector<std::string> images = imagesArgument(arguments, call);
  const CompositionTemplate* chosen = namedTemplate(arguments);
  // A community block: found in the catalogue, downloaded on its first use, and
  // credited in the video's description (also when a template gives the page).
  const std::optional<CommunityBlock> block = namedBlock(host, arguments);
  // The arguments are all read before the first wait.
  const bool near = boolArgument(arguments, "behind_near").value_or(kBehindSpeaker);
  bool waited = false;
  fs::path blockFolder;
  if (block) {
    try {
      blockFolder = co_await host.communityBlocks().sharedDownload(*block);
    } catch (const std::exception& e) {
      throw ToolError(e.what());
    }
    waited = true;
  }

  const std::string html = compositionPage(chosen, block, blockFolder, arguments);
  const CompositionCheck check = CompositionCheck::lint(html);
  if (!check.compositionID) throw ToolError(std::string(Say::noRoot));
  if (check.badVariables) throw ToolError(std::string(Say::badVariables));
  if (!drawsHere(check)) throw ToolError(renderRefusal(check));

  std::map<std::string, StoredJson> variables = pageVariables(arguments, check);

  const double duration = graphicDuration(arguments, chosen, block, check);
  // The word is looked up now, so a take without it is refused before anything waits.
  if (stringArgument(arguments, "at_word")) (void)startOf(arguments, context, true);

  // Behind everything as near as the speaker needs the depth model first.
  if (near) {
    co_await installDepthModel(depth);
    waited = true;
  }
  // From here on nothing waits until the edit is applied: the edit is read again
  // after a wait, so the copy, the new item's id and its folder are those of the edit
  // as it stands, and nothing changed meanwhile is overwritten.
  if (waited) context = projectContext(host, arguments, call);
  const Start start = startOf(arguments, context, true);

  EditDocument document = context.document;
  Timeline& timeline = document.timeline;
  const std::string itemID = timeline.nextItemID();
  const std::string folderName = (chosen ? chosen->id : block ? block->id : std::string("custom")) + "-" + itemID;
  const std::string relative = "assets/compositions/" + folderName;
  const fs::path folder = context.bundle.url / relative;
  const std::vector<std::string> stored = imagesInNewFolder(images, folder);
  if (!variables.count("images")) fillImageVariables(variables, check, stored);
  writeFileAtomically(folder / "index.html", html);
  if (block) copyBlockAssets(*block, blockFolder, folder);

  TrackItem item;
  item.id = itemID;
  item.kind = TrackItem::Kind::composition;
  item.file = relative + "/index.html";
  item.title = graphicTitle(arguments, chosen, block, check);
  item.credit = block                      ? std::optional<std::string>(block->attribution())
                : chosen && chosen->credit ? chosen->credit
                                           : stringArgument(arguments, "credit");
  item.anchor = start.anchor;
  item.durationMs = duration;
  item.fit = TrackItem::Fit::contain;
  if (chosen) item.templateID = chosen->id;
  if (near || boolArgument(arguments, "behind_person").value_or(kBehindSpeaker)) item.behindPerson = true;
  if (near) item.behindNear = true;
  if (const auto word = stringArgument(arguments, "at_word")) item.word = *word;
  if (!variables.empty()) item.variables = variables;
  // The words said while a graphic anchored in the recording shows, for pages that use them.
  WordAnchors::attachWords(item, context.transcript);

  std::vector<std::string> warnings = pageWarnings(check, html, folder);
  if (stringArgument(arguments, "region") == std::optional<std::string>("stage")) {
    if (!placedOnStage(item, document, context, start.outputMs)) warnings.emplace_back(Say::noStage);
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
  co_return Json{{"id", item.id},      {"title", item.title},  {"durationMs", wholeMs(duration)},
                 {"track", trackName}, {"warnings", warnings}, {"images", stored}};
}

// The graphic the call names by `id`, where it lies in the edit.
struct NamedGraphic {
  ItemLocation where;
  TrackItem item;
};

NamedGraphic namedGraphic(const Json& arguments, const ProjectContext& context) {
  const auto id = stringArgument(arguments, "id");
  const auto where = id ? context.document.timeline.locateItem(*id) : std::nullopt;
  if (!where) throw ToolError(std::string(Say::noGraphic));
  const TrackItem& item = context.document.timeline.tracks[where->track].items[where->item];
  if (item.kind != TrackItem::Kind::composition) throw ToolError(std::string(Say::noGraphic));
  return {*where, item};
}

// The graphic's page, inside a folder of its own below the project's
// "assets/compositions"; anything else (a page outside the project, through a link,
// or straight in that folder) is refused.
fs::path pageOf(const TrackItem& item, const ProjectContext& context) {
  const fs::path bundle = context.bundle.url;
  const auto page = EditDocument::resolveMediaPath(item.file, bundle);
  const fs::path compositions = resolvedPath(bundle / "assets" / "compositions").lexically_normal();
  if (page) {
    const fs::path normal = resolvedPath(*page).lexically_normal();
    const auto depth = [](const fs::path& p) { return static_cast<std::size_t>(std::distance(p.begin(), p.end())); };
    const auto [stop, rest] = std::mismatch(compositions.begin(), compositions.end(), normal.begin(), normal.end());
    if (stop == compositions.end() && depth(normal) >= depth(compositions) + 2) return normal;
  }
  throw ToolError(std::string(Say::pageOutside));
}

// Pictures copied for a graphic wait in a folder beside the page's until the edit
// is applied, so a refused edit leaves the page's folder as it was.
class StagedPictures {
 public:
  StagedPictures(const std::vector<std::string>& paths, const fs::path& folder) : folder_(folder) {
    if (paths.empty()) return;
    fs::create_directories(folder.parent_path());
    for (int n = 0;; ++n) {
      staging_ = folder.parent_path() / (".incoming-" + folder.filename().string() + "-" + std::to_string(n));
      if (fs::create_directory(staging_)) break;
    }
    try {
      names_ = copyImages(paths, staging_);
    } catch (...) {
      discard();
      throw;
    }
  }
  ~StagedPictures() { discard(); }
  StagedPictures(const StagedPictures&) = delete;
  StagedPictures& operator=(const StagedPictures&) = delete;

  const std::vector<std::string>& names() const { return names_; }
  // Into the page's folder, each over a file of its name there.
  void moveIn() {
    if (names_.empty()) return;
    fs::create_directories(folder_);
    for (const auto& name : names_) fs::rename(staging_ / name, folder_ / name);
    discard();
  }

 private:
  void discard() {
    if (staging_.empty()) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
    staging_.clear();
  }
  fs::path folder_, staging_;
  std::vector<std::string> names_;
};

// Rewriting a graphic's page changes the graphic as much as its fields do: refused
// as the edit would refuse a change of it (a graphic the person locked).
void checkPageMayChange(const NamedGraphic& graphic, const ProjectContext& context) {
  EditDocument probe = context.document;
  probe.timeline.tracks[graphic.where.track].items[graphic.where.item].file += "#";
  checkLocks(context.document, probe, context);
}

void scheduleRebuildIfUnchanged(ToolHost& host, const ProjectContext& context, const EditDocument& after) {
  if (after == context.document) host.rebuildEditor(context.bundle.url);
}

QCoro::Task<ToolValue> updateComposition(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  NamedGraphic graphic = namedGraphic(arguments, context);
  const std::string id = *stringArgument(arguments, "id");
  const auto html = stringArgument(arguments, "html");
  const std::vector<std::string> images = imagesArgument(arguments, call);
  TrackItem& item = graphic.item;

  // Everything is checked, and the pictures staged, before anything in the page's
  // folder changes.
  std::optional<fs::path> page;
  std::optional<StagedPictures> staged;
  if (html || !images.empty()) {
    page = pageOf(item, context);
    if (html) {
      const CompositionCheck check = CompositionCheck::lint(*html);
      if (check.verdict != CompositionCheck::Verdict::native) throw ToolError(renderRefusal(check));
      item.templateID.reset();
    }
    checkPageMayChange(graphic, context);
    staged.emplace(images, page->parent_path());
  }

  const auto given = arguments.find("variables");
  if (given != arguments.end() && given->is_object()) {
    std::map<std::string, StoredJson> merged = item.variables.value_or(std::map<std::string, StoredJson>{});
    for (const auto& [key, value] : given->items())
      if (value.is_null())
        merged.erase(key);
      else
        merged.insert_or_assign(key, StoredJson(value));
    item.variables = merged.empty() ? std::nullopt : std::optional(merged);
  }
  const std::vector<std::string> copied = staged ? staged->names() : std::vector<std::string>{};
  if (!copied.empty() && !(given != arguments.end() && given->is_object() && given->contains("images"))) {
    std::optional<std::string> text = html;
    if (!text) try {
        text = readFile(*page, ReadBounds{kLargestPage});
      } catch (const std::exception&) {
      }
    if (text) {
      std::map<std::string, StoredJson> variables = item.variables.value_or(std::map<std::string, StoredJson>{});
      std::vector<std::string> names;
      if (const auto it = variables.find("images"); it != variables.end() && it->second.get().is_string()) {
        const std::string listed = it->second.get().get<std::string>();
        for (std::size_t at = 0; at <= listed.size();) {
          const auto end = std::min(listed.find('\n', at), listed.size());
          if (end > at) names.push_back(listed.substr(at, end - at));
          at = end + 1;
        }
      }
      names.insert(names.end(), copied.begin(), copied.end());
      fillImageVariables(variables, CompositionCheck::lint(*text), names);
      item.variables = variables.empty() ? std::nullopt : std::optional(variables);
    }
  }

  EditDocument document = context.document;
  document.timeline.tracks[graphic.where.track].items[graphic.where.item] = item;
  const bool filesChange = html || !copied.empty();
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  const ProjectContext before = context;
  if (!changes.empty())
    co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Change Graphic"));
  // The edit took the change: the page and pictures move into place.
  if (staged) staged->moveIn();
  if (html) writeFileAtomically(*page, *html);
  if (filesChange) scheduleRebuildIfUnchanged(host, before, document);
  if (copied.empty()) co_return Json("Updated " + id + ".");
  std::string names;
  for (const auto& name : copied) names += (names.empty() ? "" : ", ") + name;
  co_return Json("Updated " + id + ". Images next to its HTML: " + names + " (use e.g. <img src=\"" + copied.front() +
                 "\">).");
}

// The check's answer: its verdict, findings (a page's missing pictures last) and
// the variables the page declares.
Json checkAnswer(const CompositionCheck& check, const std::vector<std::string>& missing) {
  Json findings = Json::array(), variables = Json::array();
  for (const auto& finding : check.findings) findings.push_back(finding.toJson());
  if (!missing.empty()) {
    std::string named;
    for (const auto& source : missing) named += (named.empty() ? "" : ", ") + source;
    CompositionCheck::Finding finding{"missing_image", CompositionCheck::Severity::warning,
                                      "No file next to the HTML for " + named + ".",
                                      "Copy the pictures in with update_composition `images`, and use their names "
                                      "as src."};
    findings.push_back(finding.toJson());
  }
  for (const auto& v : check.variables) variables.push_back(v.toJson());
  return Json{{"verdict", std::string(toText(check.verdict))}, {"findings", findings}, {"variables", variables}};
}

// A fresh folder for one check's preview in the system's temporary folder.
fs::path previewFolder() {
  const fs::path temporary = QDir::tempPath().toStdString();
  for (;;) {
    const fs::path folder = temporary / ("brevanto-composition-check-" + randomUUID().substr(0, 8));
    fs::create_directories(temporary);
    if (fs::create_directory(folder)) return folder;
  }
}

QCoro::Task<ToolValue> checkComposition(ToolHost& host, PageRendering rendering, Json arguments, ToolCallContext call) {
  std::string html;
  std::optional<fs::path> page;
  CompositionVariables variables;
  std::optional<double> durationSeconds;
  if (const auto own = stringArgument(arguments, "html")) {
    html = *own;
  } else if (const auto id = stringArgument(arguments, "id")) {
    const ProjectContext context = projectContext(host, arguments, call);
    const auto where = context.document.timeline.locateItem(*id);
    if (!where) throw ToolError("No item with that id.");
    const TrackItem& item = context.document.timeline.tracks[where->track].items[where->item];
    page = EditDocument::resolveMediaPath(item.file, context.bundle.url);
    if (!page) throw ToolError(std::string(Say::pageOutside));
    html = readFile(*page, ReadBounds{kLargestPage});
    if (const auto brand = personsBrand()) variables = brand->variables();
    if (item.variables)
      for (const auto& [key, value] : *item.variables)
        variables[key] = value.get().is_string() ? value.get().get<std::string>() : value.get().dump();
    durationSeconds = item.durationMs / 1000;
  } else {
    throw ToolError(std::string(Say::passHtmlOrId));
  }
  if (!page)
    if (const auto brand = personsBrand()) variables = brand->variables();

  const CompositionCheck check = CompositionCheck::lint(html);
  std::vector<std::string> missing;
  if (page)
    for (const auto& source : CompositionImages::imageSources(html))
      if (CompositionImages::isMissing(source, page->parent_path())) missing.push_back(printable(source));
  Json out = checkAnswer(check, missing);

  const auto at = numberArgument(arguments, "preview_at");
  if (at && check.verdict == CompositionCheck::Verdict::native) {
    const fs::path folder = previewFolder();
    if (!page) {
      page = folder / "index.html";
      writeFileAtomically(*page, html);
    }
    const fs::path frame = folder / fmt::format("frame-{:.2f}.png", *at);
    auto draw = [page = *page, variables, duration = durationSeconds.value_or(0), seconds = *at, frame, rendering] {
      try {
        renderPageStill(page, variables, duration, kPreviewWidth, kPreviewHeight, kPreviewWidth, kPreviewHeight, frame,
                        rendering, 0, seconds);
        return std::string();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
    const std::string failure = co_await offMainThread(std::move(draw));
    if (!failure.empty()) throw ToolError("The preview couldn't be drawn: " + printable(failure) + ".");
    out["preview"] = frame.string();
  }
  co_return out;
}

Json convertedAnswer(const GSAPCompat::Result& converted, bool withFindings) {
  const CompositionCheck check = CompositionCheck::lint(converted.html);
  Json out{{"verdict", std::string(toText(check.verdict))},
           {"removedScripts", converted.removedScripts},
           {"unsupported", converted.unsupported}};
  if (withFindings) {
    Json findings = Json::array();
    for (const auto& finding : check.findings) findings.push_back(finding.toJson());
    out["findings"] = findings;
  }
  return out;
}

QCoro::Task<ToolValue> convertComposition(ToolHost& host, Json arguments, ToolCallContext call) {
  if (stringArgument(arguments, "id")) {
    ProjectContext context = projectContext(host, arguments, call);
    NamedGraphic graphic = namedGraphic(arguments, context);
    const fs::path page = pageOf(graphic.item, context);
    checkPageMayChange(graphic, context);
    const GSAPCompat::Result converted = GSAPCompat::convert(readFile(page, ReadBounds{kLargestPage}));
    graphic.item.templateID.reset();
    EditDocument document = context.document;
    document.timeline.tracks[graphic.where.track].items[graphic.where.item] = graphic.item;
    const std::filesystem::path bundle = context.bundle.url;
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
    if (!changes.empty())
      co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Convert Graphic"));
    // The edit took the change (or had nothing to take): the page is rewritten.
    writeFileAtomically(page, converted.html);
    host.rebuildEditor(bundle);
    Json out = convertedAnswer(converted, false);
    out["id"] = graphic.item.id;
    co_return out;
  }
  const auto html = stringArgument(arguments, "html");
  if (!html) throw ToolError(std::string(Say::passHtmlOrId));
  const GSAPCompat::Result converted = GSAPCompat::convert(*html);
  Json out = convertedAnswer(converted, true);
  if (const auto saveTo = stringArgument(arguments, "save_to")) {
    if (call.remote) throw ToolError(std::string(Say::remoteSaveTo));
    // A file already there keeps its bytes: the page takes the next free number,
    // and "saved" names what was written, as the caller wrote the folder.
    const fs::path written = writeOutputFile(expandedPath(*saveTo), converted.html, takenRule(arguments, call));
    out["saved"] = written.filename() == fs::path(*saveTo).filename()
                       ? *saveTo
                       : (fs::path(*saveTo).parent_path() / written.filename()).string();
  } else {
    out["html"] = converted.html;
  }
  co_return out;
}

QCoro::Task<ToolValue> setBrand(ToolHost& host, Json arguments) {
  MemoryStore* memory = host.memoryStore();
  if (!memory) throw ToolError("The person's memory isn't kept here.");
  std::vector<std::string> changed;
  try {
    memory->setBrand(arguments, changed);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  if (changed.empty()) throw ToolError("Pass at least one of primary, accent, font, name, handle.");
  std::string keys;
  for (const auto& key : changed) keys += (keys.empty() ? "" : ", ") + key;
  co_return Json("Brand saved (" + keys + ").");
}

QCoro::Task<ToolValue> listTemplates() {
  Json out = Json::array();
  for (const auto& t : builtInTemplates()) {
    Json variables = Json::array();
    for (const auto& v : t.variables) variables.push_back(v.toJson());
    out.push_back({{"id", t.id},
                   {"name", t.name},
                   {"summary", t.summary},
                   {"category", t.category},
                   {"defaultDurationMs", wholeMs(t.defaultDurationMs)},
                   {"variables", variables}});
  }
  co_return out;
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

std::vector<AgentTool> compositionTools(ToolHost& host, std::function<DepthModelAccess()> depth,
                                        PageRendering rendering) {
  ToolHost* h = &host;
  AgentTool templates = coreFamilyTool(
      "list_composition_templates", "Graphics templates",
      "Built-in animated graphics (title card, lower third, callout, chapter card, end card, progress bar, big "
      "number, bullets, bar chart, line chart, code reveal, keystrokes), each with its variables (id, type, label, "
      "default).",
      true);
  templates.run = [](Json) { return listTemplates(); };
  AgentTool add = editingTool(
      "add_composition", "Add a graphic",
      "Add an animated graphic over the video: a `template` id (list_composition_templates) with `variables`, a "
      "community `block` id (list_community_blocks; downloads on first use, credited in the description), or your own "
      "`html` (a HyperFrames-style composition; read skill composition-html first for its rules). Starts at "
      "`output_ms` or `source_ms` (a transcript time) and lasts `duration_ms` (default the template's). Brand "
      "name/handle from memory fill matching variables you leave out. `images`: the person's own pictures (local "
      "paths: png, jpg, heic, gif, webp, svg) copied next to the HTML; the result's `images` are their names, used "
      "relatively, e.g. <img src=\"logo.png\">.",
      {
          param::project(),
          param::string("template", "Template id"),
          param::string("block", "Or a community block id (list_community_blocks)"),
          param::string("credit", "A credit line for the video's description (artwork you used)"),
          param::string("html", "Or your own composition HTML"),
          param::object("variables", "Values by variable id, e.g. {\"name\": \"Ada\"}"),
          param::number("output_ms", "Start, edited-video time"),
          param::number("source_ms", "Or start, recording time"),
          param::atWord(),
          param::number("duration_ms", "How long it shows"),
          param::string("title", "A name for the timeline"),
          param::boolean(
              "behind_person",
              "Draw it behind the speaker: the person on camera stands in front of it (big words behind you)"),
          param::boolean("behind_near",
                         "Behind the speaker and everything about as near (mic, desk, hands): between them and "
                         "the wall. Downloads a 25 MB depth model the first time"),
          param::string("region",
                        "frame or stage: just the open area beside the camera card of a design "
                        "(explainer-split, stage-card, card, framed…), rendered at that size so vh/vw fill it")
              // Only stage narrows it; any other word keeps the whole frame.
              .suggesting({"frame", "stage"})
              .defaultsTo("frame"),
          imagesParameter(),
      });
  add.run = [h, depth](Json arguments, ToolCallContext call) {
    return addComposition(*h, depth, std::move(arguments), std::move(call));
  };
  AgentTool update = editingTool(
      "update_composition", "Change a graphic",
      "Change a graphic's `variables` (merged; null removes one), replace its `html`, and/or add `images` (local "
      "picture paths copied next to its HTML; a name already there is replaced; use the returned names relatively, "
      "e.g. <img src=\"logo.png\">). Its time and place are changed with move_item, set_item and trim.",
      {param::project(), param::string("id", "Item id").needed().whenMissing(std::string(Say::noGraphic)),
       param::object("variables", "Values by variable id"), param::string("html", "New composition HTML"),
       imagesParameter()});
  update.idempotent = true;
  update.run = [h](Json arguments, ToolCallContext call) {
    return updateComposition(*h, std::move(arguments), std::move(call));
  };
  AgentTool check = coreFamilyTool(
      "check_composition", "Check a graphic",
      "Lint composition HTML (pass `html`, or `id` of a graphic in the project) against what Brevanto renders, like "
      "`hyperframes check --json`: findings {code, severity, message, fix} and a verdict (native, needsConversion for "
      "GSAP, needsWorker for media, invalid). With `preview_at` (seconds) it also renders that frame to a PNG and "
      "returns its path, so you can look at it.",
      true);
  check.declare({param::project(), param::string("html", "Composition HTML"),
                 param::string("id", "Or a graphic's item id"),
                 param::number("preview_at", "Render this second to a PNG")});
  check.run = [h, rendering](Json arguments, ToolCallContext call) {
    return checkComposition(*h, rendering, std::move(arguments), std::move(call));
  };
  const std::string gap(23, ' ');
  AgentTool convert = editingTool(
      "convert_composition", "Convert a GSAP composition",
      "Make a GSAP-animated composition (a HyperFrames registry block, or one you wrote with gsap.timeline()) render "
      "in Brevanto:" +
          gap +
          "the GSAP script is replaced with Brevanto's compatibility layer, which runs gsap.timeline / to / from / "
          "fromTo / set," +
          gap +
          "positions, stagger, repeat/yoyo and GSAP's eases on Web Animations. Pass `html` (returns the converted "
          "HTML, or writes" +
          gap +
          "it to `save_to`), or `id` of a graphic in the project (converted in place). Lists what it can't do "
          "(callbacks, plugins," +
          gap + "keyframes:, attr:) so you can rewrite those parts.",
      {param::project(), param::string("html", "Composition HTML"), param::string("id", "Or a graphic's item id"),
       param::string("save_to", "Write the converted HTML here (absolute path)"),
       overwriteParameter("a file already at `save_to`")});
  convert.run = [h](Json arguments, ToolCallContext call) {
    return convertComposition(*h, std::move(arguments), std::move(call));
  };
  AgentTool brand = editingTool(
      "set_brand", "Set the brand",
      "Save the person's brand in memory: `primary` and `accent` colours (CSS, e.g. #FF5A36), `font` (an installed "
      "font name), `name` and `handle` (an empty string clears one). Every graphic uses them (--brand-primary, "
      "--brand-accent, --brand-font), and templates fill name/handle from them.",
      {param::string("primary", "Main colour"), param::string("accent", "Accent colour"),
       param::string("font", "Font family"), param::string("name", "Their name"),
       param::string("handle", "Their handle, e.g. @brevanto")});
  brand.idempotent = true;
  brand.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    std::string given;
    for (const char* key : {"primary", "accent", "font", "name", "handle"})
      if (arguments.is_object() && arguments.contains(key) && arguments[key].is_string())
        given += std::string(given.empty() ? "" : ", ") + key + " \u201C" +
                 printable(arguments[key].get_ref<const std::string&>()) + "\u201D";
    if (given.empty()) return std::optional<std::string>();  // nothing to change: the call fails as it is
    return std::optional<std::string>(
        "Saves your brand in your memory, which every graphic and template uses: " + given + ".");
  });
  brand.run = [h](Json arguments) { return setBrand(*h, std::move(arguments)); };
  return {templates, add, update, check, convert, brand};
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
  // The catalogue's categories are offered, not enforced: one it lacks lists nothing.
  // No category is known before the catalogue is read: the list of words is then empty.
  ToolParameter categoryParameter = param::string("category", "A category").suggesting(categories);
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
      "from `output_ms` (or `source_ms`) for `duration_ms`. Use get_clicks or the transcript to "
      "time it.",
      {
          param::project(),
          param::string("style", "Style", {"blur", "pixelate", "dim"}).needed().refusing(std::string(Say::passStyle)),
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
