#pragma once
// Thread: main. The AI tab's "Generation flows" section: the Hugging Face token that
// flows downloading gated models need. Saving or removing it also tells the flow
// catalogue whether a token is saved, so those flows are offered at once.

#include "settings/AISettingsSection.h"

class QLabel;

namespace brevanto {

class AppModel;
class KeyFailures;
class KeyRow;

class GenerationFlowsSection : public AISettingsSection {
  Q_OBJECT
 public:
  GenerationFlowsSection(AppModel& app, KeyFailures& failures, QWidget* parent = nullptr);

  void appeared() override;

  KeyRow* tokenRow() const { return token_; }
  QLabel* tokensLink() const { return link_; }

 private:
  KeyRow* token_ = nullptr;
  QLabel* link_ = nullptr;
};

}  // namespace brevanto
