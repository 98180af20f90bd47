/*
 * Lets the user enter, save and remove one secret, and shows how that went. A KeyItem brings the
 * functions that store, look up and remove the value, so the row itself knows nothing of the
 * keyring. After a save or removal the row asks the item again whether a value is saved, then
 * redraws from that answer and the sentence held in KeyFailures. The failures live outside the
 * row, keyed by item id, and a change to one redraws the row that shows that id.
 */
#include "settings/KeyRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/SecretStore.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

constexpr int kBadgeSymbol = 12;

// A string_view need not end in a null character, so the length is passed along.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::optional<QString> KeyFailures::failure(const QString& item) const {
  const auto found = failures_.find(item);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

// A sentence replaces the earlier one; nullopt forgets it. Clearing an item that had no failure
// returns without a signal, so listeners are not redrawn for nothing, whereas setting a sentence
// signals even if it is the same as before.
void KeyFailures::set(const QString& item, std::optional<QString> sentence) {
  if (sentence) {
    failures_[item] = *sentence;
  } else if (failures_.erase(item) == 0) {
    return;
  }
  emit changed(item);
}

KeyStatus::KeyStatus(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("keyStatus"));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(3);
  symbol_ = new QLabel(this);
  symbol_->setFixedSize(kBadgeSymbol, kBadgeSymbol);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("keyStatusText"));
  label_->setFont(DesignFont::system(11, QFont::Medium));
  line->addWidget(symbol_);
  line->addWidget(label_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  show(false, std::nullopt);
}

// A failure wins over everything, then a notice, then plain success. A failure shows even with
// nothing saved, but a notice alone does not: saved false, no failure and a notice present leaves
// the badge hidden.
void KeyStatus::show(bool saved, const std::optional<QString>& failure, const std::optional<QString>& notice) {
  const bool shown = failure.has_value() || saved;
  setVisible(shown);
  if (!shown) {
    label_->clear();
    setToolTip({});
    return;
  }
  // A key held only for the run is saved, but not as a keyring keeps it.
  const bool forTheRun = !failure && notice;
  const QColor colour = failure ? QColor(255, 59, 48) : forTheRun ? DesignColor::warning() : DesignColor::success();
  const std::string_view symbol = failure     ? "xmark.circle.fill"
                                  : forTheRun ? "exclamationmark.triangle.fill"
                                              : "checkmark.circle.fill";
  symbol_->setPixmap(Symbols::pixmap(symbol, kBadgeSymbol, colour, devicePixelRatioF()));
  label_->setText(failure     ? QStringLiteral("Not saved")
                  : forTheRun ? QString::fromLatin1(kSavedForTheRun)
                              : QStringLiteral("Saved"));
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, colour);
  label_->setPalette(p);
  setToolTip(failure ? *failure : forTheRun ? *notice : QString());
}

// isHidden() is true only for a badge hidden itself, so the text can be read even while the window
// around it is not on screen; isVisible() would be false then.
QString KeyStatus::text() const { return isHidden() ? QString() : label_->text(); }

// Two features "A" and "B" give "**Used by:** A, B." The names go in as they are, so Markdown in
// them takes effect.
QString usedByText(const QStringList& features) {
  return QStringLiteral("**Used by:** ") + features.join(QStringLiteral(", ")) + QStringLiteral(".");
}

QLabel* usedByLabel(const QStringList& features, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("usedBy"));
  label->setTextFormat(Qt::MarkdownText);
  label->setText(usedByText(features));
  label->setWordWrap(true);
  label->setFont(DesignFont::caption());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(label->palette()));
  label->setPalette(p);
  return label;
}

QString refusedSentence(SecretKind kind) {
  return kind == SecretKind::token ? QStringLiteral("The keyring refused the token.")
                                   : QStringLiteral("The keyring refused the key.");
}

// Ties a KeyItem to one entry of the store. The functions hold the store by reference, so it must
// outlive the item and any row using it; the name is copied because the view's text may be gone by
// the time they run. The notice is read once, here, so a later change of it does not reach an item
// already built.
KeyItem secretItem(SecretStore& secrets, std::string_view key, SecretKind kind) {
  const std::string name(key);
  KeyItem item;
  item.id = qtext(key);
  if (const auto& notice = secrets.notice()) item.notice = QString::fromStdString(*notice);
  item.store = [&secrets, name, kind](const std::string& text) -> std::optional<QString> {
    if (secrets.set(text, name)) return std::nullopt;
    return refusedSentence(kind);
  };
  item.saved = [&secrets, name] {
    const auto value = secrets.string(name);
    // An entry that exists but is empty counts as not saved.
    return value.has_value() && !value->empty();
  };
  item.remove = [&secrets, name, kind]() -> std::optional<QString> {
    // Passing nullopt in place of a text is how the store is asked to delete the entry.
    if (secrets.set(std::nullopt, name)) return std::nullopt;
    return kind == SecretKind::token ? QStringLiteral("The keyring refused to remove the token.")
                                     : QStringLiteral("The keyring refused to remove the key.");
  };
  return item;
}

