#pragma once
// The dataset commands that only read the library (list, describe, query): the
// reading half of `brevanto data`.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "datasets/DataLibrary.h"
#include "foundation/Json.h"

namespace brevanto::cli {

extern const char* const kDataUsage;

// Whether `verb` is one of the reading forms that readData answers.
bool readsData(const std::string& verb);
// `data list`, `data describe ID`, `data query ID SQL [--as-ai] [--limit N]`: the
// arguments after "data". The exit status; failures are one sentence on stderr.
int readData(const std::vector<std::string>& args);

// The Data folder of the application-support folder; throws Error when the system
// names no such place.
std::filesystem::path dataFolder();
// A dataset as the list prints it.
Json listedDataset(const Dataset& d);
// The dataset an id, a name or "latest" names; throws Error with the sentence that
// says so when none does.
Dataset namedDataset(const DataLibrary& library, const std::string& text);

// --name VALUE style options among the arguments; the rest stay in order.
struct DataOptions {
  std::vector<std::string> plain;
  std::map<std::string, std::string> values;
  std::set<std::string> switches;
};
std::optional<DataOptions> readDataOptions(const std::vector<std::string>& args, const std::set<std::string>& valued,
                                           const std::set<std::string>& flags);

}  // namespace brevanto::cli
