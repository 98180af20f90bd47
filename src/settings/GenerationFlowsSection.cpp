/*
 * Builds one settings section around a single token row and keeps the flow catalogue in step with
 * it. The row works on the token through its key item; its stored and removed signals then set the
 * catalogue's flag. The row is asked to refresh whenever the section is told it has appeared.
 */
#include "settings/GenerationFlowsSection.h"

#include <QLabel>

#include "app/AppModel.h"
#include "config/SecretStore.h"
#include "design/DesignTokens.h"
#include "generate/PodManager.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

constexpr const char* kHuggingFaceSite = "huggingface.co";

}  // namespace

GenerationFlowsSection::GenerationFlowsSection(AppModel& app, KeyFailures& failures, QWidget* parent)
    : AISettingsSection(QStringLiteral("Generation flows"), parent) {
  setObjectName(QStringLiteral("generationFlows"));
  SecretStore& secrets = app.secrets();
  // The item's saved check is replaced before the item is moved into the row. That check and the
  // handlers below hold references, so the secret store and the catalogue have to outlive their
  // use here.
  KeyItem item = secretItem(secrets, secret_keys::huggingFaceToken, SecretKind::token);
  // Read back as the flows read it (the item is adopted once first).
  item.saved = [&secrets] { return secrets.huggingFaceToken().has_value(); };
  SettingsForm* rows = form();
  token_ = new KeyRow(std::move(item), QStringLiteral("hf_…"), failures, rows);
  token_->setIdleNote(QStringLiteral("Unlocks LTX flows"));
  token_->setFixedWidth(KeyRow::kFormWidth);
  rows->addRow(SettingsForm::title(QStringLiteral("Hugging Face token"), {}, rows), token_);

  FlowCatalogStore& catalog = app.generate().catalog();
  // Asks the row again instead of assuming true, so the flag follows the row's own answer.
  connect(token_, &KeyRow::stored, this, [this, &catalog] { catalog.setHasHuggingFaceToken(token_->isSaved()); });
  connect(token_, &KeyRow::removed, this, [&catalog](bool ok) {
    // A removal that failed may leave the token in place, so the flag stays as it was.
    if (ok) catalog.setHasHuggingFaceToken(false);
  });

  addUsedBy({QStringLiteral("LTX-2.5 flows in Flows (video, talking photos, ads, morphs)")});
  addNote(
      QStringLiteral("Accept each model's licence on Hugging Face first, signed in with the account of this "
                     "token. A read token is enough; it goes only to the GPU pod you rent, and only for flows "
                     "that need it."));
  const QString title =
      QStringLiteral("Create a token at %1 › Settings › Access Tokens").arg(QString::fromLatin1(kHuggingFaceSite));
  const std::string_view page = huggingFaceTokensPage();
  link_ = new QLabel(this);
  link_->setObjectName(QStringLiteral("huggingFaceTokensLink"));
  link_->setTextFormat(Qt::RichText);
  // The label reads its text as HTML, so the title is escaped first.
  link_->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                     .arg(QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())), title.toHtmlEscaped()));
  link_->setOpenExternalLinks(true);
  link_->setFont(DesignFont::caption());
  addFooterWidget(link_);
}

void GenerationFlowsSection::appeared() { token_->refresh(); }

}  // namespace brevanto