KeyRow::KeyRow(KeyItem item, QString placeholder, KeyFailures& failures, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), placeholder_(std::move(placeholder)), failures_(failures) {
  setObjectName(QStringLiteral("keyRow"));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("keyField"));
  field_->setEchoMode(QLineEdit::Password);
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  saveButton_->setObjectName(QStringLiteral("keySave"));
  removeButton_ = new QPushButton(QStringLiteral("Remove"), this);
  removeButton_->setObjectName(QStringLiteral("keyRemove"));
  status_ = new KeyStatus(this);
  line->addWidget(field_, 1);
  line->addWidget(saveButton_);
  line->addWidget(removeButton_);
  line->addWidget(status_);
  idleNote_ = new QLabel(this);
  idleNote_->setObjectName(QStringLiteral("keyIdleNote"));
  idleNote_->setFont(DesignFont::caption());
  QPalette notePalette = idleNote_->palette();
  notePalette.setColor(QPalette::WindowText, DesignColor::secondary(idleNote_->palette()));
  idleNote_->setPalette(notePalette);
  idleNote_->hide();
  line->addWidget(idleNote_);

  connect(field_, &QLineEdit::textChanged, this, [this] { saveButton_->setEnabled(!field_->text().isEmpty()); });
  // Return follows the same condition as the Save button, so an empty field does nothing.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (!field_->text().isEmpty()) save();
  });
  connect(saveButton_, &QPushButton::clicked, this, &KeyRow::save);
  connect(removeButton_, &QPushButton::clicked, this, &KeyRow::remove);
  // KeyFailures can serve several rows, so changes to other ids are ignored. Only the sentence
  // changed, so a redraw will do and the store is not asked again.
  connect(&failures_, &KeyFailures::changed, this, [this](const QString& changed) {
    if (changed == item_.id) redraw();
  });
  // The field starts empty and has sent no textChanged yet, so the button is disabled by hand.
  saveButton_->setEnabled(false);
  refresh();
}

// The typed text is dropped with the old item; otherwise Save could store it under the new one.
void KeyRow::setItem(KeyItem item, QString placeholder) {
  item_ = std::move(item);
  placeholder_ = std::move(placeholder);
  clear();
}

// Asks the item whether a value is saved and keeps the answer in saved_ for redraw(). An empty id
// or a missing function counts as not saved.
void KeyRow::refresh() {
  saved_ = !item_.id.isEmpty() && item_.saved && item_.saved();
  redraw();
}

void KeyRow::clear() {
  field_->clear();
  refresh();
}

void KeyRow::save() {
  if (item_.id.isEmpty() || field_->text().isEmpty() || !item_.store) return;
  const QString trimmed = field_->text().trimmed();
  // A field of blanks passes the first check but trims to nothing. With keepsOnEmpty_ set, the
  // save stops here and leaves the field as it is; without it, an empty text goes to the store.
  if (trimmed.isEmpty() && keepsOnEmpty_) return;
  const std::optional<QString> refused = item_.store(trimmed.toStdString());
  // A successful save passes nullopt here, which clears the sentence of an earlier refusal.
  failures_.set(item_.id, refused);
  // The typed text goes whether or not the store took it, so it does not linger in the field.
  field_->clear();
  refresh();
  // Sent last, so a listener finds the row already up to date. It carries the trimmed secret
  // itself, so receivers must handle it as one.
  emit stored(trimmed, !refused.has_value());
}

void KeyRow::remove() {
  if (item_.id.isEmpty() || !item_.remove) return;
  const std::optional<QString> refused = item_.remove();
  // A refused delete is this row's failure; a delete that went through leaves the
  // sentence of an earlier refused save where it was.
  if (refused) failures_.set(item_.id, refused);
  // The answer comes from the item and not from the result of the removal, so Remove stays for as
  // long as a value is still there.
  refresh();
  emit removed(!refused.has_value());
}

// Draws from saved_, the item and the failures without asking the store; call refresh() when the
// stored value may have changed.
void KeyRow::redraw() {
  // Without a keyring the row says where the key is kept instead, whole in the
  // field's tooltip where the placeholder is cut short.
  const QString saved = item_.notice ? *item_.notice : QString::fromLatin1(kSavedPlaceholder);
  field_->setPlaceholderText(saved_ ? saved : placeholder_);
  field_->setToolTip(item_.id.isEmpty() ? QString() : item_.notice.value_or(QString()));
  removeButton_->setVisible(saved_ && !item_.id.isEmpty());
  const std::optional<QString> failure = item_.id.isEmpty() ? std::nullopt : failures_.failure(item_.id);
  status_->show(saved_, failure, item_.notice);
  // The note fills the place of the badge: it appears only if it has text, nothing is saved and no
  // failure is held.
  idleNote_->setVisible(!idleNote_->text().isEmpty() && !saved_ && !failure);
}

void KeyRow::setIdleNote(const QString& note) {
  idleNote_->setText(note);
  redraw();
}

}  // namespace brevanto
