#include "DataReading.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include <fmt/format.h>

#include "Commands.h"
#include "datasets/SQLShape.h"
#include "log/SystemFolders.h"

namespace brevanto::cli {

const char* const kDataUsage =
    "Usage: brevanto data add FILE [--name NAME] [--project PATH] | add --paste [--name NAME] | list | describe ID | "
    "query ID SQL [--as-ai] [--limit N] | insights ID | remove ID";

namespace {

constexpr int kRefusedStatus = 1;
constexpr std::int64_t kQueryRows = 1000;
constexpr std::int64_t kLargestQueryRows = 100'000;

}  // namespace

bool readsData(const std::string& verb) { return verb == "list" || verb == "describe" || verb == "query"; }

std::filesystem::path dataFolder() {
  const std::filesystem::path support = applicationSupportFolder();
  if (support.empty()) throw Error("There's no application data folder to keep datasets in.");
  return support / "Data";
}

Json listedDataset(const Dataset& d) {
  return Json{{"id", d.id},
              {"name", d.name},
              {"format", rawValue(d.format)},
              {"source", d.source},
              {"rowCount", d.rowCount},
              {"columns", d.columns.size()},
              {"shareRows", d.shareRows},
              {"added", d.toJson()["added"]}};
}

Dataset namedDataset(const DataLibrary& library, const std::string& text) {
  const auto found = library.find(text);
  if (!found) throw Error(fmt::format("There's no dataset \"{}\"; brevanto data list shows them.", printable(text)));
  return *found;
}

std::optional<DataOptions> readDataOptions(const std::vector<std::string>& args, const std::set<std::string>& valued,
                                           const std::set<std::string>& flags) {
  DataOptions o;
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

int readData(const std::vector<std::string>& args) {
  if (args.empty() || !readsData(args[0])) return fail(kDataUsage);
  const std::string& verb = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    const DataLibrary library(dataFolder());
    if (verb == "list") {
      if (!rest.empty()) return fail(kDataUsage);
      Json out = Json::array();
      for (const Dataset& d : library.list()) out.push_back(listedDataset(d));
      fmt::print("{}\n", dumpForTerminal(out, true));
    } else if (verb == "describe") {
      if (rest.size() != 1) return fail(kDataUsage);
      fmt::print("{}\n", dumpForTerminal(namedDataset(library, rest[0]).toJson(), true));
    } else {
      const auto o = readDataOptions(rest, {"limit"}, {"as-ai"});
      if (!o || o->plain.size() != 2) return fail(kDataUsage);
      std::int64_t limit = kQueryRows;
      if (o->values.count("limit")) {
        try {
          limit = std::clamp<std::int64_t>(std::stoll(o->values.at("limit")), 0, kLargestQueryRows);
        } catch (const std::exception&) {
          return fail("The limit is a whole number of rows.");
        }
      }
      const Dataset dataset = namedDataset(library, o->plain[0]);
      if (o->switches.count("as-ai") && !library.allowsQuery(dataset, o->plain[1])) {
        fmt::print(stderr, "{}\n", SQLShape::refusalMessage());
        return kRefusedStatus;
      }
      const QueryResult result = library.query(dataset, o->plain[1], limit);
      fmt::print(
          "{}\n",
          dumpForTerminal(
              Json{{"columns", result.columns}, {"rows", result.jsonRows()}, {"truncated", result.truncated}}, true));
    }
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
