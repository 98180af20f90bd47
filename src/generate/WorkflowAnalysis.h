#pragma once
// Thread: any. An API prompt turned into the parts of a runnable flow: the typed
// inputs a person fills in (pictures, videos, sounds, the prompt, the text to avoid,
// seeds and sizes), the kind of result, the model files the graph loads with their
// folders, and notes for the review. The graph is rewritten on the way: every value
// that became an input is replaced by its placeholder {"$in": key}, model file names
// lose their sub-folders, and previews become saves when nothing saves a result.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "generate/ComfyFlow.h"
#include "generate/ComfyNodeInfo.h"
#include "generate/UserFlow.h"
#include "generate/WorkflowConverter.h"

namespace brevanto::WorkflowAnalysis {

struct Result {
  ApiGraph graph;
  std::vector<ComfyFlow::Input> inputs;
  ComfyFlow::Output output = ComfyFlow::Output::image;
  std::vector<ModelFile> models;
  std::vector<std::string> notes;
};

Result analyze(const ApiGraph& prompt, const std::map<std::string, ComfyNodeInfo::Node>& nodes,
               const std::vector<WorkflowConverter::EmbeddedModel>& embedded,
               const std::map<std::string, std::string>& titles);

// The model folder a loader class's input names a file in, or none.
std::optional<std::string> loaderFolder(std::string_view classType, std::string_view input);

// The kind of result a class saves, or none.
std::optional<ComfyFlow::Output> outputKind(std::string_view classType);

// Node ids split at ":" and compared part by part as integers: 5, 12, 12:3, 13.
bool nodeIDPrecedes(std::string_view a, std::string_view b);
std::vector<std::string> sortedNodeIDs(const ApiGraph& graph);

// The base when no input has it as its key, else base_2, base_3, …
std::string uniqueKey(const std::string& base, const std::vector<ComfyFlow::Input>& inputs);

}  // namespace brevanto::WorkflowAnalysis
