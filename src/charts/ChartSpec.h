#pragma once
// Thread: any. A chart request: what kind of chart of which dataset's columns (or of
// literal data), aggregated and sorted how, in which look, for how long.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

enum class ChartType { bar, line, area, pie, donut, scatter, barRace, counter, gauge, map, table };
std::string_view rawValue(ChartType type);  // "bar", ..., "bar_race", ...
std::optional<ChartType> chartTypeNamed(std::string_view text);

// Literal chart data: labels with one or more named series of values.
struct ChartData {
  struct Series {
    std::string name;
    std::vector<double> values;
    bool operator==(const Series&) const = default;
  };
  std::vector<std::string> labels;
  std::vector<Series> series;
  std::optional<std::vector<std::string>> periods;
  std::optional<std::vector<double>> xs;
  std::optional<std::vector<std::string>> columns;
  std::optional<std::vector<std::vector<std::string>>> cells;

  bool operator==(const ChartData&) const = default;
  Json toJson() const;
  static ChartData fromJson(const Json& json);
};

struct ChartSpec {
  enum class Aggregate { sum, avg, count, min, max, none };
  enum class Sort { desc, asc, x, none };
  enum class Theme { dark, light };
  enum class Palette { standard, brand };
  enum class Animation { grow, fade, none };

  ChartType type = ChartType::bar;
  std::string title;
  std::string subtitle;
  std::optional<std::string> dataset;
  std::optional<std::string> sql;
  std::optional<std::string> x;
  std::vector<std::string> y;
  std::optional<std::string> series;
  std::optional<std::string> time;
  Aggregate aggregate = Aggregate::sum;
  Sort sort = Sort::none;
  std::optional<std::int64_t> limit;
  std::optional<ChartData> values;
  Theme theme = Theme::dark;
  Palette palette = Palette::standard;
  Animation animation = Animation::grow;
  double durationMs = 6000;
  std::string prefix;
  std::string suffix;
  std::optional<std::int64_t> decimals;
  std::optional<double> target;

  bool operator==(const ChartSpec&) const = default;
  // Every field by its name; absent optionals left out.
  Json toJson() const;
  static ChartSpec fromJson(const Json& json);
};

}  // namespace brevanto
