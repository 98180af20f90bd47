#pragma once
// Thread: main. Global shortcuts on a Wayland desktop through the desktop portal's
// GlobalShortcuts interface: one portal session binds every name with its default
// combination as the preferred trigger (the desktop may ask the person, and may
// give another), and a name's handler runs when the portal says its shortcut was
// let go. A portal that binds a name to nothing leaves it without a shortcut, told
// in a sentence; one that refuses the session leaves all of them so.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>

#include "app/GlobalShortcuts.h"

namespace brevanto {

class PortalGlobalShortcuts : public GlobalShortcuts {
  Q_OBJECT
 public:
  static constexpr std::string_view kRefusedText =
      "This desktop did not grant Brevanto's global shortcuts. The menu still starts and stops recordings.";

  // Whether the bus offers the GlobalShortcuts portal.
  static bool offered(const QDBusConnection& bus = QDBusConnection::sessionBus());

  // Binds every name with its combination (its default unless told) as the preferred
  // trigger.
  explicit PortalGlobalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr,
                                 Combinations combinations = defaultKeys);
  ~PortalGlobalShortcuts() override;

  std::optional<QKeyCombination> shortcut(ShortcutName name) const override;
  void onKeyUp(ShortcutName name, std::function<void()> handler) override;
  // The desktop keeps the bindings in its own settings once made: unavailable when
  // the portal refused the session, else left to the desktop.
  Assignment assign(ShortcutName name, QKeyCombination keys) override;
  // Whether the portal has answered the binding (successfully or not).
  bool settled() const { return settled_; }

  // The portal's trigger text for a combination: "CTRL+ALT+r".
  static QString trigger(QKeyCombination keys);

 signals:
  void bindingSettled();

 private slots:
  void sessionCreated(uint response, const QVariantMap& results);
  void shortcutsBound(uint response, const QVariantMap& results);
  void deactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

 private:
  // Calls a portal method whose answer comes as a Request's Response, delivered to `slot`.
  bool request(const QString& method, QList<QVariant> arguments, QVariantMap options, const char* slot);
  void settle(bool refused);

  QDBusConnection bus_;
  Combinations combinations_;
  QString session_;
  std::set<std::string> bound_;
  std::map<std::string, std::function<void()>> handlers_;
  unsigned counter_ = 0;
  bool settled_ = false;
};

}  // namespace brevanto
