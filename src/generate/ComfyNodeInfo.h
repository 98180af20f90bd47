#pragma once
// Thread: any. The ComfyUI node catalogue: which node classes exist and what inputs
// (names, types, optional or not, choices, defaults, bounds, the seed flag) and
// outputs each has. It comes from the built-in snapshot of a core installation
// (the resource "comfy-core-nodes.json", used whenever no pod answers) or from a
// live server's object_info, which also lists its node packs' classes.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace brevanto {

struct ComfyNodeInfo {
  struct Input {
    std::string name;
    // "INT", "FLOAT", "STRING", "BOOLEAN", "COMBO", a link type, or "*" when unreadable.
    std::string type;
    bool optional = false;
    std::optional<std::vector<std::string>> options;  // a list input's choices
    std::optional<Json> defaultValue;
    std::optional<double> min, max;
    bool controlAfterGenerate = false;  // seed-like inputs
    bool operator==(const Input&) const = default;
  };

  struct Node {
    std::string name;
    std::vector<Input> inputs;         // required first, then optional, each in declared order
    std::vector<std::string> outputs;  // output types by slot
    std::string category;
    std::string module;
    bool operator==(const Node&) const = default;

    // One object_info entry; malformed parts are skipped or take empty values.
    static Node fromObjectInfo(std::string name, const Json& entry);
    // The first input with exactly this name.
    const Input* input(std::string_view name) const;
    // The inputs of a widget type, in input order.
    std::vector<const Input*> widgetInputs() const;
  };

  std::map<std::string, Node> nodes;
  std::string source;  // "snapshot", "pod", "none", or the snapshot's "comfyTag"
  bool operator==(const ComfyNodeInfo&) const = default;

  static bool isWidgetType(std::string_view type);

  // Catalogue bytes: an object_info answer, or {"nodes": {...}, "comfyTag": "..."}.
  // Throws DecodingError for text that isn't JSON and ImportError notJSON when the
  // top level isn't an object.
  static ComfyNodeInfo fromData(std::string_view data, std::string source);
  // A server's decoded object_info (class name to entry).
  static ComfyNodeInfo fromObjectInfo(const Json& objectInfo, std::string source);
  // The built-in catalogue, read once; empty with source "none" when unreadable.
  static const ComfyNodeInfo& snapshot();

  const Node* node(std::string_view className) const;
};

}  // namespace brevanto
