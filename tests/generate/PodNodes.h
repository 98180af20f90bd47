#pragma once
// The node catalogue of a pod set up for the shipped flow catalogue, in object_info's
// form: ComfyUI's core classes from the built-in snapshot and the later core classes
// and node packs' classes of tests/fixtures/comfy/pod-nodes.json. The ComfyUI
// stand-ins answer object_info with it, so the program's graph check runs against it.

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto::testing {

inline Json podNodeCatalogue() {
  Json info = parseJson(readFile(BV_SOURCE_DIR "/src/generate/resources/comfy-core-nodes.json")).at("nodes");
  const Json pod = parseJson(readFile(BV_FIXTURES_DIR "/comfy/pod-nodes.json"));
  for (const auto& [name, entry] : pod.at("nodes").items()) info[name] = entry;
  return info;
}

}  // namespace brevanto::testing
