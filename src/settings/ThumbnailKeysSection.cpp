/*
 * Builds a settings section with a single key row for fal.ai, tied to one entry of the secret
 * store, and reads that row again each time appeared() is called.
 */
#include "settings/ThumbnailKeysSection.h"

#include "app/AppModel.h"
#include "config/SecretStore.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

ThumbnailKeysSection::ThumbnailKeysSection(AppModel& app, KeyFailures& failures, QWidget* parent)
    : AISettingsSection(QStringLiteral("Thumbnails"), parent) {
  setObjectName(QStringLiteral("thumbnails"));
  SettingsForm* rows = form();
  fal_ = new KeyRow(secretItem(app.secrets(), secret_keys::thumbnailFalKey, SecretKind::key),
                    QStringLiteral("For fal.ai's image models"), failures, rows);
  // The same width the voice key rows use, so the fields of both sections line up.
  fal_->setFixedWidth(KeyRow::kFormWidth);
  rows->addRow(SettingsForm::title(QStringLiteral("fal.ai key"), {}, rows), fal_);
  addUsedBy({QStringLiteral("the assistant's thumbnails"), QStringLiteral("agents")});
  addNote(
      QStringLiteral("OpenRouter, OpenAI, xAI and Google make thumbnails with the assistant's key of that "
                     "service, set above."));
}

void ThumbnailKeysSection::appeared() { fal_->refresh(); }

}  // namespace brevanto
