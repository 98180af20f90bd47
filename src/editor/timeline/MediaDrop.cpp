/*
 * Each dropped file becomes one awaited tool call, chosen by its extension. The item it added is
 * found by comparing the timeline's ids before and after, and its duration moves the start of the
 * next file, so the calls cannot overlap.
 */
#include "editor/timeline/MediaDrop.h"

#include <set>

#include <QMimeDatabase>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "foundation/Json.h"

namespace brevanto::MediaDrop {

namespace {

std::set<std::string> itemIds(const EditorModel* model) {
  std::set<std::string> ids;
  if (!model || !model->document()) return ids;
  for (const Track& track : model->document()->timeline.tracks) {
    for (const TrackItem& item : track.items) ids.insert(item.id);
  }
  return ids;
}

}  // namespace

std::optional<std::string_view> toolFor(const QString& path) {
  // Only the name is matched and the file is not opened; an unknown extension yields the default
  // type, which is refused below.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return std::nullopt;
  const QString name = type.name();
  if (name.startsWith(QLatin1String("video/"))) return "add_clip";
  if (name.startsWith(QLatin1String("image/"))) return "add_image";
  if (name.startsWith(QLatin1String("audio/"))) return "add_sound";
  return std::nullopt;
}

// The arguments are taken by value because the coroutine can outlive its caller's variables across
// each co_await.
QCoro::Task<> drop(std::vector<QString> files, std::string project, double atMs, ToolCall call,
                   QPointer<EditorModel> model, QPointer<EditorWindowState> state) {
  double offset = 0;
  for (const QString& file : files) {
    const auto tool = toolFor(file);
    if (!tool) continue;
    // With a drop at 2000 ms and a first clip of 3000 ms, the second file starts at 5000 ms.
    Json arguments{{"project", project}, {"file", file.toStdString()}, {"output_ms", atMs + offset}};
    if (*tool == "add_clip") arguments["placement"] = "full";
    // Ids are copied before the call, since the edit they come from may change while it runs.
    const std::set<std::string> before = itemIds(model);
    const bool ok = co_await call(std::string(*tool), std::move(arguments));
    // The window may have closed while the tool ran.
    if (!model || !state) co_return;
    if (!ok || !model->document()) continue;
    const Timeline& timeline = model->document()->timeline;
    // The item the call added: the one id new since, since the tools choose the
    // track (sounds have one of their own); else the last item of the last track.
    const TrackItem* added = nullptr;
    std::size_t fresh = 0;
    for (const Track& track : timeline.tracks) {
      for (const TrackItem& item : track.items) {
        if (!before.contains(item.id)) {
          added = &item;
          ++fresh;
        }
      }
    }
    // With no new id, or several, the last non-empty track wins because later tracks overwrite the
    // pointer.
    if (fresh != 1) {
      added = nullptr;
      for (const Track& track : timeline.tracks) {
        if (!track.items.empty()) added = &track.items.back();
      }
    }
    if (!added) continue;
    offset += added->durationMs;
    // Each success replaces the selection, so the last item found stays selected.
    state->setSelectedItems({added->id});
  }
}

}  // namespace brevanto::MediaDrop
