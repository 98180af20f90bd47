/*
 * Both overloads end in the vector one, which sends a blocking ShowItems call and takes only a
 * normal reply as success; an error reply, such as for an absent service or a time-out, leads to
 * opening the first file's parent folder instead.
 */
#include "platform/desktop/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

namespace brevanto {

void revealInFileManager(const std::filesystem::path& file) {
  revealInFileManager(std::vector<std::filesystem::path>{file});
}

void revealInFileManager(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  QStringList urls;
  for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << urls << QString();
  // Holds up the calling thread for at most 3000 ms.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string())));
}

}  // namespace brevanto
