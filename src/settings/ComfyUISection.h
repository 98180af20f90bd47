#pragma once
// Thread: main. The AI tab's "ComfyUI" section: the RunPod API key with which the
// program reads the person's RunPod balance and runs ComfyUI on a rented GPU pod.

#include "settings/AISettingsSection.h"

namespace brevanto {

class AppModel;
class KeyFailures;
class KeyRow;

class ComfyUISection : public AISettingsSection {
  Q_OBJECT
 public:
  ComfyUISection(AppModel& app, KeyFailures& failures, QWidget* parent = nullptr);

  void appeared() override;

  KeyRow* runPodKeyRow() const { return key_; }

 private:
  KeyRow* key_ = nullptr;
};

}  // namespace brevanto
