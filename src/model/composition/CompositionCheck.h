#pragma once
// Thread: any (pure). What a composition page's text tells without loading it: the
// variables it lets its caller fill in, read from its data-composition-variables
// declaration, and the small page-text look-ups that reading needs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"

namespace brevanto {

struct CompositionCheck {
  struct Variable {
    struct Option {
      std::string value, label;
      bool operator==(const Option&) const = default;
    };
    std::string id;
    std::string type;
    std::string label;
    std::optional<StoredJson> defaultValue;  // "default"
    std::optional<std::vector<Option>> options;
    std::optional<double> min, max, step;

    bool operator==(const Variable&) const = default;
    static Variable fromJson(const Json& j);
    Json toJson() const;
  };

  std::vector<Variable> variables;  // in the page's order; empty when none or unreadable
  bool badVariables = false;        // the declaration was there but did not read
  // The data-composition-id of the page's root, the first element that carries one
  // (empty when it has no value). None without a root: the renderer then draws
  // nothing of the page.
  std::optional<std::string> compositionID;

  // The page's root and its declaration: the attribute on the first html tag, else
  // on the element that carries data-composition-id.
  static CompositionCheck lint(std::string_view html);

  // The first opening tag of that name (letter case ignored), "<name ...>" whole.
  static std::optional<std::string_view> firstTag(std::string_view name, std::string_view html);
  // The first tag carrying the attribute.
  static std::optional<std::string_view> firstTagWithAttribute(std::string_view attribute, std::string_view html);
  // An attribute's raw value in one tag (quoted either way, or bare); nothing when absent.
  static std::optional<std::string> attribute(std::string_view name, std::string_view tag);
  // &quot; &apos; &#39; &lt; &gt; &amp; and numeric references.
  static std::string decodeEntities(std::string_view text);
};

}  // namespace brevanto
