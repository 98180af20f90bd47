// The export tools. export_timeline and export_fcpxml write the edit as a timeline
// for another editor (nothing rendered); export_gif writes up to 30 s of it as a
// looping GIF. export_project renders a project's edit
// (or a saved version) to a video file and waits for it, optionally holding a
// chosen moment as the first 0.2 s (saved as the cover picture), with subtitles
// beside it, then has the file looked at. A call can be stopped while it runs: it
// then keeps none of the files it wrote.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stop_token>
#include <string>

#include "assistant/AgentTool.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/FrameGrab.h"
#include "export/Edl.h"
#include "export/ExportCheck.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "export/Fcpxml.h"
#include "export/PremiereXml.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/captions/CaptionPage.h"
#include "model/edit/EditVersion.h"
#include "model/project/OutputFile.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kCoverHoldMs = 200;
constexpr double kCoverQuality = 0.9;
// The lowest frame rate an export renders at; a lower one asked for is raised to it.
constexpr int kLowestFps = 15;
constexpr std::string_view kDefaultPreset = "universal1080";
constexpr std::string_view kCoverFile = "cover.jpg";
constexpr std::string_view kCoverOutside = "`cover_at_ms` is outside the video.";
constexpr std::string_view kStopped = "The export was stopped; no file was kept.";

// The preset an argument names exactly, or "fit" and whole megabytes above 0.
std::optional<ExportPreset> presetNamed(const std::string& text) {
  if (text.starts_with("fit")) {
    const std::string_view digits = std::string_view(text).substr(3);
    int megabytes = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), megabytes);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || megabytes <= 0 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return ExportPreset::fitUnder(megabytes);
  }
  for (const auto& preset : ExportPreset::standard())
    if (preset.id() == text) return preset;
  return std::nullopt;
}

// The edit with the frame at `atMs` shown for its first 0.2 s and the rest after.
std::optional<Timeline> holdingFrame(const Timeline& timeline, double atMs) {
  const auto frozen = EditApplier::apply({EditOp(EditOp::FreezeFrame{atMs, kCoverHoldMs})}, timeline);
  if (frozen.applied != 1) return std::nullopt;
  for (const auto& segment : frozen.timeline.segments) {
    if (!segment.isFreeze()) continue;
    // The new hold is the freeze the edit had no freeze of that id for: at a
    // segment's start it takes over the id of the segment it replaces.
    if (std::ranges::any_of(timeline.segments, [&](const auto& s) { return s.id == segment.id && s.isFreeze(); }))
      continue;
    const auto moved = EditApplier::apply({EditOp(EditOp::ReorderSegments{segment.id, 0})}, frozen.timeline);
    if (moved.skipped.empty()) return moved.timeline;
    return std::nullopt;
  }
  return std::nullopt;
}

