#pragma once
// Thread: main. One conversation with the in-app assistant: the rows the panel
// shows, the history the model sees, the composer, the model choice, and the one
// place that turns the saved provider settings and the keyring's key into a ready
// client. A cloud turn drives the agent loop with the registry's tools; tool calls
// go through the chat's confirmation rules; the system message is built anew for
// every turn from the shared agent instructions, the place the chat runs and what
// the program knows about the person.
//
// Observable fields announce changes through signals; the two booleans, the two
// maps and the model choice only when the value really changed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include "assistant/AgentTool.h"
#include "assistant/chat/ChatAttachment.h"
#include "assistant/llm/HttpLineTransport.h"
#include "assistant/llm/LLMClient.h"
#include "assistant/llm/LLMClients.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/OnDeviceLLM.h"
#include "memory/CreatorBrain.h"
#include "memory/CreatorMemory.h"

namespace brevanto {

class ToolRegistry;
class ChatModel;

// The chat's rows as a list model for a view: one row per item, its text for
// display and its kind, id and tool state under roles of their own. Changed only
// by its chat model.
class ChatItemsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { KindRole = Qt::UserRole + 1, IdRole, OkRole, DetailRole, OptionsRole };
  explicit ChatItemsModel(const ChatModel& chat);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  friend class ChatModel;
  const ChatModel& chat_;
};

class ChatModel : public QObject {
  Q_OBJECT
 public:
  // ---- rows ------------------------------------------------------------------------
  struct Item {
    struct User {
      std::string text;
      bool operator==(const User&) const = default;
    };
    struct Assistant {
      std::string text;
      bool operator==(const Assistant&) const = default;
    };
    struct Tool {
      std::string title;
      std::optional<std::string> detail;
      std::optional<bool> ok;  // absent: running or applying
      bool operator==(const Tool&) const = default;
    };
    struct Confirm {
      std::string title;
      std::string preview;
      bool operator==(const Confirm&) const = default;
    };
    struct Choices {
      std::string question;
      std::vector<std::string> options;
      bool operator==(const Choices&) const = default;
    };
    struct NextSteps {
      std::vector<std::string> suggestions;
      bool operator==(const NextSteps&) const = default;
    };
    struct Error {
      std::string text;
      bool operator==(const Error&) const = default;
    };
    using Kind = std::variant<User, Assistant, Tool, Confirm, Choices, NextSteps, Error>;

    QUuid id = QUuid::createUuid();
    Kind kind;
  };

  // ---- model choice ------------------------------------------------------------------
  struct ModelChoice {
    LLMProviderPreset preset = LLMProviderPreset::onDevice;
    std::string modelId;
    std::string title;
    // The preset's raw value, "/" and the model id.
    std::string id() const;
    bool operator==(const ModelChoice&) const = default;
    // The picker's list: for each preset with a key saved, its first suggested
    // models (four for OpenRouter, three for the others). No on-device model here.
    static std::vector<ModelChoice> available(
        const std::function<std::optional<std::string>(std::string_view)>& readKey);
  };

  struct ClientSettings {
    LLMProviderSettings settings;
    std::shared_ptr<LLMToolClient> client;
  };

  // What the chat reads of the rest of the program; every member has a default
  // that reads the program's own (settings, keyring, clock).
  struct Environment {
    std::function<LLMProviderSettings()> loadSettings;
    std::function<std::optional<std::string>(std::string_view account)> readKey;
    std::function<CreatorMemory()> memory;
    std::filesystem::path brainFile;          // brain.json; empty: no brain
    CreatorBrain::YouTubeLines brainYouTube;  // the brain's YouTube lines; none: left out
    // The skill library's catalogue lines for its first `count` skills with
    // descriptions cut to `length`; empty without skills.
    std::function<std::string(int count, int length)> skillCatalogLines;
    // Whether the configured decision model is a hosted one (not self-hosted).
    std::function<bool()> hostedDecisionModel;
    // Milliseconds on a monotonic clock.
    std::function<std::int64_t()> monotonicMs;
    std::string referer;  // sent as the chat-completions client's referer
    // Where the clients and the model-list request go; the program's own when null.
    std::shared_ptr<HttpLineTransport> transport;

