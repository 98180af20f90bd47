// brevanto moments PROJECT.brevn [--rules]: the moments of a project's take (its
// hook, key phrases, mentions and section starts) as JSON, picked by the fixed
// rules or, without --rules, by the local language model when one is set up.
#include <fmt/format.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "assistant/llm/LocalModel.h"
#include "config/Settings.h"
#include "log/Log.h"
#include "model/analysis/TakeMoments.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto moments PROJECT.brevn [--rules]";

// The model on this computer, waited for: a command has nothing else to do meanwhile.
class WaitedLocalModel : public MomentsModel {
 public:
  explicit WaitedLocalModel(LLMProviderSettings settings) : model_(std::move(settings)) {}
  bool isAvailable() const override { return model_.isAvailable(); }
  Json respond(std::string_view instructions, const std::string& prompt, const Json& schema) override {
    std::string failure;
    auto answer = awaited(caught(std::string(instructions), prompt, schema, failure));
    if (!answer) throw Error(failure);
    return std::move(*answer);
  }

 private:
  // The failure is carried out of the task as a value: waiting on a task that
  // throws does not end.
  QCoro::Task<std::optional<Json>> caught(std::string instructions, std::string prompt, Json schema,
                                          std::string& failure) {
    try {
      co_return co_await model_.respond(std::move(instructions), std::move(prompt), std::move(schema), "MomentsDraft");
    } catch (const std::exception& e) {
      failure = e.what();
    }
    co_return std::nullopt;
  }

  LocalModel model_;
};

TakeMoments askedMoments(const std::vector<Word>& words) {
  const CommandApplication application;
  WaitedLocalModel model(LLMProviderSettings::load(*Settings::standard()));
  return pickMoments(words, &model,
                     [](const std::string& line) { qCCritical(Log::ai()).noquote() << QString::fromStdString(line); });
}

}  // namespace

int moments(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  bool rulesOnly = false;
  for (const auto& a : args) {
    if (a == "--rules" && !rulesOnly)
      rulesOnly = true;
    else if (!a.starts_with("--") && !path)
      path = a;
    else
      return fail(kUsage);
  }
  if (!path) return fail(kUsage);
  try {
    const OpenProject project = openProject(*path);
    const Transcript transcript = projectTranscript(project);
    const TakeMoments moments = rulesOnly ? TakeMoments::byRules(transcript.words) : askedMoments(transcript.words);
    fmt::print("{}\n", dumpForTerminal(moments.toJson(), true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
