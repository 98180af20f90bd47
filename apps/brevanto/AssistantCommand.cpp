// brevanto assistant [PROJECT.brevn] [--yes] [--attach FILE]... MESSAGE: one message
// to the in-app assistant in the terminal, sent as the chat sends it (attached files
// are copied into the project first). With a project it is that project's editor
// chat, without one the home screen's. The answer streams as it comes; each tool the
// assistant runs gets a line with its outcome; a change the chat would confirm is
// asked as y/N on the terminal (no answer, or no terminal, is no); question chips
// are printed numbered. --yes applies changes without asking, except those that
// always ask. Ends with status 1 when the turn could not be answered.
#include <cstdio>
#include <iostream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "CommandApplication.h"
#include "CommandLineTools.h"
#include "Commands.h"
#include "app/Folders.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/chat/CommandRouter.h"
#include "assistant/chat/NextSteps.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto assistant [PROJECT.brevn] [--yes] [--attach FILE]... MESSAGE";
constexpr int kNotAnswered = 1;
// What the home prompt is told of the home screen's settings here.
constexpr std::string_view kCommandLineHome = "None: the person is asking from the command line.";

// Prints the conversation's rows as they appear and change.
class TerminalChat : public QObject {
 public:
  explicit TerminalChat(ChatModel& chat) : chat_(chat) {
    connect(&chat, &ChatModel::itemInserted, this, [this](int row) { show(std::size_t(row)); });
    connect(&chat, &ChatModel::itemChanged, this, [this](int row) { show(std::size_t(row)); });
  }

  void finish() {
    if (midLine_) std::fputc('\n', stdout);
    midLine_ = false;
    std::fflush(stdout);
  }

 private:
  void line(const std::string& text, FILE* to = stdout) {
    finish();
    std::fprintf(to, "%s\n", printableLines(text).c_str());
    std::fflush(to);
  }

  void show(std::size_t row) {
    const auto& item = chat_.items()[row];
    if (const auto* text = std::get_if<ChatModel::Item::Assistant>(&item.kind)) {
      // A streamed row only grows: print what is new.
      auto& printed = printed_[item.id];
      if (streaming_ != item.id) finish();
      streaming_ = item.id;
      if (text->text.size() > printed) {
        const std::string fresh = text->text.substr(printed);
        std::fputs(printableLines(fresh).c_str(), stdout);
        std::fflush(stdout);
        midLine_ = !fresh.empty() && fresh.back() != '\n';
        printed = text->text.size();
      }
      return;
    }
    streaming_ = QUuid();
    if (const auto* tool = std::get_if<ChatModel::Item::Tool>(&item.kind)) {
      if (!tool->ok) return;  // still running: its outcome gets the line
      line("- " + tool->title + ": " + (*tool->ok ? "done" : "failed") +
           (tool->detail ? " (" + *tool->detail + ")" : ""));
    } else if (const auto* card = std::get_if<ChatModel::Item::Confirm>(&item.kind)) {
      line("Allow " + card->title + "?");
      std::string preview;
      for (std::size_t start = 0; start <= card->preview.size();) {
        const auto end = std::min(card->preview.find('\n', start), card->preview.size());
        preview += "  " + card->preview.substr(start, end - start) + "\n";
        start = end + 1;
      }
      std::fputs(printableLines(preview).c_str(), stdout);
      // Asked once the card waits, from the event loop.
      QTimer::singleShot(0, this, [this] { ask(); });
    } else if (const auto* choices = std::get_if<ChatModel::Item::Choices>(&item.kind)) {
      line(choices->question);
      for (std::size_t i = 0; i < choices->options.size(); ++i)
        line("  " + std::to_string(i + 1) + ". " + choices->options[i]);
    } else if (const auto* steps = std::get_if<ChatModel::Item::NextSteps>(&item.kind)) {
      for (std::size_t i = 0; i < steps->suggestions.size(); ++i)
        line("  " + std::to_string(i + 1) + ". " + steps->suggestions[i]);
    } else if (const auto* error = std::get_if<ChatModel::Item::Error>(&item.kind)) {
      line(error->text, stderr);
    }
  }

