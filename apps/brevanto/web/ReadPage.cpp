/*
 * Parses the command words into a request, has the page read, and leaves the result as files. Bad
 * arguments return 64 before the folder is made. A PageLoadFailure is a result like another: it
 * goes into page.json and the status stays 0, while other exceptions pass to the caller. page.json
 * is written last, after the picture.
 */
#include "ReadPage.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/web/PageLoader.h"

namespace brevanto::web {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "Usage: brevanto read-page LOCATION [--file] --out DIR [--load-limit MS]";

struct Request {
  std::string location;
  bool isFile = false;
  fs::path out;
  std::chrono::milliseconds loadLimit = kPageLoadLimit;
};

std::optional<Request> parse(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return std::nullopt;
  Request r;
  r.location = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& key = args[i];
    if (key == "--file") {
      r.isFile = true;
      continue;
    }
    // Options other than --file take a value, so one at the end of the line is refused.
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& value = args[++i];
    if (key == "--out") {
      r.out = value;
    } else if (key == "--load-limit") {
      try {
        std::size_t used = 0;
        const double ms = std::stod(value, &used);
        // The length test refuses trailing text such as "500ms", and the negated range also
        // refuses NaN, which fails every comparison. 1500.6 passes and rounds to 1501.
        if (used != value.size() || !(ms >= 1 && ms <= 600000)) return std::nullopt;
        r.loadLimit = std::chrono::milliseconds(std::lround(ms));
      } catch (const std::exception&) {
        // stod throws when the text holds no number or one too large for a double.
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (r.out.empty()) return std::nullopt;
  return r;
}

std::string text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

int readPageCommand(const std::vector<std::string>& args) {
  const auto request = parse(args);
  if (!request) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 64;
  }
  fs::create_directories(request->out);
  Json outcome = Json::object();
  try {
    const PageReading reading = readPageHere(request->location, request->isFile, request->loadLimit);
    outcome["value"] = reading.scriptValue ? Json(*reading.scriptValue) : Json(nullptr);
    if (!reading.snapshotPng.empty()) writeFileAtomically(request->out / "snapshot.png", reading.snapshotPng);
  } catch (const PageLoadFailure& failure) {
    // Replaces the whole object, so page.json never holds both "value" and "failure".
    outcome = Json{{"failure", failure.what()}, {"timedOut", failure.timedOut}};
  }
  writeFileAtomically(request->out / "page.json", text(outcome));
  return 0;
}

}  // namespace brevanto::web
