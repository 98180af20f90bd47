/*
 * Both sections are views of stored settings and keep no copy of a choice, so appeared() can bring
 * them up to date at each showing. The constructors connect the controls and show the stored
 * values, but only the creator brain's appeared() looks for Pi and decides whether the run row is
 * visible. Answers that arrive later pass through static coroutines, which check that the section
 * still exists before they touch it.
 */
#pragma once
// Thread: main. The AI tab's first two sections: whether each take gets its three
// instant versions, and the creator brain's model, runtime and "Run now".

#include <filesystem>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QPointer>

#include "settings/AISettingsSection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brevanto {

class AppModel;
class ToolRegistry;

class InstantVersionsSection : public AISettingsSection {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Make three versions of each take";
  static constexpr const char* kNote =
      "Clean, Kinetic and Story, built on this computer once a take with a camera is transcribed. They wait in the "
      "editor; your edit doesn't change until you pick one.";

  explicit InstantVersionsSection(AppModel& app, QWidget* parent = nullptr);
  void appeared() override;
  QCheckBox* toggle() const { return toggle_; }

 private:
  AppModel& app_;
  QCheckBox* toggle_ = nullptr;
};

class CreatorBrainSection : public AISettingsSection {
  Q_OBJECT
 public:
  using LocatePi = std::function<std::optional<std::filesystem::path>()>;

  static constexpr const char* kSameAsAssistant = "Same as the assistant";
  static constexpr const char* kBuiltinTitle = "Brevanto (on this computer)";
  static constexpr const char* kBuiltinNote =
      "Learns what you make and what you keep, once a day when your computer is idle, with the model above "
      "(summaries of each take, topics, kind of video, insights). Every assistant reads it.";
  static constexpr const char* kInstallPi = "Install Pi with: npm install -g @earendil-works/pi-coding-agent";
  // Used both to decide whether the run row is shown and to make the call, so the row stands for
  // the very tool it starts.
  static constexpr const char* kRunTool = "run_brain";
  // The longest answer of a run that is shown.
  static constexpr int kStatusLength = 200;

  CreatorBrainSection(AppModel& app, ToolRegistry& tools, LocatePi locatePi, QWidget* parent = nullptr);
  void appeared() override;

  // Starts the brain's pass through the registry; does nothing while one runs.
  void runBrain();

  QComboBox* modelPicker() const { return modelPicker_; }
  QComboBox* runtimePicker() const { return runtimePicker_; }
  QLabel* note() const { return note_; }
  QPushButton* runButton() const { return runButton_; }
  QLabel* status() const { return status_; }
  bool running() const { return running_; }
  const std::optional<std::filesystem::path>& piPath() const { return piPath_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void fillModels();
  void showRuntime();
  void finished(const QString& answer);
  static QCoro::Task<> lookForPi(QPointer<CreatorBrainSection> self, LocatePi locate, int appearance);
  static QCoro::Task<> run(QPointer<CreatorBrainSection> self, ToolRegistry& tools);

  // Both references must outlive the section.
  AppModel& app_;
  ToolRegistry& tools_;
  // Copied into each search and called off the main thread, so it must not touch widgets.
  LocatePi locatePi_;
  QComboBox* modelPicker_ = nullptr;
  QComboBox* runtimePicker_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QLabel* status_ = nullptr;
  // The row's number in the form, -1 until the constructor has added it.
  int runRow_ = -1;
  // True from runBrain() to finished(); hiding the section doesn't reset it.
  bool running_ = false;
  // Empty before the first search has answered as well as after one that found nothing;
  // showRuntime() treats both alike.
  std::optional<std::filesystem::path> piPath_;
  // Raised at each showing and each hiding. A search's answer counts only while the number it
  // started with is still the current one.
  int appearance_ = 0;
};

}  // namespace brevanto
