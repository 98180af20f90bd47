// brevanto read-source URL|FILE [--project P.brevn]: reads a web page, a post on X
// or a Markdown, text, PDF or HTML file, keeps the read in the project's
// sources.json (or, without a project, in the read cache) and says what it found.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "CommandLine.h"
#include "CommandLineTools.h"
#include "Commands.h"
#include "config/Settings.h"
#include "tools/sources/SourceReader.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "Usage: brevanto read-source URL|FILE [--project P.brevn]";

fs::path expandedHome(const std::string& path) {
  if (path == "~" || path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home) / path.substr(path.size() > 1 ? 2 : 1);
  }
  return path;
}

QCoro::Task<int> readAndPrint(std::optional<std::string> url, std::optional<fs::path> file,
                              std::optional<fs::path> bundle) {
  SourceReader::Environment environment;
  environment.oembedURL =
      Settings::standard()->text(SourceReader::kOEmbedURLSetting, std::string(SourceReader::kDefaultOEmbedURL));
  try {
    auto reading = SourceReader::readAndKeep(std::move(url), std::move(file), std::move(bundle), environment);
    const SourceReader::Kept kept = co_await std::move(reading);
    std::printf("%s\n", printable(kept.read.title).c_str());
    if (kept.read.hook) std::printf("  Hook: %s\n", printable(*kept.read.hook).c_str());
    std::printf("  Facts: %zu\n  Saved in %s\n", kept.read.facts.size(), printable(kept.savedIn.string()).c_str());
    co_return 0;
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

int readSourceCommand(const std::vector<std::string>& args) {
  std::optional<std::string> source, project;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--project") {
      if (i + 1 == args.size() || project) return fail(kUsage);
      project = args[++i];
    } else if (source || args[i].starts_with("--")) {
      return fail(kUsage);
    } else {
      source = args[i];
    }
  }
  if (!source || source->empty()) return fail(kUsage);
  std::optional<fs::path> bundle;
  if (project) {
    try {
      bundle = projectFolder(withoutTrailingSlashes(*project)).url;
    } catch (const Error& e) {
      return fail(e.what());
    }
  }
  // A link has a scheme; anything else names a file on this computer.
  if (source->find("://") != std::string::npos) return awaited(readAndPrint(*source, std::nullopt, bundle));
  const fs::path file = expandedHome(*source);
  std::error_code error;
  if (!fs::exists(file, error)) return fail("There is no file " + file.string() + ".");
  return awaited(readAndPrint(std::nullopt, fs::absolute(file), bundle));
}

}  // namespace

int readSource(const std::vector<std::string>& args) { return makeApplication(readSourceCommand, args); }

}  // namespace brevanto::cli
