#pragma once
// Thread: any. ComfyUI workflows in either of their two formats turned into one API
// prompt (node id to {"class_type", "inputs", "_meta"}), with what is learned on the
// way: node titles, classes the node catalogue doesn't know, model files the
// workflow names, notes for the person and the node packs nodes say they come from.
//
// The editor's format is flattened first (subgraph instances expanded, node ids
// scoped as "3:12:7", size limits applied), widget values are matched to input names
// (stepping over the seed's control value) and every link is followed to its real
// producer through reroutes, primitives, get and set pairs, subgraph borders and
// bypassed or muted nodes. Pure functions: no state, no files, nothing thrown.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "generate/ComfyNodeInfo.h"

namespace brevanto::WorkflowConverter {

enum class Format { ui, api };
std::string_view formatName(Format format);

struct EmbeddedModel {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> directory;
  bool operator==(const EmbeddedModel&) const = default;
  auto operator<=>(const EmbeddedModel&) const = default;
  static EmbeddedModel fromJson(const Json& j);
  Json toJson() const;
};

struct PackHint {
  std::string id;
  std::optional<std::string> version;
  bool operator==(const PackHint&) const = default;
};

struct Result {
  std::map<std::string, Json> prompt;
  std::map<std::string, std::string> titles;
  std::map<std::string, std::vector<std::string>> unknownClasses;  // each list in text order
  std::vector<EmbeddedModel> models;                               // without repeats, first met first
  std::vector<std::string> notes;
  std::map<std::string, PackHint> packHints;
};

// Editor-only node classes, never sent to the server.
const std::set<std::string, std::less<>>& uiOnlyTypes();

// The size limits of a flattened graph.
inline constexpr int kDeepestNesting = 11;
inline constexpr std::size_t kMostNodes = 20000;
inline constexpr std::size_t kMostLinks = 60000;
// The most links one input's chain follows.
inline constexpr std::size_t kLongestChain = 64;

// The format of a parsed value and the object holding the workflow (which may lie
// inside it under "workflow", "prompt" or "output", as an object or as JSON text).
std::optional<std::pair<Format, Json>> detect(const Json& value);

Result convertUI(const Json& document, const ComfyNodeInfo& catalogue);
Result convertAPI(const Json& prompt, const std::map<std::string, ComfyNodeInfo::Node>& nodes);

// "3:12:7": the scope, ":" and the value's id text (its integer, its text, else "?").
std::string flatID(std::string_view scope, const Json* value);

// ---- widget values --------------------------------------------------------------

struct Widget {
  std::string name;
  bool isInteger = false;
};
// The stored values (a list in widget order, or an object by name) under the
// widgets' names; the control value or the old toggle behind a seed-like integer
// widget is stepped over.
std::map<std::string, Json> assignWidgets(const std::vector<Widget>& widgets, const Json* values);
// One entry of a UI node's "inputs" that carries a widget.
std::optional<Widget> widgetInput(const Json& input);

}  // namespace brevanto::WorkflowConverter
