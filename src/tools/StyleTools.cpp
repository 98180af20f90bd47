// Edit styles for the assistant: list_styles shows the built-in styles, and
// apply_style gives a whole edit one of them as one undo step.
#include <algorithm>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/edit/ApplyStyle.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

Json styleSummary(const EditStyle& style) {
  return {{"id", style.id},
          {"name", style.name},
          {"summary", style.summary},
          {"captions", style.captions.preset},
          {"accent", style.palette.accent},
          {"layout", style.design.value_or("camera bubble")},
          {"tall_layout", style.tallDesign.value_or("screen fills")},
          {"grade", style.grade && style.grade->look ? std::string(toText(*style.grade->look)) : "none"}};
}

bool hasCameraTrack(const Manifest& manifest) {
  return std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) != manifest.tracks.end();
}

QCoro::Task<ToolValue> applyNamedStyle(ToolHost& host, Json arguments) {
  const EditStyle* style = EditStyle::builtIn(stringArgument(arguments, "style").value_or(""));
  if (style == nullptr) throw ToolError("Unknown style; see list_styles.");
  ProjectContext context = callerContext(host, arguments);
  EditDocument document = context.document;
  applyStyle(*style, document, host.layoutDesigns(), hasCameraTrack(context.manifest));
  const std::string answer = "Applied " + style->name + ".";
  co_await editProject(std::move(document), std::move(context), QString::fromLatin1("Style"));
  co_return Json(answer);
}

}  // namespace

std::vector<AgentTool> styleTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<std::string> ids;
  for (const auto& s : EditStyle::builtIns()) ids.push_back(s.id);

  std::vector<AgentTool> tools;
  AgentTool list;
  list.name = "list_styles";
  list.title = "List edit styles";
  list.description =
      "The built-in edit styles, each one look for a whole video: id, name, summary, caption preset, accent colour, "
      "layout, tall layout and colour grade.";
  list.readOnly = true;
  list.remote = true;
  list.run = [](Json) -> QCoro::Task<ToolValue> {
    Json out = Json::array();
    for (const auto& s : EditStyle::builtIns()) out.push_back(styleSummary(s));
    co_return out;
  };
  tools.push_back(std::move(list));

  AgentTool apply;
  apply.name = "apply_style";
  apply.title = "Apply edit style";
  apply.description =
      "Give the whole video one edit style from list_styles: captions, brand colours and font, canvas, camera "
      "bubble, layout, colour grade and zoom blur. Cuts, media, tracks, graphics and per-segment layouts stay.";
  apply.properties = {{"project", projectProperty()}, {"style", stringProperty("The style's id", ids)}};
  apply.required = {"style"};
  apply.remote = true;
  apply.run = [h](Json arguments) { return applyNamedStyle(*h, std::move(arguments)); };
  tools.push_back(std::move(apply));
  return tools;
}

}  // namespace brevanto
