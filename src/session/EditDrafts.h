#pragma once
// Thread: main. The program's open edit sessions: reviewable drafts of projects'
// edits, kept in memory while the program runs. A project's own draft is kept
// under its bundle folder's path, a scratch one under that path, "#" and eight
// hexadecimal digits. While a draft is open, editing tools change it instead of
// the project's edit; changes land on it as they land on an open project's edit.

#include <map>
#include <optional>
#include <string>

#include <QObject>

#include "model/edit/EditSession.h"
#include "session/ProjectSession.h"

namespace brevanto {

class EditDrafts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool contains(const std::string& key) const { return drafts_.contains(key); }
  // The draft open under the key; none when none is.
  const EditSession* find(const std::string& key) const;
  const std::map<std::string, EditSession>& all() const { return drafts_; }

  // Opens a draft under the key; false, and nothing changes, when one is open there.
  bool begin(const std::string& key, EditSession session);
  // A change made from `base` lands on the draft as it is now (see landedChange) and
  // `step` is listed among its steps. False when no draft is open under the key.
  // Throws LockedChangeError, and then the draft stays as it was.
  bool submit(const std::string& key, const EditDocument& base, EditDocument changed, std::string step,
              EditRights rights);
  // Lists a line among the draft's steps (what a run did besides changing the
  // edit); false when no draft is open under the key.
  bool addStep(const std::string& key, std::string step);
  // The name of the version that applying the draft also saves.
  void setVersionName(const std::string& key, std::string name);
  // Closes the draft under the key and gives it; none when none was open.
  std::optional<EditSession> end(const std::string& key);
  // Closes every draft (the program's edits go with it).
  void clear();

 signals:
  // A draft was opened, changed or closed.
  void changed();

 private:
  std::map<std::string, EditSession> drafts_;
};

}  // namespace brevanto
