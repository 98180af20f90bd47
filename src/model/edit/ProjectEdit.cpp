#include "model/edit/ProjectEdit.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "model/edit/DocumentMerge.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"

namespace brevanto::ProjectEdit {

Outcome apply(const std::filesystem::path& bundleFolder, const Manifest& manifest, const std::vector<EditOp>& ops,
              std::chrono::system_clock::time_point now) {
  std::vector<Word> words;
  std::optional<std::string> locale;
  if (auto transcript = EditDocument::transcript(ProjectBundle::transcriptFile, bundleFolder)) {
    words = std::move(transcript->words);
    if (!transcript->locale.empty()) locale = std::move(transcript->locale);
  }

  const EditDocument::Loaded loaded = EditDocument::loadReporting(bundleFolder, manifest, now);
  Outcome out;
  out.result = EditApplier::apply(ops, loaded.document.timeline, words,
                                  locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  out.document = loaded.document;
  out.document.timeline = out.result.timeline;

  if (loaded.setAside)
    out.note = fmt::format("The unreadable {} was kept as {}; a new edit was made from the recording.",
                           ProjectBundle::editFile, loaded.setAside->filename().string());
  if (out.document != loaded.document || loaded.origin != EditDocument::Loaded::Origin::file) {
    // Saved like any tool's change: merged with an edit saved meanwhile.
    ChangeSave saved = saveChange(bundleFolder, manifest, loaded.document, out.document, now);
    out.document = std::move(saved.document);
    out.saved = true;
    if (!saved.note.empty()) out.note += (out.note.empty() ? "" : " ") + saved.note;
  }
  return out;
}

}  // namespace brevanto::ProjectEdit
