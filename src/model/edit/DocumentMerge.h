#pragma once
// Thread: any; saveChange blocks the calling thread on file work. Saving a change
// to an edit when another change may have been saved to edit.json meanwhile: what
// the change touched wins, everything else keeps the value now on disk, new things
// of both are kept, and the change saved meanwhile is never dropped without being
// kept as a version.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Files.h"
#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"

namespace brevanto {

// Both absent, or both present and equal (objects key by key in any order, arrays
// element by element, numbers by value).
bool sameJSONValue(const Json* a, const Json* b);

// Key by key over the union of the keys: where `mine` equals `base` the result takes
// `theirs`, otherwise `mine`; a key whose chosen value is absent is left out.
Json mergeObjects(const Json& base, const Json& mine, const Json& theirs);

// A merged edit, and whether some change of the other side did not survive in it.
struct MergedEdit {
  EditDocument document;
  bool overridesTheirs = false;
};
// EditDocument::merged with what it overrode; nothing when any step fails.
std::optional<MergedEdit> mergeEdits(const EditDocument& base, const EditDocument& mine, const EditDocument& theirs);

// The name under which a change saved meanwhile is kept when a merge cannot keep it.
inline constexpr std::string_view keptMeanwhileVersionName = "Edit saved meanwhile";

struct ChangeSave {
  enum class Outcome {
    saved,   // edit.json still held the starting document (or nothing): the change as it is
    merged,  // edit.json had changed: the three-way merge
    mine,    // the merge gave nothing: the change alone
  };
  Outcome outcome = Outcome::saved;
  EditDocument document;  // what edit.json now holds
  // The document that was on disk, kept as a version because the saved result does
  // not hold all of it (the merge gave nothing, or both sides changed the same key).
  std::optional<EditVersion> keptVersion;
  // An edit.json that could not be decoded, set aside before saving.
  std::optional<std::filesystem::path> setAside;
  // One or two sentences for the person or agent; empty when the change was simply saved.
  std::string note;
};

// How long a save waits for another save of the same project to finish.
inline constexpr std::chrono::milliseconds saveLockPatience{30'000};

// The bundle's edit lock, held while the object lives. Reading an edit, changing it
// and saving the result under one lock leaves no room for another save between.
// Throws FileError when the lock stays taken for `patience`.
class EditLock {
 public:
  explicit EditLock(const std::filesystem::path& bundleFolder, std::chrono::milliseconds patience = saveLockPatience);

 private:
  FileLock lock_;
};

// Saves `mine`, a change made from `base`, to the bundle's edit.json. Every step
// from reading the file to replacing it holds the bundle's edit lock, so two saves
// of one project (two programs, or two threads) take turns, and the later one
// merges with the earlier instead of replacing it. When the file
// now holds something other than `base`, saves EditDocument::merged(base, mine, on
// disk) instead, or `mine` when the merge gives nothing. The document on disk is read
// as loading reads it (with the manifest's camera offsets). Throws FileError or
// EncodingError with nothing overwritten: when edit.json exists but cannot be read,
// or when the document on disk needs keeping and cannot be kept, or when the lock
// stays taken for saveLockPatience.
// `merge` is mergeEdits; another one lets a test reach every outcome.
using DocumentMerger =
    std::function<std::optional<MergedEdit>(const EditDocument&, const EditDocument&, const EditDocument&)>;
ChangeSave saveChange(const std::filesystem::path& bundleFolder, const Manifest& manifest, const EditDocument& base,
                      const EditDocument& mine,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                      const DocumentMerger& merge = mergeEdits);
// The same while the caller holds the bundle's edit lock.
ChangeSave saveChange(const EditLock& held, const std::filesystem::path& bundleFolder, const Manifest& manifest,
                      const EditDocument& base, const EditDocument& mine,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                      const DocumentMerger& merge = mergeEdits);

}  // namespace brevanto
