/*
 * Builds the maps a phone and its watch exchange and reads them back. The builders stamp each map
 * with the version and carry the link's JSON as bytes. The readers check that stamp first, then
 * that the value has the exact type expected, and only then convert or parse it.
 */
#include "link/WatchWire.h"

#include "link/LinkJson.h"

namespace brevanto::WatchWire {

namespace {

bool current(const QVariantMap& message) {
  const auto it = message.find("v");
  if (it == message.end()) return false;
  const int type = it->typeId();
  // The type is checked before the value because toLongLong() also converts text, bools and
  // doubles: the text "1" or the double 1.4 would otherwise pass as version 1.
  const bool integer = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                       type == QMetaType::ULongLong || type == QMetaType::Short || type == QMetaType::Long;
  return integer && it->toLongLong() == version;
}

std::optional<QByteArray> bytes(const QVariantMap& message, const char* key) {
  if (!current(message)) return std::nullopt;
  const auto it = message.find(key);
  if (it == message.end() || it->typeId() != QMetaType::QByteArray) return std::nullopt;
  return it->toByteArray();
}

template <class T>
std::optional<T> decoded(const QVariantMap& message, const char* key) {
  const auto data = bytes(message, key);
  if (!data) return std::nullopt;
  try {
    return T::fromLink(linkParse(std::string_view(data->constData(), static_cast<std::size_t>(data->size()))));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

QVariantMap stateMessage(const std::optional<RemoteState>& state, bool paired) {
  QVariantMap message{{"v", version}, {"paired", paired}};
  // When this throws, nothing is inserted, so the message still goes out with "paired": paired()
  // answers and state() reads none, just as when no state was given.
  if (state) try {
      message.insert("state", QByteArray::fromStdString(linkText(state->toLink())));
    } catch (const std::exception&) {
      // no state then
    }
  return message;
}

QVariantMap commandMessage(const RemoteCommand& command) {
  QVariantMap message{{"v", version}};
  try {
    // A failure here leaves a map with the version alone, which command() reads as none.
    message.insert("command", QByteArray::fromStdString(linkText(command.toLink())));
  } catch (const std::exception&) {
  }
  return message;
}

std::optional<RemoteState> state(const QVariantMap& message) { return decoded<RemoteState>(message, "state"); }
std::optional<RemoteCommand> command(const QVariantMap& message) { return decoded<RemoteCommand>(message, "command"); }

std::optional<bool> paired(const QVariantMap& message) {
  if (!current(message)) return std::nullopt;
  const auto it = message.find("paired");
  if (it == message.end() || it->typeId() != QMetaType::Bool) return std::nullopt;
  return it->toBool();
}

}  // namespace brevanto::WatchWire
