#pragma once
// Thread: main. The program's windows by scene id. Each single-window scene exists
// at most once: asking again brings its window forward. The per-file scenes
// ("editor", "script") keep one window per file, found by the file's standardised
// path; asked without a file they open an empty window each time. A window that is
// closed is gone; opening it again makes it anew.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "app/OpenWindow.h"

class QAction;

namespace brevanto {

struct Scene {
  std::string_view id;
  std::string_view title;
  QSize defaultSize;  // empty: the window takes its content's size
  bool perFile = false;
  // The window's content for the file asked for (none for single windows); an
  // empty window when there is no content yet.
  std::function<QWidget*(const std::optional<std::filesystem::path>& file)> content;
  // Called on each new window (menus, a minimum size ...).
  std::function<void(QWidget& window)> decorate;
};

class WindowRegistry : public QObject {
  Q_OBJECT
 public:
  explicit WindowRegistry(std::vector<Scene> scenes, QObject* parent = nullptr);
  // Closes every window first, while what their content uses still exists.
  ~WindowRegistry() override;

  const Scene* scene(std::string_view id) const;
  const std::vector<Scene>& scenes() const { return scenes_; }

  // Opens the scene's window or brings it forward; returns it (none for an unknown
  // scene).
  QWidget* open(std::string_view id, const std::optional<std::filesystem::path>& file = std::nullopt);
  // The open window of a scene (and file), if any.
  QWidget* window(std::string_view id, const std::optional<std::filesystem::path>& file = std::nullopt) const;
  // Every open window of a scene.
  std::vector<QWidget*> windows(std::string_view id) const;
  // Closes every window.
  void closeAll();

  // The commands every window carries, so that their shortcuts work in each.
  void addCommand(QAction* action);
  OpenWindow opener();

 signals:
  void windowOpened(const QString& id, QWidget* window);
  void windowClosed(const QString& id);

 private:
  std::string key(const Scene& scene, const std::optional<std::filesystem::path>& file) const;
  QWidget* make(const Scene& scene, const std::optional<std::filesystem::path>& file, const std::string& key);

  std::vector<Scene> scenes_;
  // Kept exact by each window's destroyed signal.
  std::map<std::string, QWidget*> open_;  // by scene id, or id and file
  std::vector<QWidget*> unbound_;         // per-file windows opened without a file
  std::vector<QAction*> commands_;
};

}  // namespace brevanto
