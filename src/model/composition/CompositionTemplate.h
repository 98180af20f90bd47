#pragma once
// Thread: any (plain values; the catalogue is read from a folder it is given). The
// ready-made animated graphics: a description file and a page per template, the
// page's declared variables attached, in the catalogue's editorial order.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/composition/CompositionCheck.h"

namespace brevanto {

struct CompositionTemplate {
  std::string id;  // also the page's base name (id + ".html")
  std::string name;
  std::string category;
  std::string summary;
  double defaultDurationMs = 0;
  std::optional<std::string> credit;
  std::vector<CompositionCheck::Variable> variables;  // never part of the JSON

  bool operator==(const CompositionTemplate&) const = default;
  static CompositionTemplate fromJson(const Json& j);
  Json toJson() const;

  // The template's place in the catalogue; 99 for an id the order does not name.
  static int position(std::string_view id);
  // The templates whose description and page lie at the top of `folder`, in
  // catalogue order. Unreadable or undecodable descriptions and missing pages only
  // shorten the list.
  static std::vector<CompositionTemplate> catalogue(const std::filesystem::path& folder);
  // The first of the list with exactly this id.
  static const CompositionTemplate* named(const std::vector<CompositionTemplate>& list, std::string_view id);
  // The categories of the list in the order they first appear, each once.
  static std::vector<std::string> categories(const std::vector<CompositionTemplate>& list);
};

}  // namespace brevanto
