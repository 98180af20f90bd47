// export_dub: a project's finished dubs as files to publish. The edit in its own
// language, each dub's version rendered with its subtitles beside it, and one MP4
// whose picture is the original's and whose sound tracks are the original voice
// and every dub, copied without rendering again. Every file gets a fresh name in
// the Exports folder: nothing already there is replaced.
#include <cmath>

#include "dubbing/DubExport.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubScript.h"
#include "export/ExportCheck.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Files.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "model/captions/CaptionPage.h"
#include "model/edit/EditVersion.h"
#include "platform/async/OffMainThread.h"
#include "tools/DubTools.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The ids a caller may pass. One must be listed here and also be found among the standard presets,
// else the export stops with the unknown preset error.
constexpr std::string_view kPresets[] = {"universal1080", "youtube4K", "small1080", "tiny720", "proRes"};
constexpr int kLowestFps = 15;
constexpr double kLoudness = -14;
constexpr std::string_view kSeparator = " \u00B7 ";

// A code the language table doesn't know is shown as it is, so naming a file never fails on it.
std::string languageName(std::string_view code) {
  const auto l = DubLanguages::language(code);
  return l ? std::string(l->name) : std::string(code);
}

// One edit rendered under a fresh name in the Exports folder.
QCoro::Task<fs::path> exportDubCut(ToolHost& host, ProjectContext context, EditDocument document, std::string name,
                                   std::string presetText, ToolCallContext call) {
  const ExportPreset* preset = nullptr;
  if (std::ranges::find(kPresets, presetText) != std::end(kPresets))
    for (const auto& p : ExportPreset::standard())
      if (p.id() == presetText) preset = &p;
  if (!preset)
    throw ToolError("Unknown preset " + printable(presetText) + ". Use universal1080, youtube4K or small1080.");
  const Manifest& manifest = context.manifest;
  const auto canvas = document.canvas.renderSize(
      {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)});
  // Drops the fraction and then the lowest bit, so 1081.7 becomes 1080. Common video formats store
  // colour at half size and need even sides.
  const auto even = [](double side) { return static_cast<double>(static_cast<std::int64_t>(side) & ~std::int64_t(1)); };
  const int fps = std::max(kLowestFps, static_cast<int>(manifest.framesPerSecond));
  const auto plan = preset->plan({even(canvas.width), even(canvas.height)}, fps, document.timeline.durationMs() / 1000);
  // No plan means there is nothing to render, so this stops before a name is taken in the Exports
  // folder.
  if (!plan) throw ToolError(std::string(ExportError::kCannotWrite) + Exporter::kEmptyEdit + ".");
  const std::string extension = preset->container() == ExportContainer::quickTime ? "mov" : "mp4";
  // Never a `path` from the arguments: every file goes to the Exports folder.
  OutputName destination = exportDestination(host, Json::object(), call, name, extension);
  // The render runs on a worker with its own copies of the edit and plan. Only `destination` is
  // passed by pointer: it lives in this coroutine's frame, which stays suspended until the render
  // ends, so the await below must not be dropped or moved past its scope.
  auto render = [bundle = context.bundle, manifest, document, preset = *preset, plan = *plan, held = &destination] {
    ExportOptions options;
    options.name = held;
    return Exporter::exportProject(
        bundle, manifest, document, preset, plan, false, kLoudness, held->path(), [](double) {}, options);
  };
  const ExportedProject rendered = co_await offMainThread(std::move(render));
  co_return rendered.file;
}

// Writes the text beside the video with another extension, numbered when that name
// is taken; returns the file.
fs::path writeBesideVideo(const fs::path& video, std::string_view extension, const std::string& text) {
  OutputName name = outputName(ExportCheck::sibling(video, extension), WhenTaken::numbered);
  writeOutputFile(name, text);
  return name.path();
}

}  // namespace

