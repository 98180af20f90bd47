#pragma once
// Thread: main. The one-line footer of the generate screens about the person's GPU
// pod: a dot coloured by its phase, its state, cost and idle rule, and the actions
// that fit ("GPU settings…", "Use it", "Delete now"). Redrawn whenever the pod
// manager's record, phase, busy flag or clock changes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "generate/PodManager.h"

class QLabel;
class QPushButton;

namespace brevanto {

class SecretStore;

class PodFooter : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kSettings = "GPU settings\u2026";
  static constexpr const char* kUseIt = "Use it";
  static constexpr const char* kDeleteNow = "Delete now";
  static constexpr const char* kDeleteNowAccessible = "Delete the GPU pod now";

  // What the line is made of, read from the pod manager.
  struct State {
    bool hasRecord = false;
    std::optional<std::string> gpu;
    PodManager::Phase::Kind phase = PodManager::Phase::Kind::none;
    bool busy = false;
    std::string statusText;
    double spent = 0;
    double idleMinutes = 10;
    bool hasKey = false;  // looked at only without a record
  };
  enum class Action { settings, useIt, deleteNow };

  static std::string statusLine(const State& state);
  static QColor dotColor(PodManager::Phase::Kind phase, const QPalette& palette);
  static std::vector<Action> actions(const State& state);
  // The idle minutes as shown: cut toward zero; a value beyond whole numbers as 0.
  static long long idleMinutesShown(double minutes);

  PodFooter(PodManager& pods, SecretStore& secrets, std::function<void()> showSetup, QWidget* parent = nullptr);

  State state() const;
  QString shownLine() const;
  // Reads the pod manager again (it also does so on each of its signals).
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PodManager& pods_;
  SecretStore& secrets_;
  std::function<void()> showSetup_;
  QLabel* line_;
  QPushButton* settings_;
  QPushButton* useIt_;
  QPushButton* deleteNow_;
  QColor dot_;
};

}  // namespace brevanto
