// ComfyUI workflows from anyone: the format detection, the conversion of the
// editor's graph (subgraphs, links, widget values) and of the server's prompt, the
// analysis of the prompt into a flow, and the draft made from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/OutsideJson.h"
#include "generate/WorkflowAnalysis.h"
#include "generate/WorkflowConverter.h"
#include "generate/WorkflowImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = tryParseJsonDocument(text);
  if (!value) return 0;
  const ComfyNodeInfo& info = ComfyNodeInfo::snapshot();
  // The input as a document in each format, whatever it looks like.
  const WorkflowConverter::Result ui = WorkflowConverter::convertUI(*value, info);
  const WorkflowConverter::Result api = WorkflowConverter::convertAPI(*value, info.nodes);
  WorkflowAnalysis::analyze(ui.prompt, info.nodes, ui.models, ui.titles);
  WorkflowAnalysis::analyze(api.prompt, info.nodes, api.models, api.titles);
  if (const auto found = WorkflowConverter::detect(*value)) {
    try {
      const WorkflowImporter::Draft draft = WorkflowImporter::draftFrom(found->second, found->first, info, {}, {}, {});
      UserFlow::fromJson(draft.flow.toJson());
    } catch (const Error&) {
    }
  }
  return 0;
}
