#pragma once
// Thread: any. The assistant builds or edits a flow's ComfyUI graph one operation at a
// time (add, set, remove and swap nodes, set model files, expose node inputs as flow
// inputs and fix them again), and the finished graph is checked against the node
// catalogue. Nothing fails as a whole: every operation that can't be carried out, and
// everything that would keep ComfyUI from running the graph, is one sentence naming
// the argument to pass or the step to take first. Nothing is saved.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "generate/ComfyFlow.h"
#include "generate/ComfyNodeInfo.h"
#include "generate/UserFlow.h"

namespace brevanto::FlowComposer {

using Classes = std::map<std::string, ComfyNodeInfo::Node>;

struct Outcome {
  ComfyFlow flow;
  std::vector<ModelFile> models;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> unknownClasses;
};

Outcome apply(const std::vector<Json>& operations, const ComfyFlow& base, const std::vector<ModelFile>& models,
              const Classes& nodes);

struct Validation {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> unknownClasses;
};
Validation validate(const ComfyFlow& flow, const Classes& nodes);

// A value as messages show it: whole numbers below 10^15 as integers.
std::string shownValue(const Json& value);
// Equal, either "*", or a shared comma-separated part.
bool typesFit(const std::string& a, const std::string& b);
std::optional<std::size_t> slotIndex(const Json& slot, std::size_t count);
bool containsPlaceholder(const Json& value, const std::string& key);
Json substitute(const Json& value, const std::string& key, const Json& with);
std::string nextNodeID(const ApiGraph& graph);
ComfyFlow::Kind inferredKind(const ComfyNodeInfo::Input* definition, const std::optional<Json>& value);

}  // namespace brevanto::FlowComposer
