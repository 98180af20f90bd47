#pragma once
// Thread: main. The AI tab's section on the program's own assistant: its provider,
// the provider's key (kept in the language-model package's keyring items, one per
// provider), the model, a custom server's address and a connection test. What is
// chosen is stored at once as the provider settings and announced to their readers.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>
#include <QPointer>

#include "assistant/llm/LLMProviderPreset.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "settings/AISettingsSection.h"
#include "settings/KeyRow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace brevanto {

class AppModel;
class LLMClient;

class AssistantModelSection : public AISettingsSection {
  Q_OBJECT
 public:
  static constexpr const char* kServerPrompt = "http://127.0.0.1:11434/v1";
  static constexpr const char* kTestPrompt = "Reply with the single word: ready";
  static constexpr int kShownReply = 40;
  static constexpr const char* kOnDeviceNote =
      "Free and private: nothing leaves this computer. It's small, so it handles one-step edits best; bring a key "
      "for longer requests.";
  static constexpr const char* kAgentsNote = "Agents you connect in Settings \u203a Agents bring their own model.";

  // The presets offered, in order.
  static const std::array<LLMProviderPreset, 8>& offered();
  // The key row's item for a preset: the package's keyring account; none for a
  // preset without a key.
  static KeyItem keyItem(LLMProviderPreset preset);
  static QString modelPlaceholder(LLMProviderPreset preset);

  AssistantModelSection(AppModel& app, KeyFailures& failures, std::chrono::milliseconds testLimit,
                        QWidget* parent = nullptr);

  // Clears what was typed as the key and re-reads whether one is kept.
  void appeared() override;
  // The model menu from the lists there are now.
  void rebuildModelMenu();
  // Asks the assistant's model for one word; does nothing while a test runs.
  void testAssistant();

  const LLMProviderSettings& settings() const { return settings_; }
  bool testing() const { return testing_; }
  QComboBox* presetPicker() const { return presetPicker_; }
  QLabel* onDeviceNote() const { return onDeviceNote_; }
  QLineEdit* serverField() const { return serverField_; }
  KeyRow* keyRow() const { return keyRow_; }
  QLabel* keyLink() const { return keyLink_; }
  QLineEdit* modelField() const { return modelField_; }
  QToolButton* modelMenu() const { return modelMenu_; }
  QPushButton* testButton() const { return testButton_; }
  QProgressBar* progress() const { return progress_; }
  QLabel* testLine() const { return testLine_; }

 private:
  void addKeyRow(SettingsForm* rows, KeyFailures& failures);
  void addModelRow(SettingsForm* rows);
  void addTestRow(SettingsForm* rows);
  void followFields();
  void choosePreset(LLMProviderPreset preset);
  void save();
  void showPreset();
  void showTest(std::optional<QString> line);
  void updateTestButton();
  void finishTest(const QString& line);
  static QCoro::Task<> runTest(QPointer<AssistantModelSection> self, std::shared_ptr<LLMClient> client,
                               std::string model, std::chrono::milliseconds limit);
  // A server of the person's own lists its models itself: asked once per provider
  // and address, the list kept where the model menus read it.
  void loadServerModels();
  static QCoro::Task<> fetchServerModels(QPointer<AssistantModelSection> self, LLMProviderPreset preset,
                                         std::string base, std::string key, std::string asked);

  AppModel& app_;
  std::chrono::milliseconds testLimit_;
  LLMProviderSettings settings_;
  bool testing_ = false;
  std::string listAsked_;  // the provider and address whose model list was last asked for
  QComboBox* presetPicker_ = nullptr;
  QLabel* onDeviceNote_ = nullptr;
  QLineEdit* serverField_ = nullptr;
  KeyRow* keyRow_ = nullptr;
  QLabel* keyLink_ = nullptr;
  QLineEdit* modelField_ = nullptr;
  QToolButton* modelMenu_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* testLine_ = nullptr;
  int noteRow_ = -1, serverRow_ = -1, keyRowIndex_ = -1, modelRow_ = -1, testRow_ = -1;
};

}  // namespace brevanto
