// brevanto delivery PROJECT.brevn: how the take was delivered (pace, fillers,
// looking away, tips) as JSON.
// brevanto footage PROJECT.brevn [--search QUERY] [--limit N]: the project's footage
// index (built once and stored in the project), or the moments matching a query.
// brevanto storyboard PROJECT.brevn [BEAT] [--limit N]: the scenes of the take, or
// the scenes ranked for one beat of a story, as the story board tools and the
// storyboard sheet collect them (a drone clip's with its move and place).
#include <fmt/format.h>

#include <charconv>
#include <csignal>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>

#include "CommandLineTools.h"
#include "Commands.h"
#include "StopOnSignals.h"
#include "assistant/decisions/DecisionClient.h"
#include "assistant/decisions/WordDistances.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/analysis/StoryBoard.h"
#include "recorded/DeliveryMeasure.h"
#include "recorded/FootageIndexBuild.h"
#include "tools/StoryBoardTools.h"

namespace brevanto::cli {

namespace {

constexpr const char* kDeliveryUsage = "Usage: brevanto delivery PROJECT.brevn";
constexpr const char* kFootageUsage = "Usage: brevanto footage PROJECT.brevn [--search QUERY] [--limit N]";
constexpr const char* kStoryboardUsage = "Usage: brevanto storyboard PROJECT.brevn [BEAT] [--limit N]";

// The footage search tool's gap between frames of one moment.
constexpr double kMergeMs = 6000;

std::optional<long> count(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The distances between the query's words and the label words, asked of the
// decision model when one is set up; without it, no answers (exact and prefix
// matches still count).
FootageIndex::WordSimilarity askedWordDistances(const std::vector<std::string>& terms,
                                                const std::vector<std::string>& words) {
  if (terms.empty() || words.empty()) return {};
  std::optional<QCoreApplication> application;
  int argc = 1;
  char name[] = "brevanto";
  char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) application.emplace(argc, argv);
  const auto settings = Settings::standard();
  const auto client =
      DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared());
  if (!client) return {};
  awaited(askWordDistances(*client, terms, words));
  return cachedWordDistances();
}

// The scenes the story board collects for the project, the person asking.
std::vector<StoryBoard::Scene> collectedScenes(const OpenProject& project) {
  int argc = 1;
  char name[] = "brevanto";
  char* argv[] = {name, nullptr};
  std::optional<QCoreApplication> application;
  if (!QCoreApplication::instance()) application.emplace(argc, argv);
  const std::filesystem::path folder = std::filesystem::absolute(project.bundle.url).lexically_normal();
  CommandLineToolHost host;
  host.setOpenedProject(folder);
  std::optional<std::vector<StoryBoard::Scene>> scenes;
  std::optional<std::string> error;
  QEventLoop loop;
  auto collect = [&]() -> QCoro::Task<> {
    try {
      Json arguments = Json::object();
      arguments["project"] = folder.string();
      auto collecting = storyBoardScenes(host, std::move(arguments), ToolCallContext::person());
      scenes = co_await std::move(collecting);
    } catch (const std::exception& e) {
      error = e.what();
    }
    loop.quit();
  };
  collect();
  if (!scenes && !error) loop.exec();
  if (error) throw Error(*error);
  return std::move(*scenes);
}

}  // namespace

int delivery(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return fail(kDeliveryUsage);
  try {
    const OpenProject project = openProject(args[0]);
    std::stop_source stop;
    const StopOnSignals onSignals(stop);
    const auto report = buildDeliveryReport(project.bundle.url, stop.get_token());
    if (!report) return fail("The project has no transcript with words to report on.");
    fmt::print("{}\n", dumpForTerminal(report->toJson(), true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

int footage(const std::vector<std::string>& args) {
  std::optional<std::string> path, query;
  long limit = 10;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--search" && i + 1 < args.size() && !query) {
      query = args[++i];
    } else if (args[i] == "--limit" && i + 1 < args.size()) {
      const auto n = count(args[++i]);
      if (!n) return fail("--limit takes a whole number of 0 or more.");
      limit = *n;
    } else if (!args[i].starts_with("--") && !path) {
      path = args[i];
    } else {
      return fail(kFootageUsage);
    }
  }
  if (!path) return fail(kFootageUsage);
  try {
    const OpenProject project = openProject(*path);
    const FootageIndex index = FootageIndexBuilds::shared().build(project.bundle);
    if (!query) {
      fmt::print("{}\n", dumpForTerminal(index.toJson(), true));
      return 0;
    }
    const auto similarity = askedWordDistances(FootageIndex::queryTerms(*query), index.labelParts());
    Json moments = Json::array();
    for (const auto& m : index.moments(*query, similarity, limit, kMergeMs)) moments.push_back(m.toJson());
    fmt::print("{}\n", dumpForTerminal(moments, true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

int storyboard(const std::vector<std::string>& args) {
  std::optional<std::string> path, beat;
  long limit = 6;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--limit" && i + 1 < args.size()) {
      const auto n = count(args[++i]);
      if (!n) return fail("--limit takes a whole number of 0 or more.");
      limit = *n;
    } else if (!args[i].starts_with("--") && !path) {
      path = args[i];
    } else if (!args[i].starts_with("--") && !beat) {
      beat = args[i];
    } else {
      return fail(kStoryboardUsage);
    }
  }
  if (!path) return fail(kStoryboardUsage);
  try {
    const OpenProject project = openProject(*path);
    const auto scenes = collectedScenes(project);
    Json out = Json::array();
    if (!beat) {
      for (const auto& scene : scenes) out.push_back(scene.toJson());
    } else {
      const auto similarity = askedWordDistances(StoryBoard::queryWords(*beat), storyBoardLabelWords(scenes));
      for (const auto& ranked : StoryBoard::rank(scenes, *beat, similarity, limit)) out.push_back(ranked.toJson());
    }
    fmt::print("{}\n", dumpForTerminal(out, true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
