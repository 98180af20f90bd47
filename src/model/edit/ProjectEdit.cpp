/*
 * Both entry points take the bundle's lock, load the edit, compute a changed copy and save only if
 * that copy differs or the edit did not come straight from its file. The loaded document stays
 * untouched, because saveChange needs it as the base to tell this change from others. One lock
 * object covers both the load and the save.
 */
#include "model/edit/ProjectEdit.h"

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

  // Read, changed and saved under one lock: two lists applied at once each apply to
  // what the other saved, so neither loses a change (nor takes the other's new
  // identifiers for its own).
  const EditLock lock(bundleFolder);
  const EditDocument::Loaded loaded = EditDocument::loadReporting(bundleFolder, manifest, now, &lock);
  Outcome out;
  out.result = EditApplier::apply(ops, loaded.document.timeline, words,
                                  locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  // Starts from the whole loaded document, so everything outside the timeline is carried over
  // unchanged.
  out.document = loaded.document;
  out.document.timeline = out.result.timeline;

  out.note = loaded.note();
  if (out.document != loaded.document || loaded.origin != EditDocument::Loaded::Origin::file) {
    // Saved like any tool's change: merged with an edit saved meanwhile.
    ChangeSave saved = saveChange(lock, bundleFolder, manifest, loaded.document, out.document, now);
    // The merged document may hold more than this list did; out.result keeps the timeline the list
    // itself produced.
    out.document = std::move(saved.document);
    out.saved = true;
    if (!saved.note.empty()) out.note += (out.note.empty() ? "" : " ") + saved.note;
  }
  return out;
}

Outcome replace(const std::filesystem::path& bundleFolder, const Manifest& manifest,
                const std::function<EditDocument(const EditDocument&)>& change,
                std::chrono::system_clock::time_point now) {
  const EditLock lock(bundleFolder);
  const EditDocument::Loaded loaded = EditDocument::loadReporting(bundleFolder, manifest, now, &lock);
  Outcome out;
  // If change throws, the exception leaves before saveChange is reached.
  out.document = change(loaded.document);
  out.note = loaded.note();
  if (out.document != loaded.document || loaded.origin != EditDocument::Loaded::Origin::file) {
    ChangeSave saved = saveChange(lock, bundleFolder, manifest, loaded.document, out.document, now);
    out.document = std::move(saved.document);
    out.saved = true;
    if (!saved.note.empty()) out.note += (out.note.empty() ? "" : " ") + saved.note;
  }
  // Taken after the save, so unlike in apply this timeline includes whatever the merge brought in.
  out.result.timeline = out.document.timeline;
  return out;
}

}  // namespace brevanto::ProjectEdit