// The edit's first frame as a JPEG, its longest side at most 1280 pixels; nothing
// when it cannot be drawn.
std::optional<QByteArray> coverFrame(const ProjectBundle& bundle, const Manifest& manifest,
                                     const EditDocument& document, std::stop_token stop) {
  try {
    auto frames = FrameGrab::grab(bundle, manifest, document, {0}, FrameGrab::kLongestSide, kCoverQuality, stop);
    if (frames.empty()) return std::nullopt;
    return std::move(frames.front().jpeg);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The files a call has written so far, taken away again when it is stopped.
struct WrittenFiles {
  std::vector<fs::path> files;
  std::stop_token stop;

  void stopIfAsked() {
    if (!stop.stop_requested()) return;
    std::error_code ec;
    for (const auto& file : files) fs::remove(file, ec);
    files.clear();
    throw ToolError(std::string(kStopped));
  }
};

// The document of the saved version `version` of the project.
EditDocument savedVersion(const std::string& version, const ProjectBundle& bundle) {
  const auto saved = EditVersion::load(version, bundle.url);
  if (!saved) throw ToolError("No saved version \"" + printable(version) + "\". version_list shows them.");
  return saved->document;
}

// Holds the frame at `coverAt` for the edit's first moments, the cover's frame.
void holdCover(EditDocument& document, double coverAt) {
  if (coverAt < 0 || coverAt >= document.timeline.durationMs()) throw ToolError(std::string(kCoverOutside));
  auto held = holdingFrame(document.timeline, coverAt);
  if (!held) throw ToolError(std::string(kCoverOutside));
  document.timeline = std::move(*held);
}

// The canvas's size, each side even.
ExportSize exportSize(const EditDocument& document, const Manifest& manifest) {
  const auto canvas = document.canvas.renderSize(
      {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)});
  const auto even = [](double side) { return static_cast<double>(static_cast<std::int64_t>(side) & ~std::int64_t(1)); };
  return {even(canvas.width), even(canvas.height)};
}

// The recording's rate, or a lower one asked for; never below the lowest.
int exportFps(const Json& arguments, const Manifest& manifest) {
  int fps = static_cast<int>(manifest.framesPerSecond);
  if (arguments.contains("fps") && arguments["fps"].is_number())
    if (const auto wanted = intArgument(arguments, "fps")) fps = static_cast<int>(std::min<std::int64_t>(*wanted, fps));
  if (fps < kLowestFps) fps = kLowestFps;
  return fps;
}

// The video's place first, then the files `besides` it, each of those checked to be
// writable before anything renders.
std::vector<OutputName> checkedDestinations(ToolHost& host, const Json& arguments, const ToolCallContext& call,
                                            const std::string& name, const std::string& extension,
                                            const std::vector<std::string>& besides) {
  std::vector<OutputName> names = exportDestinations(host, arguments, call, name, extension, besides);
  try {
    for (std::size_t k = 1; k < names.size(); ++k) OutputFile::check(names[k].path(), names[k].rule());
  } catch (const OutputFileError& e) {
    throw ExportError::cannotWrite(e.reason());
  }
  return names;
}

// The cover beside the video and in the project; one that cannot be written is left
// out of the answer.
void writeCover(const QByteArray& jpeg, OutputName& cover, const ProjectBundle& bundle, WrittenFiles& made,
                Json& answer) {
  const std::string_view data(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
  try {
    writeOutputFile(cover, data);
    made.files.push_back(cover.path());
    answer["cover"] = cover.path().string();
  } catch (const Error&) {
  }
  try {
    writeFileAtomically(bundle.url / kCoverFile, data);
  } catch (const Error&) {
  }
}

// The transcript's subtitles beside the video, as SubRip and WebVTT.
void writeSubtitles(const Transcript& transcript, const EditDocument& document, OutputName& srt, OutputName& vtt,
                    WrittenFiles& made, Json& answer) {
  const auto pages = subtitlePages(transcript.words, document.timeline.segments, document.captions);
  writeOutputFile(srt, CaptionPage::srtText(pages));
  made.files.push_back(srt.path());
  writeOutputFile(vtt, CaptionPage::vttText(pages));
  made.files.push_back(vtt.path());
  answer["subtitles"] = {srt.path().string(), vtt.path().string()};
}

QCoro::Task<ToolValue> exportProject(ToolHost& host, Json arguments, ToolCallContext call) {
  const std::stop_token stop = call.stop;
  ProjectContext context = projectContext(host, arguments, call);
  EditDocument document = context.document;

  if (const auto version = stringArgument(arguments, "version")) document = savedVersion(*version, context.bundle);
  const auto coverAt = arguments.contains("cover_at_ms") && arguments["cover_at_ms"].is_number()
                           ? doubleArgument(arguments, "cover_at_ms")
                           : std::nullopt;
  if (coverAt) holdCover(document, *coverAt);

  const std::string presetText = stringArgument(arguments, "preset").value_or(std::string(kDefaultPreset));
  const auto preset = presetNamed(presetText);
  if (!preset)
    throw ToolError("Unknown preset " + printable(presetText) +
                    ". Use universal1080, youtube4K, small1080, tiny720, proRes or fit<MB>.");

  const Manifest& manifest = context.manifest;
  const ExportSize size = exportSize(document, manifest);
  const int fps = exportFps(arguments, manifest);
  const double durationMs = document.timeline.durationMs();
  const auto plan = preset->plan(size, fps, durationMs / 1000);
  if (!plan) throw ToolError(std::string(ExportError::kCannotWrite) + Exporter::kEmptyEdit + ".");

  const std::string name = stringArgument(arguments, "name").value_or(projectDisplayName(context.bundle, manifest));
  const std::string extension = preset->container() == ExportContainer::quickTime ? "mov" : "mp4";
  // A file already at the place is replaced only when the person asked for that;
  // the cover and the subtitles beside the video share its name, and are checked
  // and held before anything renders.
  const bool wantsSubtitles =
      arguments.contains("subtitles") && arguments["subtitles"].is_boolean() && arguments["subtitles"].get<bool>();
  const bool writesSubtitles = wantsSubtitles && context.transcript;
  std::vector<std::string> besides;
  if (coverAt) besides.push_back("." + std::string(kCoverFile));
  if (writesSubtitles) besides.insert(besides.end(), {".srt", ".vtt"});
  std::vector<OutputName> names = checkedDestinations(host, arguments, call, name, extension, besides);
  OutputName* const video = &names.front();
  const fs::path destination = video->path();
  const auto beside = [&](std::string_view ending) -> OutputName& {
    const fs::path file = ExportCheck::sibling(destination, ending);
    return *std::ranges::find_if(names, [&](const OutputName& n) { return n.path() == file; });
  };

  const auto started = std::chrono::steady_clock::now();
  const bool finest = arguments.contains("finest_cutout") && arguments["finest_cutout"].is_boolean() &&
                      arguments["finest_cutout"].get<bool>();
  const auto target = loudnessTarget(arguments.contains("loudness") ? arguments["loudness"] : Json());
  // Named tasks: a temporary in an awaited expression would be destroyed twice (g++ 12).
  WrittenFiles made{{}, stop};
  made.stopIfAsked();
  auto render = [bundle = context.bundle, manifest, document, preset = *preset, plan = *plan, finest, target,
                 destination, video, stop] {
    ExportOptions options;
    options.name = video;
    options.stop = stop;  // the exporter then leaves no file
    return Exporter::exportProject(
        bundle, manifest, document, preset, plan, finest, target, destination, [](double) {}, options);
  };
  std::optional<ExportedProject> rendered;
  try {
    rendered = co_await offMainThread(std::move(render));
  } catch (const std::exception&) {
    made.stopIfAsked();  // a stopped render fails as stopped, not as the exporter's error
    throw;
  }
  const fs::path written = rendered->file;
  made.files.push_back(written);
  made.stopIfAsked();
  const double renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::error_code ec;
  const auto bytes = fs::file_size(written, ec);
  Json answer = {{"file", written.string()},
                 {"bytes", ec ? 0 : static_cast<std::int64_t>(bytes)},
                 {"durationSeconds", roundedSeconds(durationMs)},
                 {"renderSeconds", std::round(renderSeconds * 10) / 10},
                 {"size", {{"width", plan->size.width}, {"height", plan->size.height}}}};

  if (coverAt) {
    auto grab = [bundle = context.bundle, manifest, document, stop] {
      return coverFrame(bundle, manifest, document, stop);
    };
    const auto jpeg = co_await offMainThread(std::move(grab));
    made.stopIfAsked();
    if (jpeg) writeCover(*jpeg, beside(kCoverFile), context.bundle, made, answer);
  }

  if (writesSubtitles) writeSubtitles(*context.transcript, document, beside("srt"), beside("vtt"), made, answer);

  const std::optional<Transcript> transcript = context.transcript;
  auto look = [written, document, manifest, transcript, target, wantsSubtitles] {
    return ExportCheck::run(written, document, manifest, transcript ? &*transcript : nullptr, target, wantsSubtitles);
  };
  ExportCheck check = co_await offMainThread(std::move(look));
  made.stopIfAsked();
  check.addLeftOut(rendered->leftOut);
  answer["check"] = check.toolJSON();
  co_return answer;
}

// ---- GIFs ------------------------------------------------------------------------------

QCoro::Task<ToolValue> exportGif(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const std::string name = projectDisplayName(context.bundle, context.manifest);
  OutputName held = exportDestination(host, arguments, call, name, "gif");
  const fs::path destination = held.path();
  GIFOptions gif;
  gif.width = std::clamp(numberArgument(arguments, "width").value_or(GIFOptions::kDefaultWidth), GIFOptions::kNarrowest,
                         GIFOptions::kWidest);
  gif.fps = numberArgument(arguments, "fps").value_or(GIFOptions::kDefaultFps);
  gif.fromMs = std::max(0.0, numberArgument(arguments, "from_ms").value_or(0));
  gif.toMs = numberArgument(arguments, "to_ms");
  auto render = [bundle = context.bundle, manifest = context.manifest, document = context.document, gif, destination,
                 name = &held, stop = call.stop] {
    ExportOptions options;
    options.name = name;
    options.stop = stop;
    return Exporter::exportGIF(bundle, manifest, document, gif, destination, {}, options);
  };
  const GIFResult written = co_await offMainThread(std::move(render));
  Json answer{{"file", destination.string()}, {"frames", written.frames}, {"bytes", written.bytes}};
  if (!written.leftOut.empty()) answer["leftOut"] = written.leftOut;
  co_return answer;
}

// ---- timelines for other editors ----------------------------------------------------

// The project's name as file names take it: its folder's name without ".brevn".
std::string bundleName(const ProjectBundle& bundle) {
  const fs::path folder = bundle.url.has_filename() ? bundle.url : bundle.url.parent_path();
  return folder.stem().string();
}

// Writes the text at the name and answers with the file and what was left out.
Json writeTimeline(OutputName& destination, const TimelineDocument& written) {
  try {
    writeOutputFile(destination, written.text);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  Json skipped = Json::object();
  for (const auto& [kind, count] : written.skipped) skipped[kind] = count;
  return {{"file", destination.path().string()}, {"skipped", skipped}};
}

// Where a timeline goes: `file` as given, else beside the project; its extension
// checked first, before where it lies, so a wrong ending is named as such wherever
// the file was meant to go; a taken name numbered unless the person overwrites.
OutputName timelineDestination(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                               const ProjectBundle& bundle, const std::string& defaultName,
                               const std::string& extension, const std::string& wrongExtension) {
  const auto given = stringArgument(arguments, "file");
  const fs::path folder = bundle.url.has_filename() ? bundle.url : bundle.url.parent_path();
  const fs::path named = given ? fs::path(*given) : folder.parent_path() / defaultName;
  if (lowercased(named.extension().string()) != "." + extension) throw ToolError(wrongExtension);
  const fs::path file = given ? givenOutputFile(host, *given, "file") : named;
  return outputName(file, takenRule(arguments, call));
}

Json exportTimeline(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const std::string format = stringArgument(arguments, "format").value_or("premiere");
  const std::string extension = format == "edl" ? "edl" : format == "fcpxml" ? "fcpxml" : "xml";
  const std::string name = bundleName(context.bundle);
  OutputName destination = timelineDestination(
      host, arguments, call, context.bundle, name + (format == "premiere" ? " (Premiere)" : "") + "." + extension,
      extension, "`file` should end in ." + extension + " for " + printable(format) + ".");
  const std::string title = projectDisplayName(context.bundle, context.manifest);
  const fs::path folder = context.bundle.url;
  const TimelineDocument written = format == "edl" ? EDL::document(context.document, context.manifest, folder, title)
                                   : format == "fcpxml"
                                       ? FCPXML::document(context.document, context.manifest, folder, title)
                                       : PremiereXML::document(context.document, context.manifest, folder, title);
  Json answer = writeTimeline(destination, written);
  answer["format"] = format;
  return answer;
}

Json exportFcpxml(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const std::string name = bundleName(context.bundle);
  OutputName destination = timelineDestination(host, arguments, call, context.bundle, name + ".fcpxml", "fcpxml",
                                               "`file` should end in .fcpxml.");
  return writeTimeline(destination, FCPXML::document(context.document, context.manifest, context.bundle.url, name));
}

}  // namespace

std::optional<double> loudnessTarget(const Json& value) {
  constexpr double kQuietest = -30, kLoudest = -5;
  std::optional<double> number;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const std::string text(trimWhitespace(value.get_ref<const std::string&>()));
    if (lowercased(text) == "off") return std::nullopt;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) number = parsed;
  }
  if (!number || !std::isfinite(*number)) return kDefaultLoudness;
  return std::clamp(*number, kQuietest, kLoudest);
}

