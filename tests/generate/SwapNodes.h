#pragma once
// The node catalogue a ComfyUI with the person-swap node packs answers, in
// object_info's form: the pod catalogue the shipped flows are checked against.

#include "foundation/Json.h"
#include "generate/PodNodes.h"

namespace brevanto::testing {

inline Json swapNodeCatalogue() { return podNodeCatalogue(); }

}  // namespace brevanto::testing
