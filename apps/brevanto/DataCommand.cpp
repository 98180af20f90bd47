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
#include "DataReading.h"
#include "datasets/DataLibrary.h"
#include "datasets/SQLShape.h"
#include "insights/Insight.h"

namespace brevanto::cli {

namespace {

constexpr std::int64_t kInsightRows = 100'000;

}  // namespace

int data(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kDataUsage);
  if (readsData(args[0])) return readData(args);
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    DataLibrary library(dataFolder());
    if (verb == "add") {
      const auto o = readDataOptions(rest, {"name", "project"}, {"paste"});
      if (!o) return fail(kDataUsage);
      const std::optional<std::string> name =
          o->values.count("name") ? std::optional<std::string>(o->values.at("name")) : std::nullopt;
      const std::optional<std::string> project =
          o->values.count("project") ? std::optional<std::string>(o->values.at("project")) : std::nullopt;
      QuietEditorLog quiet;
      Dataset added;
      if (o->switches.count("paste")) {
        if (!o->plain.empty()) return fail(kDataUsage);
        std::string text;
        char buffer[65536];
        while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
          text.append(buffer, std::size_t(std::cin.gcount()));
          if (text.size() > kLargestImportBytes) break;
        }
        added = library.add(text, DataFormat::paste, name.value_or("Pasted table"), "pasted", "txt", project);
      } else {
        if (o->plain.size() != 1) return fail(kDataUsage);
        added = library.addFile(o->plain[0], name, project);
      }
      fmt::print("{}\n", dumpForTerminal(listedDataset(added), true));
    } else if (verb == "insights") {
      if (rest.size() != 1) return fail(kDataUsage);
      const Dataset dataset = namedDataset(library, rest[0]);
      const auto insights = Insight::compute(
          dataset, 8, [&](const std::string& sql) { return library.query(dataset, sql, kInsightRows); });
      Json list = Json::array();
      for (const Insight& i : insights) list.push_back(i.toJson());
      Json charts = Json::array();
      for (const ChartSpec& c : Insight::suggestedCharts(dataset, insights)) charts.push_back(c.toJson());
      fmt::print("{}\n", dumpForTerminal(Json{{"insights", list}, {"charts", charts}}, true));
    } else if (verb == "remove") {
      if (rest.size() != 1) return fail(kDataUsage);
      library.remove(rest[0]);
      fmt::print("Removed the dataset {}.\n", printable(rest[0]));
    } else {
      return fail(kDataUsage);
    }
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
