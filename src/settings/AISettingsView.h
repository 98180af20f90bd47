#pragma once
// Thread: main. The settings window's AI tab: every setting that concerns language
// models and other outside services, as sections in a fixed order in one scrolling
// column. Each time the tab is shown every section re-reads what is stored and the
// providers' model lists are brought up to date (the assistant's model menu is
// rebuilt once they are); the sentences of refused key saves are shared by all rows
// and kept while the tab is.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace brevanto {

class AISettingsSection;
class AppModel;
class KeyFailures;
class ToolRegistry;

class AISettingsView : public QWidget {
  Q_OBJECT
 public:
  // What the tab reaches beyond the application model; every member has the
  // program's own as its default.
  struct Environment {
    // Brings the providers' model lists up to date; none: the model catalogue's refresh.
    std::function<QCoro::Task<>()> refreshCatalog;
    // The installed pi, or none; called off the main thread. None: PiRunner::locate.
    std::function<std::optional<std::filesystem::path>()> locatePi;
    // Where "Run now" calls the creator brain; none: the application model's registry.
    ToolRegistry* tools = nullptr;
    // How long the assistant's Test waits for the whole answer.
    std::chrono::milliseconds testLimit = std::chrono::seconds(60);
  };

  explicit AISettingsView(AppModel& app, QWidget* parent = nullptr);
  AISettingsView(AppModel& app, Environment environment, QWidget* parent = nullptr);

  KeyFailures& saveFailures() const { return *saveFailures_; }
  const std::vector<AISettingsSection*>& sections() const { return sections_; }
  // Whether a refresh of the model lists has ended since the tab was made.
  bool catalogLoaded() const { return catalogLoaded_; }

 signals:
  // A refresh of the model lists ended while the tab was showing.
  void catalogRefreshed();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void add(AISettingsSection* section);
  // The start-up task: its result is dropped once the tab went away, or was shown again.
  static QCoro::Task<> refreshCatalog(QPointer<AISettingsView> self, std::function<QCoro::Task<>()> refresh,
                                      int appearance);

  AppModel& app_;
  Environment environment_;
  QVBoxLayout* column_ = nullptr;
  KeyFailures* saveFailures_ = nullptr;
  std::vector<AISettingsSection*> sections_;
  bool catalogLoaded_ = false;
  int appearance_ = 0;
};

}  // namespace brevanto
