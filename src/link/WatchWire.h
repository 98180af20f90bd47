#pragma once
// Thread: any. The dictionaries a phone and its watch pass: the link's state and
// commands under text keys with a format version, "v" 1. "state" and "command" hold
// the link's own JSON of a RemoteState and a RemoteCommand as bytes; "paired" says
// whether a computer is paired. Readers never throw: anything off reads as none.

#include <optional>

#include <QVariantMap>

#include "link/LinkMessages.h"

namespace brevanto::WatchWire {

inline constexpr int version = 1;

QVariantMap stateMessage(const std::optional<RemoteState>& state, bool paired);
QVariantMap commandMessage(const RemoteCommand& command);
std::optional<RemoteState> state(const QVariantMap& message);
std::optional<bool> paired(const QVariantMap& message);
std::optional<RemoteCommand> command(const QVariantMap& message);

}  // namespace brevanto::WatchWire
