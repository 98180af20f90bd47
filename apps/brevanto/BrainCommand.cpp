// `brevanto brain`: the creator brain from the command line.
//   brain index PROJECT.brevn   makes the project's take (by the brain's model, else by
//                               rules) and stores it in brain.json
//   brain model [ID]            shows, or sets, the brain's model ("brain.model"): a
//                               model choice's id such as anthropic/claude-sonnet-5-5,
//                               or "" to follow the assistant's provider
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <fmt/format.h>

#include "CommandApplication.h"
#include "CommandLineTools.h"
#include "Commands.h"
#include "assistant/ToolRegistry.h"
#include "assistant/brain/BrainModel.h"
#include "assistant/brain/LibraryIndexer.h"
#include "assistant/chat/ChatModel.h"
#include "memory/CreatorBrain.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto brain index PROJECT.brevn | model [ID]";

std::string presetNames() {
  std::string names;
  for (const auto preset : LLMProviderPreset::allCases())
    names += (names.empty() ? "" : ", ") + std::string(preset.rawValue());
  return names;
}

// What the brain asks, in one line.
std::string cloudLine(const BrainModel& model) {
  const auto cloud = model.clientSettings();
  if (!cloud) return "Cloud model: none (takes are indexed by rules)";
  return "Cloud model: " + std::string(cloud->preset.rawValue()) + "/" + cloud->modelId;
}

int showModel(CommandLineToolHost& host, const BrainModel& model) {
  const std::string stored = host.settings().text(BrainModel::kSettingKey, "");
  fmt::print("Setting: {}\n", stored.empty() ? "(empty: the assistant's provider)" : printable(stored));
  if (const auto choice = model.choice())
    fmt::print("Choice: {} ({})\n", printable(choice->title), printable(choice->id()));
  else if (!stored.empty())
    fmt::print("Choice: none (no provider is named; the assistant's provider serves the brain)\n");
  fmt::print("{}\n", cloudLine(model));
  return 0;
}

int setModel(CommandLineToolHost& host, const BrainModel& model, const std::string& id) {
  if (!id.empty()) {
    const std::string first = id.substr(0, id.find('/'));
    if (!LLMProviderPreset::fromRawValue(first))
      return fail("There is no provider \"" + first + "\". Choose one of: " + presetNames() + ".");
  }
  host.settings().set(BrainModel::kSettingKey, QString::fromStdString(id));
  host.settings().sync();
  return showModel(host, model);
}

int indexProject(CommandLineToolHost& host, const BrainModel& model, const std::string& path) {
  const ProjectBundle bundle = projectFolder(path);
  const auto file = host.brainFile();
  if (!file) return fail("There is no application-support folder to keep the brain in.");
  // The failure travels as a value: an exception leaving the awaited task would
  // leave the waiting loop running.
  const auto take =
      awaited([](const BrainModel& m, std::filesystem::path folder) -> QCoro::Task<std::optional<CreatorBrain::Take>> {
        try {
          auto indexing = LibraryIndexer::index(&m, std::move(folder));
          co_return co_await std::move(indexing);
        } catch (const std::exception&) {
          co_return std::nullopt;
        }
      }(model, std::filesystem::absolute(bundle.url).lexically_normal()));
  if (!take)
    return fail(printable(bundle.url.string()) +
                " could not be indexed: it needs a readable manifest and a transcript of at least five words.");
  // Stored on what the file holds now, not on what it held before the model answered.
  if (!CreatorBrain::update(*file, [&](CreatorBrain& brain) { brain.storeTake(*take); }))
    return fail("The brain could not be saved; the log says why.");
  fmt::print("Indexed {}: {}\n", printable(take->name), printable(take->summary));
  std::string topics;
  for (const auto& topic : take->topics) topics += (topics.empty() ? "" : ", ") + printable(topic);
  fmt::print("Topics: {}\n", topics.empty() ? "none" : topics);
  fmt::print("Kind: {}\n", take->kind ? printable(*take->kind) : "none (made by rules)");
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  const std::string& action = args[0];
  if (action != "index" && action != "model") return fail(kUsage);
  if (action == "index" && args.size() != 2) return fail(kUsage);
  if (action == "model" && args.size() > 2) return fail(kUsage);

  CommandLineToolHost host;
  ToolRegistry registry(commandLineEnvironment(host));
  ChatModel chat(registry, std::nullopt, ChatModel::Environment{});
  const BrainModel model(BrainModel::standard(host.settings(), chat));
  if (action == "index") return indexProject(host, model, args[1]);
  if (args.size() == 2) return setModel(host, model, args[1]);
  return showModel(host, model);
}

}  // namespace

int brain(const std::vector<std::string>& args) {
  if (QCoreApplication::instance()) return run(args);
  const CommandApplication application;
  return run(args);
}

}  // namespace brevanto::cli