    // Copies a message's files into the project and measures them; the program's
    // own when null.
    std::function<QCoro::Task<std::vector<ChatAttachment>>(std::vector<std::filesystem::path> files,
                                                           std::filesystem::path project)>
        attach;
    // The open edit sessions, by project key. Empty members: this program keeps none.
    struct EditSessions {
      std::function<bool(const std::string& key)> has;
      // Whether the session's draft differs from its base.
      std::function<bool(const std::string& key)> changed;
      // The name of the version saved when the session is applied.
      std::function<void(const std::string& key, std::string name)> nameVersion;
    };
    EditSessions editSessions;
    // The fast decision model's reading of a message as one tool call.
    struct InstantRoute {
      std::string tool;
      Json arguments;
      double confidence = 0;
    };
    // Null: no decision model is configured.
    std::function<QCoro::Task<std::optional<InstantRoute>>(std::string message)> routeCommand;
    // Requests that suit the project as it stands; nothing when it can't be read.
    // Null: no suggestions.
    std::function<std::optional<std::vector<std::string>>(const std::filesystem::path& project)> nextStepSuggestions;
    // The system's on-device model: instructions, prompt and tools in, the answer's
    // text pieces out. Null: this computer has none (Linux never has one).
    std::function<LLMStream<std::string>(std::string instructions, std::string prompt, std::vector<OnDeviceTool> tools)>
        onDeviceStream;
  };

  // ---- fixed texts ------------------------------------------------------------------------
  static constexpr std::string_view kNoModelLabel = "No model set up";
  // The one sentence on setting up a provider, as `brevanto llm` says it too.
  static constexpr std::string_view kNoModelHelp = OnDeviceLLM::kUnavailable;
  static constexpr std::string_view kChatClosed = "The chat closed.";
  static constexpr std::string_view kChipsShown = "Shown as chips. Stop now and wait for the person's answer.";
  static constexpr std::string_view kChipsMissing = "Pass 1\u20133 questions, each with 2\u20134 options.";
  static constexpr std::string_view kApplying = "Applying\u2026";
  static constexpr std::string_view kNotApplied = "Not applied";
  static constexpr std::string_view kClipped = "\n[clipped]";
  static constexpr std::string_view kStopped = "Stopped.";
  static constexpr std::string_view kTakingThatIn = "Taking that in";
  static constexpr std::string_view kAtNextStep = "at the next step";
  static constexpr std::string_view kQueued = "Queued";
  static constexpr std::string_view kForWhenThisFinishes = "for when this finishes";
  static constexpr std::string_view kOpenAProject = "Open a project to attach files.";
  static constexpr std::string_view kCouldNotAttach = "Couldn't attach the files: ";
  static constexpr std::string_view kAttachedFiles = "Attached files";
  static constexpr std::string_view kReadyForReview =
      "Ready for review: the changes are on the card over the video. Apply them as one step, or discard.";
  static constexpr std::string_view kScriptWriterInstructions =
      "You write scripts for screen recordings in Brevanto. Write the script with propose_script (## beats; [cue: …] "
      "only for a short on-screen action, [note: …] for camera and editing ideas) and fix what its report flags. "
      "Keep the person's own words if they gave a script. Say briefly what you wrote.\n";
  static constexpr std::string_view kEditorInstructions =
      "You edit videos in Brevanto with tools. Do what the user asks with a tool, then say briefly what changed.\n";
  static constexpr std::string_view kProductAppTitle = kLLMAppTitle;
  // The setting that holds the product's public address, sent as the referer.
  static constexpr std::string_view kRefererKey = "assistant.referer";
  static constexpr int kCloudResultLimit = 12000;
  static constexpr int kOnDeviceResultLimit = 1500;
  static constexpr std::size_t kHistoryLimit = 120000;
  static constexpr std::size_t kHistoryKeep = 12;

  // The tools that ask in the chat unless the person applies without asking.
  static const std::vector<std::string>& confirmList();
  // Argument keys whose values are file locations even when relative.
  static const std::vector<std::string>& pathArgumentKeys();
  static const LLMToolSpec& askChoicesTool();

  ChatModel(ToolRegistry& tools, std::optional<std::filesystem::path> projectURL, Environment environment = {},
            QObject* parent = nullptr);
  ~ChatModel() override;

  // ---- state ------------------------------------------------------------------------
  const std::vector<Item>& items() const { return items_; }
  // The same rows as a list model.
  ChatItemsModel& itemsModel() { return itemsModel_; }
  // Appends a row and announces it; returns its position.
  std::size_t appendItem(Item::Kind kind);
  // Replaces the kind of the row at a position (its id stays).
  void updateItem(std::size_t index, Item::Kind kind);
  void removeItem(std::size_t index);
  bool isWorking() const { return isWorking_; }
  void setIsWorking(bool working);
  bool applyWithoutAsking() const { return applyWithoutAsking_; }
  void setApplyWithoutAsking(bool apply);
  const std::optional<std::filesystem::path>& projectURL() const { return projectURL_; }
  // Present only on the home screen: the home screen's current settings as text.
  std::function<std::string()> homeContext;
  ToolRegistry& tools() const { return tools_; }
  std::vector<LLMMessage> history;
  std::vector<std::string> steering;
  bool steerable() const { return steerable_; }
  std::optional<std::string> queuedNext;
  const std::string& composerDraft() const { return composerDraft_; }
  void setComposerDraft(std::string draft);
  const std::vector<std::filesystem::path>& composerAttachments() const { return composerAttachments_; }
  void setComposerAttachments(std::vector<std::filesystem::path> attachments);
  const std::map<std::filesystem::path, std::string>& attachmentLabels() const { return attachmentLabels_; }
  void setAttachmentLabels(std::map<std::filesystem::path, std::string> labels);
  const std::map<std::filesystem::path, std::string>& attachmentNotes() const { return attachmentNotes_; }
  void setAttachmentNotes(std::map<std::filesystem::path, std::string> notes);
  const std::optional<ModelChoice>& modelChoice() const { return modelChoice_; }
  void setModelChoice(std::optional<ModelChoice> choice);
  // The key of the edit session this chat opened for the current message.
  std::optional<std::string> sessionKey;
  // Whether a confirmation card waits, and its row's id.
  std::optional<QUuid> pendingConfirmation() const;

