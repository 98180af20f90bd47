#pragma once
// Thread: main. Files dropped on the timeline, added one after another at the drop
// time by the media tools (which choose the track, read the media and change the
// edit): each next file starts where the one added before it ends, and the last
// one added is selected. The tools are reached through a call the window gives, so
// that the timeline does not depend on the assistant.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include "foundation/JsonFwd.h"

namespace brevanto {

class EditorModel;
class EditorWindowState;

namespace MediaDrop {

// One tool call by name with its arguments; whether it succeeded.
using ToolCall = std::function<QCoro::Task<bool>(std::string tool, Json arguments)>;

// The tool that adds a file of this name, by its extension's type: "add_clip" for
// video, "add_image" for pictures, "add_sound" for sound; none for anything else.
std::optional<std::string_view> toolFor(const QString& path);

// Adds the files in order from atMs on; files of other kinds are skipped, a failed
// call leaves the offset where it was and the rest still go on.
QCoro::Task<> drop(std::vector<QString> files, std::string project, double atMs, ToolCall call,
                   QPointer<EditorModel> model, QPointer<EditorWindowState> state);

}  // namespace MediaDrop

}  // namespace brevanto
