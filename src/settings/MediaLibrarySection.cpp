/*
 * Builds one KeyRow for each media service key, bound to its item in the application's secret
 * store, and re-reads them all when the section appears. Typing, saving and removing are left to
 * the rows, which report refused saves through the KeyFailures passed in.
 */
#include "settings/MediaLibrarySection.h"

#include "app/AppModel.h"
#include "config/SecretStore.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

// Where the free Pexels key is made, as the note writes it.
constexpr const char* kPexelsApiPage = "pexels.com/api";

}  // namespace

MediaLibrarySection::MediaLibrarySection(AppModel& app, KeyFailures& failures, QWidget* parent)
    : AISettingsSection(QStringLiteral("Media library"), parent) {
  setObjectName(QStringLiteral("mediaLibrary"));
  struct Key {
    std::string_view item;
    QString label;
    QString placeholder;
  };
  // This order is both the order on screen and that of keyRows().
  const Key keys[] = {
      {secret_keys::lumastoApiKey, QStringLiteral("lumasto API key"), QStringLiteral("lm_live_…")},
      {secret_keys::klipyApiKey, QStringLiteral("KLIPY key"), QStringLiteral("GIFs, stickers and memes")},
      {secret_keys::pexelsApiKey, QStringLiteral("Pexels API key"), QStringLiteral("Optional, free")},
  };
  SettingsForm* rows = form();
  for (const Key& key : keys) {
    auto* row = new KeyRow(secretItem(app.secrets(), key.item, SecretKind::key), key.placeholder, failures, rows);
    row->setFixedWidth(KeyRow::kFormWidth);
    rows->addRow(SettingsForm::title(key.label, {}, rows), row);
    // The list only points at the rows; the form is their parent and deletes them.
    rows_.push_back(row);
  }
  addUsedBy({QStringLiteral("the editor's media controls"), QStringLiteral("the assistant"), QStringLiteral("agents")});
  addNote(QStringLiteral("Music, sound effects and images from your lumasto library. Create a key in lumasto › "
                         "Settings › API keys. Wikimedia Commons, Openverse and NASA need no key; Pexels stock video "
                         "needs a free key from %1.")
              .arg(QString::fromLatin1(kPexelsApiPage)));
}

void MediaLibrarySection::appeared() {
  // A key may have changed since the last visit. refresh() re-reads that, whereas clear() would
  // also drop typed text.
  for (KeyRow* row : rows_) row->refresh();
}

}  // namespace brevanto
