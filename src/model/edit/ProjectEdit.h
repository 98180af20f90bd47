#pragma once
// Thread: any; apply blocks the calling thread on file work. Applying a list of
// edit operations to a project on disk, the way every front end that changes a
// saved project does it (the command line, the assistant's tools, the agent
// server): load the edit or recover it, apply the list with the project's
// transcript, save the change merged with whatever was saved meanwhile, and say
// what happened on the way.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/edit/EditApplier.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace ProjectEdit {

struct Outcome {
  ApplyResult result;     // what the list did; result.timeline is the edited timeline
  EditDocument document;  // the edit as it now stands on disk (or would, when unsaved)
  bool saved = false;     // edit.json was written
  // Sentences for the person or agent: an edit that had to be recovered, a change
  // merged with one saved meanwhile. Empty when the change was simply saved.
  std::string note;
};

// Applies the operations to the project's edit in the bundle folder, reading,
// changing and saving it under the bundle's edit lock (a missing
// edit.json gives a new edit from the manifest; an undecodable one is set aside
// first). The words and locale come from the project's transcript; a transcript
// that cannot be read counts as none. The edit is saved when the list changed it
// or when it did not come from edit.json as it stands. Refusals of single
// operations are part of the outcome. Throws FileError or EncodingError when the
// edit cannot be read or saved; nothing is overwritten then.
Outcome apply(const std::filesystem::path& bundleFolder, const Manifest& manifest, const std::vector<EditOp>& ops,
              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The same for a change that makes a whole new edit from the current one (a draft
// re-timed onto this take): `change` is called under the lock with the edit as it
// stands, and its result saved merged with whatever was saved meanwhile.
// result.timeline is the new edit's timeline; nothing is skipped. Throws as apply
// does, and whatever `change` throws, with nothing overwritten.
Outcome replace(const std::filesystem::path& bundleFolder, const Manifest& manifest,
                const std::function<EditDocument(const EditDocument&)>& change,
                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace ProjectEdit

}  // namespace brevanto
