#include "scenes/WindowRegistry.h"

#include <algorithm>

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Room for the window manager's title bar and borders around a window.
constexpr QMargins kFrameRoom{8, 40, 8, 8};

// A new window at its default size, or smaller where the screen's free area (less
// a panel, less room for the window manager's frame) is smaller; centred in that
// area of the screen under the pointer. A minimum larger than that area (a small
// screen, or a large scale: 200 % on 1080 pixels leaves 540 points) gives way to
// it. So a large window (the editor) never opens partly below the screen or under
// a panel.
void placeOnScreen(QWidget& window, QSize wanted) {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) {
    window.resize(wanted);
    return;
  }
  const QRect area = screen->availableGeometry();
  const QSize room = area.size().shrunkBy(kFrameRoom);
  if (room.isValid() && !room.isEmpty()) {
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    for (QWidget* content : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      content->setMinimumSize(content->minimumSize().boundedTo(room));
  }
  const QSize size = wanted.boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room));
  window.resize(size);
  // A window's position is its frame's; one too large still shows its title bar.
  QRect frame(QPoint(), size.grownBy(kFrameRoom));
  frame.moveCenter(area.center());
  window.move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
}

}  // namespace

WindowRegistry::WindowRegistry(std::vector<Scene> scenes, QObject* parent)
    : QObject(parent), scenes_(std::move(scenes)) {}

WindowRegistry::~WindowRegistry() { closeAll(); }

void WindowRegistry::closeAll() {
  std::vector<QWidget*> all;
  for (const auto& [_, window] : open_) all.push_back(window);
  all.insert(all.end(), unbound_.begin(), unbound_.end());
  for (QWidget* window : all) delete window;  // each leaves the tables as it goes
}

const Scene* WindowRegistry::scene(std::string_view id) const {
  for (const auto& s : scenes_)
    if (s.id == id) return &s;
  return nullptr;
}

std::string WindowRegistry::key(const Scene& s, const std::optional<std::filesystem::path>& file) const {
  if (!s.perFile) return std::string(s.id);
  // One window per file, however the path reaches it ("./", "..", a link).
  std::error_code ec;
  const std::filesystem::path path = AppModel::standardized(*file);
  std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) real = path;
  return std::string(s.id) + '\n' + real.string();
}

QWidget* WindowRegistry::window(std::string_view id, const std::optional<std::filesystem::path>& file) const {
  const Scene* s = scene(id);
  if (!s || (s->perFile && !file)) return nullptr;
  const auto it = open_.find(key(*s, file));
  return it == open_.end() ? nullptr : it->second;
}

std::vector<QWidget*> WindowRegistry::windows(std::string_view id) const {
  std::vector<QWidget*> out;
  for (const auto& [k, window] : open_)
    if (k == id || k.starts_with(std::string(id) + '\n')) out.push_back(window);
  for (QWidget* window : unbound_)
    if (window->property("sceneID").toString() == qtext(id)) out.push_back(window);
  return out;
}

QWidget* WindowRegistry::open(std::string_view id, const std::optional<std::filesystem::path>& file) {
  const Scene* s = scene(id);
  if (!s) return nullptr;
  const std::optional<std::filesystem::path> bound = s->perFile ? file : std::nullopt;
  QWidget* window = nullptr;
  if (!s->perFile || bound) {
    const std::string k = key(*s, bound);
    if (const auto it = open_.find(k); it != open_.end()) window = it->second;
    if (!window) window = make(*s, bound, k);
  } else {
    window = make(*s, bound, {});
  }
  if (window->isMinimized()) window->showNormal();
  window->show();
  // The window names its scene to those who see only the platform's windows.
  if (QWindow* handle = window->windowHandle()) handle->setProperty(AppModel::kWindowIdentifierProperty, qtext(s->id));
  window->raise();
  window->activateWindow();
  return window;
}

QWidget* WindowRegistry::make(const Scene& s, const std::optional<std::filesystem::path>& file, const std::string& k) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(qtext(s.title));
  window->setProperty("sceneID", qtext(s.id));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (s.content)
    if (QWidget* content = s.content(file)) layout->addWidget(content);
  for (QAction* command : commands_) window->addAction(command);
  if (s.decorate) s.decorate(*window);
  if (s.defaultSize.isValid()) placeOnScreen(*window, s.defaultSize);
  const QString id = qtext(s.id);
  if (k.empty())
    unbound_.emplace_back(window);
  else
    open_[k] = window;
  connect(window, &QObject::destroyed, this, [this, id, k](QObject* gone) {
    if (const auto it = open_.find(k); it != open_.end() && it->second == gone) open_.erase(it);
    std::erase(unbound_, gone);
    emit windowClosed(id);
  });
  emit windowOpened(id, window);
  return window;
}

void WindowRegistry::addCommand(QAction* action) {
  commands_.push_back(action);
  for (const auto& [_, window] : open_) window->addAction(action);
  for (QWidget* window : unbound_) window->addAction(action);
}

OpenWindow WindowRegistry::opener() {
  return [registry = QPointer<WindowRegistry>(this)](std::string_view id,
                                                     const std::optional<std::filesystem::path>& file) {
    if (registry) registry->open(id, file);
  };
}

}  // namespace brevanto
