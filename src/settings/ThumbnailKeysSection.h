#pragma once
// Thread: main. The AI tab's "Thumbnails" section: the person's fal.ai key, which the
// thumbnail tools read from the secret store each time they make pictures; the other
// image services take the assistant's key of the same service.

#include "settings/AISettingsSection.h"

namespace brevanto {

class AppModel;
class KeyFailures;
class KeyRow;

class ThumbnailKeysSection : public AISettingsSection {
  Q_OBJECT
 public:
  ThumbnailKeysSection(AppModel& app, KeyFailures& failures, QWidget* parent = nullptr);

  void appeared() override;

  KeyRow* falKeyRow() const { return fal_; }

 private:
  KeyRow* fal_ = nullptr;
};

}  // namespace brevanto