  // ---- model choice ------------------------------------------------------------------
  // The saved settings with the choice applied and a ready client for them;
  // nothing for the on-device preset or a preset without its key.
  std::optional<ClientSettings> clientSettings(const std::optional<ModelChoice>& choice) const;
  // The provider and model in use, for the picker's button.
  std::string modelLabel() const;
  // A short name of the model in use.
  std::string modelTitle() const;
  // The models the settings' provider lists, newest first, as choices: the list
  // loaded last in this process (the model catalogue's cache); none before one.
  std::vector<ModelChoice> listedModels() const;
  // Asks the settings' provider for its list in the background, once for each
  // provider and address (again after a failure); a list that comes is cached and
  // announced, a failure changes nothing (the choice made stays).
  void loadListedModels();

  // ---- tool calls ------------------------------------------------------------------------
  // Runs one call the model asked for and answers what the model is told. Never fails.
  QCoro::Task<LLMToolOutput> performToolCall(LLMToolCall call, int textLimit, bool imagesAllowed);
  // The person's answer to the waiting card (also the decline of stopping).
  void resolveConfirmation(bool allow);
  // Shows a confirmation card once no other waits, and answers the person's choice;
  // `card`, when given, receives the card's item id once it shows.
  QCoro::Task<bool> confirm(const AgentTool& tool, Json args, QUuid* card = nullptr);
  static std::string confirmationPreview(const AgentTool& tool, const Json& args);
  static std::optional<std::string> proposalSummary(const ToolResult& result);
  static std::optional<std::string> rowDetail(const ToolResult& result);
  struct ChoiceQuestion {
    std::string question;
    std::vector<std::string> options;
    bool operator==(const ChoiceQuestion&) const = default;
  };
  static std::optional<ChoiceQuestion> choiceQuestion(const Json& entry);
  // Whether an argument names a file outside the chat's project, paths compared
  // after "~", ".." and links are resolved.
  bool pointsOutsideProject(const Json& args) const;
  // The project a call acts on, its `project` argument resolved as the tools resolve
  // it (a path, a name or "latest"); none for a tool without that argument or one
  // that names no project (the tool then refuses by itself).
  std::optional<std::filesystem::path> projectActedOn(const AgentTool& tool, const Json& args) const;
  // Whether the call changes a project other than the chat's own: the person says
  // yes to that on a card, whatever the chat was told to apply without asking.
  bool changesAnotherProject(const AgentTool& tool, const Json& args) const;
  // The card's first line: the name of the project the call acts on and, when it is
  // not the chat's own, that it is another project.
  std::optional<std::string> projectLine(const AgentTool& tool, const Json& args) const;
  enum class Interrupt { none, stop, steer };
  // The phrases that stop a running turn, compared after lower-casing and keeping
  // only letters and single spaces.
  static const std::vector<std::string>& stopWords();
  static Interrupt interruptKind(std::string_view text, bool working);

  // ---- sending ------------------------------------------------------------------------
  // A message of the person: while idle it starts the work; while working it is
  // ignored, stops the work, steers the running turn or waits in the queue. `note`
  // reaches the model after the text but is not shown.
  void send(std::string text, std::vector<std::filesystem::path> attachments = {}, std::string note = {});
  // Stops the work: notes and the queue dropped, a waiting card declined, the
  // running request cancelled. isWorking stays on until the work has wound down.
  void stop();
  // Sends a message whose bubble is already shown.
  void sendQueued(std::string text);
  // The bubble's text: the message and a line naming the attached files.
  std::string bubbleText(const std::string& text, const std::vector<std::filesystem::path>& attachments) const;

