/*
 * Turns chart requests and their literal data into JSON and back. Each enum has one table of names
 * that serves both directions, so what toJson() writes is what fromJson() accepts. ChartSpec hands
 * its literal values to ChartData for the nested object. Reading starts from a default object and
 * fills it key by key; a missing optional key leaves a default or an empty optional, while an
 * unknown enum name throws.
 */
#include "charts/ChartSpec.h"

#include <nlohmann/json.hpp>

#include "foundation/Json.h"

namespace brevanto {

namespace {

// These names are the stored form, so changing one makes existing JSON unreadable; note bar_race
// for barRace. A new ChartType needs a row here: without one it is written as an empty name, which
// fromJson() refuses.
constexpr std::pair<ChartType, std::string_view> kTypes[] = {
    {ChartType::bar, "bar"},          {ChartType::line, "line"},       {ChartType::area, "area"},
    {ChartType::pie, "pie"},          {ChartType::donut, "donut"},     {ChartType::scatter, "scatter"},
    {ChartType::barRace, "bar_race"}, {ChartType::counter, "counter"}, {ChartType::gauge, "gauge"},
    {ChartType::map, "map"},          {ChartType::table, "table"}};

// A linear search, ample for tables this short. A value without a row gives an empty view;
// otherwise the view points at a string literal and stays valid for good.
template <typename E, std::size_t N>
std::string_view nameIn(const std::pair<E, std::string_view> (&table)[N], E value) {
  for (const auto& [e, name] : table)
    if (e == value) return name;
  return {};
}

// The fallback stands in only for an absent value. A name that is present but unknown throws, so a
// misspelling does not quietly become the default: a sort of "up" fails with a message that quotes
// both the key and the text.
template <typename E, std::size_t N>
E readIn(const std::pair<E, std::string_view> (&table)[N], const Json& json, std::string_view key, E fallback) {
  const auto text = readOptional<std::string>(json, key);
  if (!text) return fallback;
  for (const auto& [e, name] : table)
    if (name == *text) return e;
  throw Error("The chart's " + std::string(key) + " \"" + *text + "\" is not one of its kinds.");
}

// Here and in the tables below, "none" is a choice of its own and not the same as leaving the key
// out: without an aggregate key the chart sums, with "none" it does not.
constexpr std::pair<ChartSpec::Aggregate, std::string_view> kAggregates[] = {
    {ChartSpec::Aggregate::sum, "sum"}, {ChartSpec::Aggregate::avg, "avg"}, {ChartSpec::Aggregate::count, "count"},
    {ChartSpec::Aggregate::min, "min"}, {ChartSpec::Aggregate::max, "max"}, {ChartSpec::Aggregate::none, "none"}};
constexpr std::pair<ChartSpec::Sort, std::string_view> kSorts[] = {{ChartSpec::Sort::desc, "desc"},
                                                                   {ChartSpec::Sort::asc, "asc"},
                                                                   {ChartSpec::Sort::x, "x"},
                                                                   {ChartSpec::Sort::none, "none"}};
constexpr std::pair<ChartSpec::Theme, std::string_view> kThemes[] = {{ChartSpec::Theme::dark, "dark"},
                                                                     {ChartSpec::Theme::light, "light"}};
constexpr std::pair<ChartSpec::Palette, std::string_view> kPalettes[] = {{ChartSpec::Palette::standard, "standard"},
                                                                         {ChartSpec::Palette::brand, "brand"}};
constexpr std::pair<ChartSpec::Animation, std::string_view> kAnimations[] = {
    {ChartSpec::Animation::grow, "grow"}, {ChartSpec::Animation::fade, "fade"}, {ChartSpec::Animation::none, "none"}};

}  // namespace

std::string_view rawValue(ChartType type) { return nameIn(kTypes, type); }

// The match is exact, case included: "bar_race" is found, "barRace" and "Bar" are not.
std::optional<ChartType> chartTypeNamed(std::string_view text) {
  for (const auto& [e, name] : kTypes)
    if (name == text) return e;
  return std::nullopt;
}

Json ChartData::toJson() const {
  Json list = Json::array();
  // Braced pairs that each begin with a string become a JSON object, not an array of arrays.
  for (const Series& s : series) list.push_back(Json{{"name", s.name}, {"values", s.values}});
  Json j{{"labels", labels}, {"series", list}};
  // The optionals are tested for presence, not for content: an empty list that is present is still
  // written, so it reads back as present and compares equal.
  if (periods) j["periods"] = *periods;
  if (xs) j["xs"] = *xs;
  if (columns) j["columns"] = *columns;
  if (cells) j["cells"] = *cells;
  return j;
}

ChartData ChartData::fromJson(const Json& json) {
  requireObject(json);
  ChartData d;
  d.labels = readOptionalOr<std::vector<std::string>>(json, "labels", {});
  // A series value that is missing or not an array counts as no series, but within an array each
  // entry needs its name and its values.
  if (const Json* list = findKey(json, "series"); list && list->is_array())
    for (const Json& s : *list)
      d.series.push_back(Series{readRequired<std::string>(s, "name"), readRequired<std::vector<double>>(s, "values")});
  d.periods = readOptional<std::vector<std::string>>(json, "periods");
  d.xs = readOptional<std::vector<double>>(json, "xs");
  d.columns = readOptional<std::vector<std::string>>(json, "columns");
  d.cells = readOptional<std::vector<std::vector<std::string>>>(json, "cells");
  return d;
}

Json ChartSpec::toJson() const {
  // These are written even when they hold their defaults, so the stored chart keeps its look
  // should a default in the reader ever change.
  Json j{{"type", rawValue(type)},
         {"title", title},
         {"subtitle", subtitle},
         {"y", y},
         {"aggregate", nameIn(kAggregates, aggregate)},
         {"sort", nameIn(kSorts, sort)},
         {"theme", nameIn(kThemes, theme)},
         {"palette", nameIn(kPalettes, palette)},
         {"animation", nameIn(kAnimations, animation)},
         {"durationMs", durationMs},
         {"prefix", prefix},
         {"suffix", suffix}};
  if (dataset) j["dataset"] = *dataset;
  if (sql) j["sql"] = *sql;
  if (x) j["x"] = *x;
  if (series) j["series"] = *series;
  if (time) j["time"] = *time;
  if (limit) j["limit"] = *limit;
  if (values) j["values"] = values->toJson();
  if (decimals) j["decimals"] = *decimals;
  if (target) j["target"] = *target;
  return j;
}

// The defaults given here repeat the member initialisers in the header and must change with them;
// otherwise a chart read from sparse JSON differs from one built in code.
ChartSpec ChartSpec::fromJson(const Json& json) {
  requireObject(json);
  ChartSpec c;
  const auto type = chartTypeNamed(readRequired<std::string>(json, "type"));
  // The type is the one enum without a fallback, so it goes through chartTypeNamed() instead of
  // readIn().
  if (!type) throw Error("The chart's type is not one of its kinds.");
  c.type = *type;
  c.title = readOptionalOr<std::string>(json, "title", "");
  c.subtitle = readOptionalOr<std::string>(json, "subtitle", "");
  c.dataset = readOptional<std::string>(json, "dataset");
  c.sql = readOptional<std::string>(json, "sql");
  c.x = readOptional<std::string>(json, "x");
  c.y = readOptionalOr<std::vector<std::string>>(json, "y", {});
  c.series = readOptional<std::string>(json, "series");
  c.time = readOptional<std::string>(json, "time");
  c.aggregate = readIn(kAggregates, json, "aggregate", Aggregate::sum);
  c.sort = readIn(kSorts, json, "sort", Sort::none);
  c.limit = readOptional<std::int64_t>(json, "limit");
  // An explicit null means no literal data. Without this test it would go on to
  // ChartData::fromJson(), which asks for an object.
  if (const Json* v = findKey(json, "values"); v && !v->is_null()) c.values = ChartData::fromJson(*v);
  c.theme = readIn(kThemes, json, "theme", Theme::dark);
  c.palette = readIn(kPalettes, json, "palette", Palette::standard);
  c.animation = readIn(kAnimations, json, "animation", Animation::grow);
  c.durationMs = readOptionalOr<double>(json, "durationMs", 6000);
  c.prefix = readOptionalOr<std::string>(json, "prefix", "");
  c.suffix = readOptionalOr<std::string>(json, "suffix", "");
  c.decimals = readOptional<std::int64_t>(json, "decimals");
  c.target = readOptional<double>(json, "target");
  return c;
}

}  // namespace brevanto
