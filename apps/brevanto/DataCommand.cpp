// brevanto data: the dataset library from the shell. Adds files and pasted tables,
// lists and describes datasets, runs one read-only statement (as a language model
// would be allowed to with --as-ai), works out insights, removes a dataset.
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

#include "Commands.h"
#include "DataCommands.h"
#include "app/Folders.h"
#include "datasets/DataLibrary.h"
#include "datasets/SQLShape.h"
#include "insights/Insight.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage =
    "Usage: brevanto data add FILE [--name NAME] [--project PATH] | add --paste [--name NAME] | list | describe ID | "
    "query ID SQL [--as-ai] [--limit N] | insights ID | remove ID";
constexpr int kRefusedStatus = 1;
constexpr std::int64_t kQueryRows = 1000;
constexpr std::int64_t kInsightRows = 100'000;

Json listed(const Dataset& d) {
  return Json{{"id", d.id},
              {"name", d.name},
              {"format", rawValue(d.format)},
              {"source", d.source},
              {"rowCount", d.rowCount},
              {"columns", d.columns.size()},
              {"shareRows", d.shareRows},
              {"added", d.toJson()["added"]}};
}

Dataset named(const DataLibrary& library, const std::string& text) {
  const auto found = library.find(text);
  if (!found) throw Error(fmt::format("There's no dataset \"{}\"; brevanto data list shows them.", printable(text)));
  return *found;
}

// --name VALUE style options among the arguments; the rest stay in order.
struct Options {
  std::vector<std::string> plain;
  std::map<std::string, std::string> values;
  std::set<std::string> switches;
};

std::optional<Options> readOptions(const std::vector<std::string>& args, const std::set<std::string>& valued,
                                   const std::set<std::string>& flags) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with("--")) {
      const std::string name = args[i].substr(2);
      if (valued.count(name) && i + 1 < args.size())
        o.values[name] = args[++i];
      else if (flags.count(name))
        o.switches.insert(name);
      else
        return std::nullopt;
    } else {
      o.plain.push_back(args[i]);
    }
  }
  return o;
}

}  // namespace

int data(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  const std::filesystem::path support = applicationSupportFolder();
  if (support.empty()) return fail("There's no application data folder to keep datasets in.");
  DataLibrary library(support / "Data");
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (verb == "add") {
      const auto o = readOptions(rest, {"name", "project"}, {"paste"});
      if (!o) return fail(kUsage);
      const std::optional<std::string> name =
          o->values.count("name") ? std::optional<std::string>(o->values.at("name")) : std::nullopt;
      const std::optional<std::string> project =
          o->values.count("project") ? std::optional<std::string>(o->values.at("project")) : std::nullopt;
      QuietEditorLog quiet;
      Dataset added;
      if (o->switches.count("paste")) {
        if (!o->plain.empty()) return fail(kUsage);
        std::string text;
        char buffer[65536];
        while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
          text.append(buffer, std::size_t(std::cin.gcount()));
          if (text.size() > kLargestImportBytes) break;
        }
        added = library.add(text, DataFormat::paste, name.value_or("Pasted table"), "pasted", "txt", project);
      } else {
        if (o->plain.size() != 1) return fail(kUsage);
        added = library.addFile(o->plain[0], name, project);
      }
      fmt::print("{}\n", dumpForTerminal(listed(added), true));
    } else if (verb == "list") {
      if (!rest.empty()) return fail(kUsage);
      Json out = Json::array();
      for (const Dataset& d : library.list()) out.push_back(listed(d));
      fmt::print("{}\n", dumpForTerminal(out, true));
    } else if (verb == "describe") {
      if (rest.size() != 1) return fail(kUsage);
      fmt::print("{}\n", dumpForTerminal(named(library, rest[0]).toJson(), true));
    } else if (verb == "query") {
      const auto o = readOptions(rest, {"limit"}, {"as-ai"});
      if (!o || o->plain.size() != 2) return fail(kUsage);
      std::int64_t limit = kQueryRows;
      if (o->values.count("limit")) {
        try {
          limit = std::clamp<std::int64_t>(std::stoll(o->values.at("limit")), 0, kInsightRows);
        } catch (const std::exception&) {
          return fail("The limit is a whole number of rows.");
        }
      }
      const Dataset dataset = named(library, o->plain[0]);
      if (o->switches.count("as-ai") && !library.allowsQuery(dataset, o->plain[1])) {
        fmt::print(stderr, "{}\n", SQLShape::refusalMessage());
        return kRefusedStatus;
      }
      const QueryResult result = library.query(dataset, o->plain[1], limit);
      fmt::print(
          "{}\n",
          dumpForTerminal(
              Json{{"columns", result.columns}, {"rows", result.jsonRows()}, {"truncated", result.truncated}}, true));
    } else if (verb == "insights") {
      if (rest.size() != 1) return fail(kUsage);
      const Dataset dataset = named(library, rest[0]);
      const auto insights = Insight::compute(
          dataset, 8, [&](const std::string& sql) { return library.query(dataset, sql, kInsightRows); });
      Json list = Json::array();
      for (const Insight& i : insights) list.push_back(i.toJson());
      Json charts = Json::array();
      for (const ChartSpec& c : Insight::suggestedCharts(dataset, insights)) charts.push_back(c.toJson());
      fmt::print("{}\n", dumpForTerminal(Json{{"insights", list}, {"charts", charts}}, true));
    } else if (verb == "remove") {
      if (rest.size() != 1) return fail(kUsage);
      library.remove(rest[0]);
      fmt::print("Removed the dataset {}.\n", printable(rest[0]));
    } else {
      return fail(kUsage);
    }
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
