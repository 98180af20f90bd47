#pragma once
// Thread: main. The settings window's Memory tab: what the program has learned of
// the person, to see and correct: the words it spells their way (with what speech
// recognition heard instead), their usual captions, clean-up and export, and free
// notes; whether it learns from their edits; the memory file, and Forget
// Everything. Every change goes through the memory store and is saved at once; a
// save that fails says so in one orange line.

#include <filesystem>
#include <functional>
#include <optional>

#include <QWidget>

#include "memory/CreatorMemory.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class MemoryStore;
class SettingsForm;

class MemorySettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kSaveFailedPrefix = "Couldn't save your memory: ";

  explicit MemorySettingsView(AppModel& app, QWidget* parent = nullptr);

  // The second text of a term's row: not “a”, “b”; empty without heard-as spellings.
  static QString heardAsLine(const CreatorMemory::Term& term);
  // The values of the "Your usual" rows; none: not learned yet.
  static std::optional<QString> captionsValue(const CreatorMemory::Preferences& preferences);
  static std::optional<QString> cleanupValue(const CreatorMemory::Preferences& preferences);
  static std::optional<QString> exportValue(const CreatorMemory::Preferences& preferences);

  void addWord(const QString& text);
  void addNote(const QString& text);
  // Forget Everything, once confirmed: the empty memory, saved even when it was empty.
  void forgetEverything();

  // What the tab asks the person or the desktop; tests answer themselves.
  std::function<bool()> confirmForget;
  std::function<void(const std::filesystem::path&)> reveal;

 private:
  QWidget* learnSection(QWidget* content);
  // The rows of a list and its add row: typed text goes to `action`.
  QWidget* listSection(QWidget* content, const QString& header, const QString& placeholder, const char* name,
                       SettingsForm*& form, QVBoxLayout*& rows, QLineEdit*& field, QPushButton*& add,
                       void (MemorySettingsView::*action)(const QString&));
  QWidget* usualSection(QWidget* content);
  QWidget* fileSection(QWidget* content);
  void refresh();
  void update(const std::function<void(CreatorMemory&)>& change);

  AppModel& app_;
  MemoryStore& store_;
  QCheckBox* learns_ = nullptr;
  QLabel* saveFailure_ = nullptr;
  SettingsForm* words_ = nullptr;
  SettingsForm* notes_ = nullptr;
  QVBoxLayout* wordRows_ = nullptr;
  QVBoxLayout* noteRows_ = nullptr;
  QLineEdit* newWord_ = nullptr;
  QLineEdit* newNote_ = nullptr;
  QPushButton* addWord_ = nullptr;
  QPushButton* addNote_ = nullptr;
  QWidget* usual_[3] = {};
};

}  // namespace brevanto
