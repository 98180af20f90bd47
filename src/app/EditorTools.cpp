/*
 * Registers a tool that switches captions in a project's open editor. Its handler checks the
 * arguments, gets the editor from openEditor, then hands the change to that editor with its undo
 * stack. A refused call returns a failure sentence before the document is touched.
 */
#include "app/EditorTools.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include "app/AppModel.h"
#include "assistant/ToolRegistry.h"
#include "editor/EditorModel.h"

namespace brevanto {

namespace {

// The editor of the project named by "project", or the sentence why there is none.
std::variant<EditorModel*, std::string> openEditor(AppModel& app, const Json& arguments) {
  const auto project = arguments.find("project");
  // The type is checked before the value is read, since get throws on a number or null.
  if (project == arguments.end() || !project->is_string() || project->get<std::string>().empty())
    return std::string("Name the project folder under \"project\".");
  EditorModel* editor = app.editor(project->get<std::string>());
  if (!editor || !editor->document()) return std::string("That project is not open in an editor.");
  return editor;
}

}  // namespace

void registerEditorTools(ToolRegistry& registry, AppModel& app) {
  // The registered handler outlives this call, so it holds the model weakly and finds null once
  // the model is destroyed.
  registry.add(std::string(kSetCaptionsTool), [app = QPointer<AppModel>(&app)](const Json& arguments) -> QCoro::Task<ToolResult> {
    if (!app) co_return ToolResult::failure("The program is closing.");
    const auto on = arguments.find("on");
    if (on == arguments.end() || !on->is_boolean()) co_return ToolResult::failure("Say \"on\": true or false.");
    const auto found = openEditor(*app, arguments);
    if (const auto* problem = std::get_if<std::string>(&found)) co_return ToolResult::failure(*problem);
    EditorModel& editor = *std::get<EditorModel*>(found);
    const bool wanted = on->get<bool>();
    // Turning captions on when they are already on leaves the document as it was, so a custom
    // style survives.
    editor.edit(QStringLiteral("Captions"), editor.undoStack(), [wanted](EditDocument& d) {
      if (!wanted)
        d.captions.reset();
      else if (!d.captions)
        d.captions = CaptionStyle{};
    });
    co_return ToolResult::success(wanted ? "Captions are on." : "Captions are off.");
  });
}

}  // namespace brevanto