// Renders the original first, then one dub after another, each awaited before the next begins, and
// finally joins their sound into one MP4. A failed render ends the whole export with its error;
// files finished before it are not removed here.
QCoro::Task<ToolValue> exportDub(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  context.caller = call.caller;
  const fs::path bundle = context.bundle.url;

  // Unset means every finished dub. Text holding only commas gives an empty list instead, which
  // matches no dub and ends in the error below.
  std::optional<std::vector<std::string>> wanted;
  if (const auto given = stringArgument(arguments, "languages")) {
    wanted.emplace();
    std::size_t from = 0;
    // Runs once more after the last comma so the final piece is kept. For "te, hi" the pieces end
    // at 2 and 6; `from` then becomes 7, past the size, and the loop stops.
    while (from <= given->size()) {
      const std::size_t comma = std::min(given->find(',', from), given->size());
      const std::string piece(trimHorizontalWhitespace(std::string_view(*given).substr(from, comma - from)));
      if (!piece.empty()) wanted->push_back(DubLanguages::dubCode(piece));
      from = comma + 1;
    }
  }
  std::vector<DubScript> finished;
  // A script counts as finished once it has made a version. Both sides of the comparison go
  // through `dubCode`, so the same language written in two ways still matches.
  for (auto& s : DubScript::savedLanguages(bundle))
    if (s.versionID &&
        (!wanted || std::ranges::find(*wanted, DubLanguages::dubCode(s.targetLanguage)) != wanted->end()))
      finished.push_back(std::move(s));
  if (finished.empty()) throw ToolError("No finished dub to export. Make one with dub_generate.");

  const std::vector<EditVersion> versions = EditVersion::list(bundle);
  const std::string name = projectDisplayName(context.bundle, context.manifest);
  const std::string preset = stringArgument(arguments, "preset").value_or(std::string(kDubExportPreset));

  // The edit in its own language: the saved original while the editor shows a dub.
  EditDocument original = context.document;
  if (original.dub) {
    // Found by the start of its name, so renaming that version hides it from this search. The open
    // edit is then exported with its dub taken off.
    const auto it = std::ranges::find_if(versions, [](const EditVersion& v) { return v.name.starts_with("Original"); });
    if (it != versions.end())
      original = it->document;
    else
      original.dub.reset();
  }
  QCoro::Task<fs::path> first = exportDubCut(host, context, original, name, preset, call);
  const fs::path originalFile = co_await std::move(first);

  Json files = Json::array();
  std::vector<DubExport::AudioSource> dubs;
  for (const DubScript& dub : finished) {
    // The version id is surely set here, since scripts without one were left out above.
    const auto version = std::ranges::find_if(versions, [&](const EditVersion& v) { return v.id == *dub.versionID; });
    if (version == versions.end()) continue;  // its version was deleted
    const std::string language = languageName(dub.targetLanguage);
    QCoro::Task<fs::path> rendering =
        exportDubCut(host, context, version->document, name + std::string(kSeparator) + language, preset, call);
    const fs::path video = co_await std::move(rendering);
    files.push_back(video.string());
    // Noted before the subtitles are tried, so a dub without usable words still has its video
    // listed and its sound in the joined file.
    dubs.push_back({video, dub.targetLanguage, language + " dub"});
    if (!version->document.dub) continue;
    const auto words = EditDocument::transcript(version->document.dub->words, bundle);
    if (!words) continue;  // no subtitles for this dub
    // Subtitle pages follow the version's own segments and caption settings, so their times match
    // the video just rendered rather than the source recording.
    const auto pages = subtitlePages(words->words, version->document.timeline.segments, version->document.captions);
    const fs::path srt = writeBesideVideo(video, "srt", CaptionPage::srtText(pages));
    writeBesideVideo(video, "vtt", CaptionPage::vttText(pages));
    files.push_back(srt.string());
  }
  Json result = {{"files", files}, {"original", originalFile.string()}};
  // Only a real false or a number equal to 0 turns the joined file off. A missing value, or text
  // such as "no", leaves it on.
  const auto multitrack = arguments.find("multitrack");
  if (multitrack != arguments.end() && (multitrack->is_boolean() || multitrack->is_number()) &&
      !(multitrack->is_boolean() ? multitrack->get<bool>() : multitrack->get<double>() != 0))
    co_return result;

  std::vector<std::string> names{languageName(finished.front().sourceLanguage)};
  for (const auto& dub : finished) names.push_back(languageName(dub.targetLanguage));
  // For a project called Talk with a Telugu and a Hindi dub this asks for "Talk · English + Telugu
  // + Hindi".
  OutputName held =
      exportDestination(host, Json::object(), call, name + std::string(kSeparator) + joinedTexts(names, " + "), "mp4");
  const fs::path joined = held.path();
  // As with the renders, `held` is lent by pointer and must outlive the worker's run. The picture
  // comes from the original's file, which is also the first sound track.
  auto muxing = [originalFile, source = finished.front().sourceLanguage, dubs, to = &held] {
    DubExport::mux(originalFile, {originalFile, source, languageName(source)}, dubs, *to);
    return true;
  };
  co_await offMainThread(std::move(muxing));
  result["multitrack"] = joined.string();
  // The joined file goes first in the list, ahead of the single dubs.
  result["files"].insert(result["files"].begin(), joined.string());
  co_return result;
}

}  // namespace brevanto
