/*
 * Turns an emoji's name into a file name and reads that picture's bytes from the resources built
 * into the program, giving nothing for a name that is malformed or absent.
 */
#include "looks/EmojiPictures.h"

#include <algorithm>

#include <QFile>

namespace brevanto {

std::string emojiFileName(std::string_view name) { return "emoji-" + std::string(name) + ".png"; }

std::optional<std::string> emojiPicture(std::string_view name) {
  // Names are plain words, so no name reaches another resource.
  const bool plain =
      !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  if (!plain) return std::nullopt;
  QFile file(QStringLiteral(":/emoji/") + QString::fromStdString(emojiFileName(name)));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  // The size is passed along because PNG data holds zero bytes.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace brevanto
