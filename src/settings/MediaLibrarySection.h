#pragma once
// Thread: main. The AI tab's "Media library" section: the person's own keys for the
// lumasto library, KLIPY and Pexels, which the media searches read from the secret
// store each time they search.

#include <vector>

#include "settings/AISettingsSection.h"

namespace brevanto {

class AppModel;
class KeyFailures;
class KeyRow;

class MediaLibrarySection : public AISettingsSection {
  Q_OBJECT
 public:
  MediaLibrarySection(AppModel& app, KeyFailures& failures, QWidget* parent = nullptr);

  void appeared() override;

  // lumasto, KLIPY, Pexels.
  const std::vector<KeyRow*>& keyRows() const { return rows_; }

 private:
  std::vector<KeyRow*> rows_;
};

}  // namespace brevanto
