/*
 * Builds one key row and one Markdown note per entry of kVoiceServices and keeps both in maps by
 * service. Qt parents own the widgets; the maps only point at them. appeared() and a stored key
 * both lead to refreshAll(), which reads every row again, and savedVoiceKeys() collects its answer
 * from those rows.
 */
#include "settings/VoiceKeysSection.h"

#include <QLabel>

#include "app/AppModel.h"
#include "config/SecretStore.h"
#include "design/DesignTokens.h"
#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

namespace {

// The length is passed because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// ElevenLabs is the only service tested for; whatever else is passed gets the second text, so a
// service added to kVoiceServices needs its own branch here.
QString usesOf(VoiceServiceID service) {
  if (service == VoiceServiceID::elevenLabs)
    return QStringLiteral(
        "Fix a word in your own voice, dub into other languages, voiceovers, sound effects and music from a prompt, "
        "studio voice.");
  return QStringLiteral(
      "Hindi, Hinglish and 10 more Indian languages: transcripts and captions, Bulbul voiceovers and dubs, subtitles "
      "and translation in 22 languages.");
}

// The service's rows: 11 points in the primary colour.
QLabel* smallLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(DesignFont::system(11, QFont::Normal));
  return label;
}

}  // namespace

// The result is Markdown: a label shows the bold text and the link only with Qt::MarkdownText set,
// as the constructor does.
QString VoiceKeysSection::usedForText(VoiceServiceID service) {
  return QStringLiteral("**Used for:** ") + usesOf(service) + QStringLiteral(" [Get a key](") +
         qtext(keyPage(service)) + QStringLiteral(")");
}

VoiceKeysSection::VoiceKeysSection(AppModel& app, KeyFailures& failures, QWidget* parent)
    : AISettingsSection(QStringLiteral("Voice and languages"), parent) {
  setObjectName(QStringLiteral("voiceKeys"));
  SecretStore& secrets = app.secrets();
  SettingsForm* rows = form();
  for (const VoiceServiceID service : kVoiceServices) {
    KeyItem item = secretItem(secrets, keyName(service), SecretKind::key);
    // Replaces the item's own saved check with apiKey(), the lookup by service. The store is
    // captured by reference and must outlive the row; the service is captured by value because the
    // loop variable ends with each pass.
    item.saved = [&secrets, service] { return apiKey(secrets, service).has_value(); };
    auto* row = new KeyRow(std::move(item), QStringLiteral("sk_…"), failures, rows);
    row->setKeepsOnEmpty(true);
    auto* name = smallLabel(qtext(displayName(service)), rows);
    name->setObjectName(QStringLiteral("voiceServiceName"));
    row->setFixedWidth(KeyRow::kFormWidth);
    rows->addRow(name, row);

    auto* note = smallLabel(usedForText(service), rows);
    note->setObjectName(QStringLiteral("voiceUsedFor"));
    note->setTextFormat(Qt::MarkdownText);
    note->setWordWrap(true);
    note->setOpenExternalLinks(true);
    rows->addRow(note, nullptr);

    // A save may find the other service's key stored elsewhere meanwhile.
    connect(row, &KeyRow::stored, this, &VoiceKeysSection::refreshAll);
    rows_[service] = row;
    notes_[service] = note;
  }
  // Without a keyring the keys are held only for the run, and the note says so.
  const auto& notice = secrets.notice();
  // The notice is placed mid-paragraph and its full stop is added here, so its text should come
  // without one.
  addNote((notice ? QStringLiteral("Your own keys. ") + QString::fromStdString(*notice) + QStringLiteral(".")
                  : QStringLiteral("Your own keys, kept in the keyring.")) +
          QStringLiteral(" Audio goes to the service only when you use one of its features."));
}

void VoiceKeysSection::appeared() { refreshAll(); }

void VoiceKeysSection::refreshAll() {
  for (const auto& [service, row] : rows_) row->refresh();
}

// Asks the rows and not the store, so the set agrees with what the section shows.
std::set<VoiceServiceID> VoiceKeysSection::savedVoiceKeys() const {
  std::set<VoiceServiceID> saved;
  for (const auto& [service, row] : rows_)
    if (row->isSaved()) saved.insert(service);
  return saved;
}

}  // namespace brevanto
