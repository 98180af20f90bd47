/*
 * Keeps edit sessions in a map by key and emits changed() after a draft is opened, altered or
 * closed. Calls on a key with no draft change nothing and report it by their return value, except
 * setVersionName(), which is silent either way.
 */
#include "session/EditDrafts.h"

namespace brevanto {

const EditSession* EditDrafts::find(const std::string& key) const {
  const auto found = drafts_.find(key);
  return found == drafts_.end() ? nullptr : &found->second;
}

bool EditDrafts::begin(const std::string& key, EditSession session) {
  if (!drafts_.try_emplace(key, std::move(session)).second) return false;
  emit changed();
  return true;
}

bool EditDrafts::submit(const std::string& key, const EditDocument& base, EditDocument changed, std::string step,
                        EditRights rights) {
  const auto found = drafts_.find(key);
  if (found == drafts_.end()) return false;
  EditSession& draft = found->second;
  // Landing may throw, so it comes before the step is listed and the signal sent: a refused change
  // leaves no trace.
  draft.draft = landedChange(base, std::move(changed), draft.draft, rights);
  draft.steps.push_back(std::move(step));
  // The parameter named changed hides the signal here, hence this->.
  emit this->changed();
  return true;
}

bool EditDrafts::addStep(const std::string& key, std::string step) {
  const auto found = drafts_.find(key);
  if (found == drafts_.end()) return false;
  found->second.steps.push_back(std::move(step));
  emit changed();
  return true;
}

void EditDrafts::setVersionName(const std::string& key, std::string name) {
  if (const auto found = drafts_.find(key); found != drafts_.end()) found->second.saveAsVersion = std::move(name);
}

std::optional<EditSession> EditDrafts::end(const std::string& key) {
  const auto found = drafts_.find(key);
  if (found == drafts_.end()) return std::nullopt;
  // Moved out before the erase, so listeners to the signal already find the key free.
  EditSession draft = std::move(found->second);
  drafts_.erase(found);
  emit changed();
  return draft;
}

void EditDrafts::clear() {
  if (drafts_.empty()) return;
  drafts_.clear();
  emit changed();
}

}  // namespace brevanto
