/*
 * Writes a changed edit to edit.json without losing what another save put there since the change
 * was begun. saveChange takes the bundle's edit lock, reads the file again under it and compares
 * that document with the changed one and the starting one; the three-way merge runs when it
 * differs from both. A document the merge cannot fully hold is stored as a version before
 * edit.json is replaced. mergeObjects and sameJSONValue give a key-by-key rule for JSON values, in
 * which an absent key counts as a value.
 */
#include "model/edit/DocumentMerge.h"

#include <set>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// A key holding JSON null gives a pointer to that null; nullptr means the key is absent or
// `object` is not an object.
const Json* member(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::set<std::string> unionOfKeys(const Json& a, const Json& b, const Json& c) {
  std::set<std::string> keys;
  for (const Json* object : {&a, &b, &c})
    if (object->is_object())
      for (auto it = object->begin(); it != object->end(); ++it) keys.insert(it.key());
  return keys;
}

std::string keptSentence(const EditVersion& version) {
  return fmt::format("The edit saved meanwhile was kept as the version \"{}\" ({}).", version.name, version.id);
}

}  // namespace

bool sameJSONValue(const Json* a, const Json* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// With base {a:1, b:2}, mine {a:1} and theirs {a:5, b:7} the result is {a:5}: a is unchanged in
// mine, so theirs is taken; b was removed in mine and stays removed. Nested objects are chosen
// whole, not merged inside.
Json mergeObjects(const Json& base, const Json& mine, const Json& theirs) {
  Json out = Json::object();
  for (const auto& key : unionOfKeys(base, mine, theirs)) {
    const Json* m = member(mine, key);
    const Json* chosen = sameJSONValue(m, member(base, key)) ? member(theirs, key) : m;
    if (chosen != nullptr) out[key] = *chosen;
  }
  return out;
}

EditLock::EditLock(const fs::path& bundleFolder, std::chrono::milliseconds patience)
    : lock_(bundleFolder / ProjectBundle::editLockFile, patience) {}

ChangeSave saveChange(const fs::path& bundleFolder, const Manifest& manifest, const EditDocument& base,
                      const EditDocument& mine, std::chrono::system_clock::time_point now,
                      const DocumentMerger& merge) {
  const EditLock lock(bundleFolder);
  return saveChange(lock, bundleFolder, manifest, base, mine, now, merge);
}

// The lock is not read here; the caller must hold the one for this same bundleFolder until the
// call returns.
ChangeSave saveChange(const EditLock&, const fs::path& bundleFolder, const Manifest& manifest, const EditDocument& base,
                      const EditDocument& mine, std::chrono::system_clock::time_point now,
                      const DocumentMerger& merge) {
  const fs::path file = bundleFolder / EditDocument::fileName;
  ChangeSave result;

  // Encoded before an undecodable file on disk is moved, so a change that cannot be
  // written never leaves the project without its edit.json.
  const std::string text = mine.encoded();
  OwnFileReading how;
  how.within = bundleFolder;
  how.lockHeld = true;
  how.unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Throws when it is there but unreadable: never save over it.
  auto theirs = readOwnFile<EditDocument>(
      file, EditDocument::ownFile, [](const std::string& bytes) { return EditDocument::decode(bytes); }, how);
  // Empty both when there was no file and when an undecodable one was set aside; the outcome stays
  // `saved` in either case.
  if (!theirs) {
    writeFileAtomically(file, text);
    result.document = mine;
    if (theirs.wasSetAside()) {
      result.setAside = theirs.setAside;
      result.note =
          fmt::format("The edit on disk could not be read; it was kept as {}.", theirs.setAside.filename().string());
    }
    return result;
  }
  // As loading reads it, so that offsets seeded into `base` do not count as a change.
  theirs->seedAngleOffsets(manifest);

  // Tested before the comparison with base, so a change equal to both writes nothing.
  if (*theirs == mine) {  // already saved as it is
    result.document = mine;
    return result;
  }
  if (*theirs == base) {
    mine.save(bundleFolder);
    result.document = mine;
    return result;
  }

  auto merged = merge(base, mine, *theirs);
  if (!merged || merged->overridesTheirs)  // throws before anything is overwritten when it cannot be kept
    result.keptVersion = EditVersion::save(*theirs, keptMeanwhileVersionName, bundleFolder, std::nullopt, now);

  result.outcome = merged ? ChangeSave::Outcome::merged : ChangeSave::Outcome::mine;
  result.document = merged ? std::move(merged->document) : mine;
  result.document.save(bundleFolder);

  // Moving the document out left `merged` engaged, so it can still be tested here.
  if (!merged)
    result.note = "The edit was changed meanwhile and the two changes could not be merged, so this change was saved.";
  else if (result.keptVersion)
    result.note = "The edit was changed meanwhile; both changed some of the same things, and this change won there.";
  else
    result.note = "The edit was changed meanwhile; the two changes were merged.";
  if (result.keptVersion) result.note += " " + keptSentence(*result.keptVersion);
  return result;
}

}  // namespace brevanto