  // ---- edit sessions, instant commands, next steps -------------------------------------
  // Opens a reviewable session for this message; its key, or nothing when none
  // was opened (no project, another party's session, the registry refused).
  QCoro::Task<std::optional<std::string>> beginEditSession(std::string title);
  // Discards an unchanged session, leaves a changed one for review, or applies it
  // when the person applies without asking.
  QCoro::Task<void> finishEditSession(std::optional<std::string> key);
  // Runs the message as one tool call when the decision model maps it to one.
  QCoro::Task<bool> tryInstantCommand(std::string text);
  // Replaces the next-step chips once a tool has succeeded.
  void suggestNextSteps();

  // ---- prompts ------------------------------------------------------------------------
  std::string systemPrompt() const;
  static std::string onDeviceProjectLine(const std::filesystem::path& project);

  // ---- turns ------------------------------------------------------------------------
  // Old tool results cut, oldest first, until the contents fit the limit; the last
  // `keep` messages stay whole.
  static std::vector<LLMMessage> trimHistory(std::vector<LLMMessage> history, std::size_t limit, std::size_t keep);
  // The offered tools: the registry's listed tools, and on the home screen ask_choices.
  std::vector<LLMToolSpec> toolSpecs() const;
  // The model a turn asks for; a local server without a saved model gives the first
  // chat model it lists.
  QCoro::Task<std::string> turnModelId(LLMProviderSettings settings, std::string message) const;
  // Answers the person's message (already in history) with a cloud model.
  QCoro::Task<void> runTurn(LLMProviderSettings settings, std::shared_ptr<LLMToolClient> client, std::string message);
  // One turn with the on-device model; without one (this computer), one row says
  // how to set up a provider.
  QCoro::Task<void> runOnDeviceTurn(bool withAttachments);
  // The tools offered to the on-device model, by name, in order.
  std::vector<std::string> onDeviceToolNames(bool withAttachments) const;
  std::string onDeviceInstructions() const;
  // The newest six messages, one "User: …" or "Assistant: …" line each.
  std::string onDevicePrompt() const;

 signals:
  void itemInserted(int index);
  void itemChanged(int index);
  void itemRemoved(int index);
  void isWorkingChanged();
  void applyWithoutAskingChanged();
  void composerDraftChanged();
  void composerAttachmentsChanged();
  void attachmentLabelsChanged();
  void attachmentNotesChanged();
  void modelChoiceChanged();
  void listedModelsChanged();

 private:
  struct Pending;
  struct PendingAwaiter;
  struct SendTask;
  bool stopping() const;
  // The running send task's stop, which its tool calls are given: stopping the
  // work stops a tool under way that can end early (an export).
  std::stop_token taskStop() const;
  QCoro::Task<void> runSend(std::shared_ptr<SendTask> task, std::string text, std::vector<std::filesystem::path> files,
                            std::string note);
  // A model request of the running send task; fails at once when it was stopped.
  LLMStream<LLMStreamEvent> streamForTask(const std::shared_ptr<LLMToolClient>& client,
                                          const std::vector<LLMMessage>& messages, const std::string& model,
                                          const std::vector<LLMToolSpec>& tools);
  struct ResolvedSettings {
    LLMProviderSettings settings;
    std::optional<std::string> key;
  };
  std::optional<ResolvedSettings> resolveSettings(const std::optional<ModelChoice>& choice) const;
  bool mustAsk(const AgentTool& tool, const Json& args) const;
  std::shared_ptr<HttpLineTransport> transport() const;
  QCoro::Task<void> loadList(LLMProviderPreset preset, std::string base, std::string key);
  void changed(std::size_t index);
  // A card still waiting when the chat goes is declined, so its turn can end.
  void declineWaitingCard();
  static void resume(std::shared_ptr<Pending> pending, bool allow);

  ToolRegistry& tools_;
  std::optional<std::filesystem::path> projectURL_;
  Environment environment_;
  std::vector<Item> items_;
  ChatItemsModel itemsModel_{*this};
  bool isWorking_ = false;
  bool applyWithoutAsking_ = false;
  bool steerable_ = false;
  std::string composerDraft_;
  std::vector<std::filesystem::path> composerAttachments_;
  std::map<std::filesystem::path, std::string> attachmentLabels_;
  std::map<std::filesystem::path, std::string> attachmentNotes_;
  std::optional<ModelChoice> modelChoice_;
  std::string listAsked_;  // the provider and address whose list was last asked for
  std::shared_ptr<Pending> pending_;
  std::shared_ptr<SendTask> task_;
};

}  // namespace brevanto

// The preset's raw value, the model id and the title, combined in that order.
template <>
struct std::hash<brevanto::ChatModel::ModelChoice> {
  std::size_t operator()(const brevanto::ChatModel::ModelChoice& choice) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(choice.preset.rawValue());
    for (const auto* part : {&choice.modelId, &choice.title})
      h ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
