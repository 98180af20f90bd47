#pragma once
// Thread: any (pure). What a composition page's text tells without loading it: what
// will not draw the way its author expects (findings in rule order), how it must be
// drawn (the verdict), its root's id, length and size, the variables it lets its
// caller fill in, and the small page-text look-ups that reading needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"

namespace brevanto {

struct CompositionCheck {
  enum class Severity { error, warning, info };
  // native: the program draws it; needsConversion: GSAP to swap first; needsWorker:
  // only the outside renderer draws it (video, audio); invalid: it cannot be drawn.
  enum class Verdict { native, needsConversion, needsWorker, invalid };

  struct Finding {
    std::string code;  // snake_case, such as "network_access"
    Severity severity = Severity::warning;
    std::string message, fix;

    bool operator==(const Finding&) const = default;
    static Finding fromJson(const Json& j);
    Json toJson() const;
  };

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

  std::vector<Finding> findings;  // in the order the rules ran
  Verdict verdict = Verdict::invalid;
  std::vector<Variable> variables;  // in the page's order; empty when none or unreadable
  bool badVariables = false;        // the declaration was there but did not read
  // The data-composition-id of the page's root, the first element that carries one
  // (empty when it has no value). None without a root: the renderer then draws
  // nothing of the page.
  std::optional<std::string> compositionID;
  // The root's data-duration (seconds), data-width and data-height, as written in
  // quotes; none when absent or not numbers.
  std::optional<double> durationSeconds;
  std::optional<std::int64_t> width, height;

  bool operator==(const CompositionCheck&) const = default;
  // The findings, verdict, root facts and variables (check_composition's answer).
  Json toJson() const;
  static std::vector<Finding> errorFindings(const std::vector<Finding>& findings);
  // Whether the page hands a timeline to the renderer's seek (window.__bvAnime or
  // window.__timelines).
  static bool registersTimeline(std::string_view html);

  // The page's findings and verdict, its root and its declaration: the attribute on
  // the first html tag, else on the element that carries data-composition-id.
  // Pages over kLargestPage are judged invalid unread.
  static CompositionCheck lint(std::string_view html);
  static constexpr std::size_t kLargestPage = 5'000'000;

  // The first opening tag of that name (letter case ignored), "<name ...>" whole.
  static std::optional<std::string_view> firstTag(std::string_view name, std::string_view html);
  // The first tag carrying the attribute.
  static std::optional<std::string_view> firstTagWithAttribute(std::string_view attribute, std::string_view html);
  // An attribute's raw value in one tag (quoted either way, or bare); nothing when absent.
  static std::optional<std::string> attribute(std::string_view name, std::string_view tag);
  // &quot; &apos; &#39; &lt; &gt; &amp; and numeric references.
  static std::string decodeEntities(std::string_view text);
};

template <>
struct EnumTable<CompositionCheck::Severity> {
  using S = CompositionCheck::Severity;
  static constexpr std::array<std::pair<S, std::string_view>, 3> entries{{
      {S::error, "error"},
      {S::warning, "warning"},
      {S::info, "info"},
  }};
};
template <>
struct EnumTable<CompositionCheck::Verdict> {
  using V = CompositionCheck::Verdict;
  static constexpr std::array<std::pair<V, std::string_view>, 4> entries{{
      {V::native, "native"},
      {V::needsConversion, "needsConversion"},
      {V::needsWorker, "needsWorker"},
      {V::invalid, "invalid"},
  }};
};

}  // namespace brevanto
