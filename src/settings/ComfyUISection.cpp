/*
 * Puts a single key row for RunPod into the settings, backed by the app's SecretStore, and
 * refreshes it each time the section appears.
 */
#include "settings/ComfyUISection.h"

#include "app/AppModel.h"
#include "config/SecretStore.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

ComfyUISection::ComfyUISection(AppModel& app, KeyFailures& failures, QWidget* parent)
    : AISettingsSection(QStringLiteral("ComfyUI"), parent) {
  setObjectName(QStringLiteral("comfyUI"));
  // The saved callback below keeps this reference, so the store has to outlive the key row.
  SecretStore& secrets = app.secrets();
  KeyItem item = secretItem(secrets, secret_keys::runpodApiKey);
  // Read back as the RunPod client reads it (the item is adopted once first).
  item.saved = [&secrets] {
    secrets.adopt(secret_keys::runpodApiKey);
    const auto key = secrets.string(secret_keys::runpodApiKey);
    // A stored but empty string counts as no key.
    return key && !key->empty();
  };
  SettingsForm* rows = form();
  key_ = new KeyRow(std::move(item), QStringLiteral("rpa_…"), failures, rows);
  key_->setObjectName(QStringLiteral("runPodKey"));
  key_->setIdleNote(QStringLiteral("GPU pods for ComfyUI"));
  key_->setFixedWidth(KeyRow::kFormWidth);
  rows->addRow(SettingsForm::title(QStringLiteral("RunPod API key"), {}, rows), key_);
  addUsedBy({QStringLiteral("The assistant's RunPod account and ComfyUI status"),
             QStringLiteral("Generation flows on a rented GPU pod")});
  addNote(
      QStringLiteral("ComfyUI on this computer needs no key. The RunPod key goes only to RunPod, over https; "
                     "make one at runpod.io › Settings › API Keys."));
}

// The key may have changed while the section was out of sight, so the row looks again.
void ComfyUISection::appeared() { key_->refresh(); }

}  // namespace brevanto
