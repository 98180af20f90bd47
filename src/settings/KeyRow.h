#pragma once
// Thread: main. The row every key or token of the settings is typed into: a secret
// field, Save, Remove while something is stored, and a badge saying whether the
// item is saved or why the last save was refused. Where the item is kept is the
// caller's: the program's secret store for most, the language-model package's own
// keychain items for the assistant's key.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brevanto {

class SecretStore;

// The sentence of the last refused save of each item (its key or account), shared
// by every row of a tab so a sentence comes back with its row. An entry stays
// until a save of the same item succeeds.
class KeyFailures : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  std::optional<QString> failure(const QString& item) const;
  void set(const QString& item, std::optional<QString> sentence);

 signals:
  void changed(const QString& item);

 private:
  std::map<QString, QString> failures_;
};

// "Not saved" in red with the sentence as its tooltip, else, while the item is
// stored, "Saved" in green, or "Saved until quit" in orange with the store's notice
// as its tooltip when the store holds keys only for the run; else nothing.
class KeyStatus : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kSavedForTheRun = "Saved until quit";

  explicit KeyStatus(QWidget* parent = nullptr);

  void show(bool saved, const std::optional<QString>& failure, const std::optional<QString>& notice = std::nullopt);
  // What the badge reads ("Saved", "Saved until quit", "Not saved" or empty).
  QString text() const;

 private:
  QLabel* symbol_ = nullptr;
  QLabel* label_ = nullptr;
};

// "**Used by:** " and the features joined with ", " and a full stop, as Markdown.
QString usedByText(const QStringList& features);
QLabel* usedByLabel(const QStringList& features, QWidget* parent = nullptr);

// Where a row keeps its item.
struct KeyItem {
  // The item's key or account; its failure is kept under it. Empty: the row keeps
  // nothing (Save does nothing and no Remove is offered).
  QString id;
  // Stores the text (an empty one deletes the item); the failure sentence when the
  // store refused, in which case what it held before stays.
  std::function<std::optional<QString>(const std::string&)> store;
  // Whether a non-empty value is stored.
  std::function<bool()> saved;
  // Deletes the item; the failure sentence when the store refused.
  std::function<std::optional<QString>()> remove;
  // Where the store keeps keys when that is not the keyring (memory for the run):
  // what the row says in place of "Saved in the keyring".
  std::optional<QString> notice;
};

enum class SecretKind { key, token };

// An item of the secret store, with the store's refusal sentences and notice.
KeyItem secretItem(SecretStore& secrets, std::string_view key, SecretKind kind = SecretKind::key);
// "The keyring refused the key." / "…the token."
QString refusedSentence(SecretKind kind);

class KeyRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kSavedPlaceholder = "Saved in the keyring";
  // The width the AI tab gives every key row, so the rows of a form line up
  // whatever their buttons and badge show.
  static constexpr int kFormWidth = 390;

  KeyRow(KeyItem item, QString placeholder, KeyFailures& failures, QWidget* parent = nullptr);

  // Another item (the assistant's key follows the chosen provider); clears the field.
  void setItem(KeyItem item, QString placeholder);
  // Rows that leave the stored item, and what was typed, alone when Save finds
  // only blanks.
  void setKeepsOnEmpty(bool keeps) { keepsOnEmpty_ = keeps; }
  // A small note shown in place of the badge while nothing is saved and no save
  // was refused; empty: none.
  void setIdleNote(const QString& note);
  QLabel* idleNote() const { return idleNote_; }

  // Re-reads whether the item is stored and redraws the row.
  void refresh();
  // Clears what was typed and re-reads.
  void clear();
  // Trims what was typed and stores it (nothing when the field is empty as typed).
  void save();
  void remove();

  bool isSaved() const { return saved_; }
  const QString& itemID() const { return item_.id; }
  QLineEdit* field() const { return field_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* removeButton() const { return removeButton_; }
  KeyStatus* status() const { return status_; }

 signals:
  // After each save that was tried (whatever it gave), with the trimmed text.
  void stored(const QString& text, bool ok);
  void removed(bool ok);

 private:
  void redraw();

  KeyItem item_;
  QString placeholder_;
  KeyFailures& failures_;
  bool saved_ = false;
  bool keepsOnEmpty_ = false;
  QLineEdit* field_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  KeyStatus* status_ = nullptr;
  QLabel* idleNote_ = nullptr;
};

}  // namespace brevanto
