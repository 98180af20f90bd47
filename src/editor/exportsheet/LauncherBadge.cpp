/*
 * Broadcasts each call as one Update signal on the session bus, labelled with the desktop file's
 * name so that a dock can match it to an icon; nothing is remembered between calls.
 */
#include "editor/exportsheet/LauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace brevanto {

void setLauncherProgress(std::optional<int> percent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QStringLiteral("/com/brevanto/launcher"),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  QVariantMap properties;
  // The signal carries a fraction: 42 goes out as 0.42, none as 0 with the bar hidden.
  properties.insert(QStringLiteral("progress"), percent ? *percent / 100.0 : 0.0);
  properties.insert(QStringLiteral("progress-visible"), percent.has_value());
  signal << QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName()) << properties;
  bus.send(signal);
}

}  // namespace brevanto
