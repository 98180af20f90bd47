#pragma once
// Thread: main. Whether the program can check for a newer version of itself, and
// the menu command that starts such a check.

#include <string_view>

#include <QObject>

class QAction;

namespace brevanto {

class Updater : public QObject {
  Q_OBJECT

 public:
  // False until the update service first reports that a check may start.
  bool canCheck() const { return canCheck_; }
  // Starts a check the person asked for.
  virtual void checkForUpdates() = 0;

 signals:
  void canCheckChanged(bool canCheck);

 protected:
  explicit Updater(QObject* parent = nullptr) : QObject(parent) {}
  // Each report of the update service; observers hear of changes only.
  void report(bool canCheck);

 private:
  bool canCheck_ = false;
};

// Installed from Debian packages, the program is updated by the system's package
// manager: it has nothing of its own to check, so a check never becomes possible.
class PackageManagedUpdater final : public Updater {
 public:
  using Updater::Updater;
  void checkForUpdates() override {}
};

// "Check for Updates…" in the Help menu, enabled only while the updater can check.
class CheckForUpdatesCommand : public QObject {
 public:
  static constexpr std::string_view kTitle = "Check for Updates…";

  explicit CheckForUpdatesCommand(Updater& updater, QObject* parent = nullptr);
  // The menu item; owned by the command.
  QAction* action() const { return action_; }

 private:
  QAction* action_;
};

}  // namespace brevanto
