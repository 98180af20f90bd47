/*
 * Has a separate program load the page, then turns the files it leaves in a temporary folder into
 * a PageReading. The program is checked before the folder is made, and page.json is judged before
 * the picture is looked at. Trouble with the program, the folder or the answer surfaces as
 * PageLoadFailure, while a missing or unreadable picture only leaves snapshotPng empty. Results
 * are copied into memory first, because the folder goes when the call ends.
 */
#include "platform/web/PageReading.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/HelperProcess.h"
#include "foundation/Json.h"

namespace brevanto::web {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLargestAnswer = 16u << 20;
constexpr std::uintmax_t kLargestSnapshot = 64u << 20;

// A folder of its own for one read's files, gone afterwards on every path.
struct WorkFolder {
  fs::path path;
  WorkFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "brevanto-page-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable string,
    // and path is taken from it only afterwards.
    if (!::mkdtemp(pattern.data())) throw PageLoadFailure("The page could not be read: no temporary folder.");
    path = pattern;
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

PageReading readPageOffscreen(const std::string& location, bool isFile) {
  return readPageOffscreen(location, isFile, PageReaderOptions{});
}

PageReading readPageOffscreen(const std::string& location, bool isFile, const PageReaderOptions& options) {
  const fs::path program = options.program.empty() ? defaultWebHelper() : options.program;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0)
    throw PageLoadFailure("The page reader (brevanto-web) is not installed.");
  WorkFolder work;
  std::vector<std::string> args = {program.string(), "read-page", location};
  if (isFile) args.emplace_back("--file");
  args.insert(args.end(), {"--out", work.path.string(), "--load-limit", std::to_string(options.loadLimit.count())});
  try {
    // By default 25000 + 35000 = 60000 ms for the whole program, so the page's own limit runs out
    // first and leaves time to write down the failure.
    runHelper(args, work.path / "errors.txt", options.loadLimit + options.programSlack, "page reader");
  } catch (const Error& e) {
    throw PageLoadFailure(e.what());
  }
  Json outcome;
  try {
    outcome = parseJsonFile(work.path / "page.json", ReadBounds(kLargestAnswer));
  } catch (const std::exception&) {
    throw PageLoadFailure("The page reader ended without an answer.");
  }
  if (!outcome.is_object()) throw PageLoadFailure("The page reader ended without an answer.");
  // A failure text wins over a value in the same answer. timedOut counts only as a boolean true;
  // missing or of another type, it means false.
  if (const auto failure = outcome.find("failure"); failure != outcome.end() && failure->is_string()) {
    PageLoadFailure thrown(failure->get<std::string>());
    const auto timedOut = outcome.find("timedOut");
    thrown.timedOut = timedOut != outcome.end() && timedOut->is_boolean() && timedOut->get<bool>();
    throw thrown;
  }
  PageReading reading;
  if (const auto value = outcome.find("value"); value != outcome.end() && value->is_string())
    reading.scriptValue = value->get<std::string>();
  std::error_code ec;
  if (fs::is_regular_file(work.path / "snapshot.png", ec)) {
    try {
      reading.snapshotPng = readFile(work.path / "snapshot.png", ReadBounds(kLargestSnapshot));
    } catch (const std::exception&) {
      reading.snapshotPng.clear();  // no picture; the read itself stands
    }
  }
  return reading;
}

}  // namespace brevanto::web
