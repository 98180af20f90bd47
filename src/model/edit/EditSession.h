#pragma once
// Thread: any (a plain value). A reviewable draft of an edit: while a session is
// open on a project, editing tools change `draft` instead of the project's edit;
// the person or the agent then reviews what the draft would change and applies it
// as one undo step, or discards it. The application model keeps the open sessions
// in memory while the program runs; a session is never written to disk as such.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/edit/EditOp.h"

namespace brevanto {

struct EditSession {
  std::string id;     // short id (the first 8 characters of a random id, lower case)
  std::string title;  // what the edit does, as named when the session began
  std::string agent;  // who edits
  EditDocument base;  // the project's edit when the session began; never changes
  EditDocument draft;
  std::vector<std::string> steps;  // one text per accepted batch of operations
  std::chrono::system_clock::time_point started;
  std::optional<std::string> saveAsVersion;  // applying also saves a version of this name

  bool operator==(const EditSession&) const = default;

  // Whether the draft differs from the base.
  bool changed() const { return !(draft == base); }

  // The one-line description of an operation, as a session lists its steps.
  static std::string describe(const EditOp& op);
  // The descriptions of a batch joined with "; ": the text of one step.
  static std::string describe(const std::vector<EditOp>& ops);
  // What `after` would change compared with `before`, in a few lines for people, in
  // a fixed order; empty when nothing they show changed.
  static std::vector<std::string> changeSummary(const EditDocument& before, const EditDocument& after);
};

}  // namespace brevanto