  void ask() {
    if (!chat_.pendingConfirmation()) return;
    std::fputs("Allow? [y/N] ", stdout);
    std::fflush(stdout);
    std::string answer;
    const bool read = static_cast<bool>(std::getline(std::cin, answer));
    if (!read) std::fputc('\n', stdout);
    const auto word = lowercased(trimWhitespace(answer));
    chat_.resolveConfirmation(read && (word == "y" || word == "yes"));
  }

  ChatModel& chat_;
  std::map<QUuid, std::size_t> printed_;
  QUuid streaming_;
  bool midLine_ = false;
};

// Sends the message and waits until the chat is idle again; 1 when it ended with an
// error row (no model set up, a failed request, files that could not be attached).
int answer(ChatModel& chat, const std::string& message, std::vector<std::filesystem::path> files) {
  const std::size_t before = chat.items().size();
  chat.send(message, std::move(files), {});
  if (chat.isWorking()) {
    QEventLoop loop;
    QObject::connect(&chat, &ChatModel::isWorkingChanged, &loop, [&] {
      if (!chat.isWorking()) loop.quit();
    });
    loop.exec();
  }
  for (std::size_t i = before; i < chat.items().size(); ++i)
    if (std::holds_alternative<ChatModel::Item::Error>(chat.items()[i].kind)) return kNotAnswered;
  return 0;
}

int run(const std::vector<std::string>& args) {
  bool yes = false;
  std::vector<std::string> words;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--yes") {
      yes = true;
    } else if (a == "--attach") {
      if (i + 1 >= args.size()) return fail(std::string("--attach needs a file. ") + kUsage);
      const std::filesystem::path file = std::filesystem::absolute(args[++i]).lexically_normal();
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) return fail("No file at " + file.string() + ".");
      files.push_back(file);
    } else if (a.starts_with("--"))
      return fail(std::string("Unknown option \"") + a + "\". " + kUsage);
    else
      words.push_back(a);
  }
  if (words.empty() || words.size() > 2 || trimWhitespace(words.back()).empty()) return fail(kUsage);
  std::optional<std::filesystem::path> project;
  if (words.size() == 2) {
    projectFolder(words[0]);  // refuses what is not a project folder, naming it
    auto path = std::filesystem::absolute(words[0]).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    project = path;
  }

  CommandLineToolHost host;
  if (project) host.setOpenedProject(*project);
  ToolRegistry registry(commandLineEnvironment(host));
  ChatModel::Environment environment;
  const auto support = host.supportFolder();
  environment.memory = [support] {
    return support.empty() ? CreatorMemory{} : MemoryStore::load(MemoryStore::fileURL(support));
  };
  environment.brainFile = CreatorBrain::fileURL(support);
  Settings* settings = &host.settings();
  environment.routeCommand = CommandRouter::chatHook(registry, [settings] {
    return DecisionClient::configured(decision_provider::selected(*settings), *settings, SecretStore::shared());
  });
  environment.nextStepSuggestions = NextSteps::forProject;
  // The skills the editor's chat lists in its prompts, scanned before the message goes.
  std::optional<SkillLibrary> skills;
  if (const auto folders = host.skillFolders()) {
    skills.emplace(folders->root, folders->bundled);
    awaited(skills->reload());
    environment.skillCatalogLines = skills->catalog();
  }
  ChatModel chat(registry, project, std::move(environment));
  if (!project) chat.homeContext = [] { return std::string(kCommandLineHome); };
  chat.setApplyWithoutAsking(yes);
  TerminalChat terminal(chat);
  const int status = answer(chat, words.back(), std::move(files));
  terminal.finish();
  return status;
}

}  // namespace

int assistant(const std::vector<std::string>& args) {
  if (QCoreApplication::instance()) return run(args);
  const CommandApplication application;
  return run(args);
}

}  // namespace brevanto::cli