std::vector<AgentTool> exportTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  {
    AgentTool tool;
    tool.name = "export_timeline";
    tool.heavy = true;
    tool.title = "Export a timeline for another editor";
    tool.description =
        "Write the edit as a timeline another editor opens, pointing at the recording's own files (nothing is "
        "rendered): `format` premiere (Final Cut Pro 7 XML: Premiere Pro, also Resolve and Avid; screen, camera, mic, "
        "system audio, overlays, music and sounds on their own tracks, speed, markers), edl (CMX 3600: the main track "
        "and mic only, with speed and markers; for conform tools) or fcpxml (Final Cut Pro, Resolve). What the format "
        "can't carry is listed in `skipped`. `file`: where to save (default next to the project).";
    tool.declare({
        param::project(),
        // Any other word is written as the Premiere form, named after the project alone.
        param::string("format", "premiere, edl or fcpxml").suggesting({"premiere", "edl", "fcpxml"}).needed(),
        param::string("file", "Absolute path (default beside the project)"),
        overwriteParameter("a file already at `file`"),
    });
    tool.toolset = "core";
    tool.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      co_return exportTimeline(*h, arguments, call);
    };
    tools.push_back(std::move(tool));
  }
  {
    AgentTool tool;
    tool.name = "export_fcpxml";
    tool.heavy = true;
    tool.title = "Export to Final Cut / Resolve";
    tool.description =
        "Write the edit as an FCPXML timeline (Final Cut Pro; DaVinci Resolve imports it) that points at the "
        "recording's own files: the kept segments with their speed, the camera, mic and system audio in sync, overlay "
        "clips and pictures, music and sounds, and markers. Rendered graphics, masks, layouts, captions and colour "
        "aren't carried (they're listed in `skipped`). `file`: where to save (default next to the project).";
    tool.declare({
        param::project(),
        param::string("file", "Absolute .fcpxml path (default beside the project)"),
        overwriteParameter("a file already at `file`"),
    });
    tool.toolset = "core";
    tool.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      co_return exportFcpxml(*h, arguments, call);
    };
    tools.push_back(std::move(tool));
  }
  AgentTool tool;
  tool.name = "export_project";
  tool.heavy = true;
  tool.title = "Export a video";
  tool.description =
      "Render the edited video to a file and wait for it. Presets: universal1080 (up to 1080p H.264, plays "
      "everywhere; default; never larger than the recording), youtube4K, small1080, tiny720, proRes, or fit<MB> (e.g. "
      "fit25: under 25 MB). Optional SRT/VTT subtitles next to it. Returns the file path and size, and `check`: the "
      "file looked at afterwards (length, black or blank frames, silence, clipping, loudness, subtitles); tell the "
      "person about any `problems`.";
  // The recording's own frame rate is the upper end of `fps`, so only the lower end is declared.
  tool.declare({
      param::number("fps", "Frame rate: 30 exports about twice as fast as 60 (default: the recording's)")
          .atLeast(kLowestFps, "fps")
          .clamped(),
      param::string("loudness", "Target loudness: -14 (YouTube), -16 (podcast), or off")
          .defaultsTo(std::to_string(kDefaultLoudness)),
      param::project(),
      param::string("preset", "Default universal1080").defaultsTo(std::string(kDefaultPreset)),
      param::string("path", "Where to save (default: the library's Exports folder)"),
      overwriteParameter("a file already at `path`"),
      param::string("name",
                    "File name in the Exports folder (default: the project's name); a number is added if "
                    "it's taken"),
      param::boolean("subtitles", "Also write .srt and .vtt").defaultsTo(false),
      param::string("version",
                    "Export a saved version (its id or name, e.g. \"9:16\") instead "
                    "of the current edit"),
      param::boolean("finest_cutout", "Slower, sharper camera background removal").defaultsTo(false),
      // The handler holds the moment to the edit (or the saved version) it exports, after
      // the project and the version are found, so their refusals come first.
      param::number("cover_at_ms",
                    "Hold this moment (edited-video ms, e.g. when the hook's title has landed) for "
                    "the first 0.2 s, so the feed's thumbnail is a finished frame; also saves it as "
                    "cover.jpg next to the video and in the project"),
  });
  tool.remote = true;
  tool.toolset = "core";
  tool.run = [h](Json arguments, ToolCallContext call) {
    return exportProject(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(tool));
  return tools;
}

std::vector<AgentTool> gifTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "export_gif";
  tool.heavy = true;
  tool.title = "Export a GIF";
  tool.description =
      "A looping GIF of the edit (captions, zooms and graphics included), up to 30 s: `from_ms`/`to_ms` "
      "(edited-video time), `width` and `fps`. For READMEs, pull requests and chats.";
  tool.declare({param::project(), param::string("path", "Where to save (default: the library's Exports folder)"),
                param::number("from_ms", "Start"), param::number("to_ms", "End"),
                param::number("width", "Pixels wide").defaultsTo(GIFOptions::kDefaultWidth),
                param::number("fps", "Frames per second").defaultsTo(GIFOptions::kDefaultFps),
                overwriteParameter("a file already at `path`")});
  tool.remote = true;
  tool.run = [h](Json arguments, ToolCallContext call) { return exportGif(*h, std::move(arguments), std::move(call)); };
  return {std::move(tool)};
}

}  // namespace brevanto
