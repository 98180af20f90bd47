#include "assistant/chat/ChatModel.h"

#include <QElapsedTimer>

#include "app/config/Settings.h"
#include "assistant/llm/KeychainService.h"
#include "assistant/llm/OpenAICompatibleClient.h"

namespace brevanto {

namespace {

// Until the Messages-style client is in place, a turn on Anthropic's own interface
// ends at once with a sentence that says what to do.
class MessagesInterfaceMissing final : public LLMToolClient {
 public:
  static constexpr std::string_view kSentence =
      "Anthropic's own interface is not available yet: choose another provider with brevanto llm use.";
  LLMStream<std::string> stream(const std::vector<LLMMessage>&, const std::string&) const override {
    return LLMStream<std::string>::failed(LLMError::unavailable(std::string(kSentence)));
  }
  LLMStream<LLMStreamEvent> streamTurn(const std::vector<LLMMessage>&, const std::string&,
                                       const std::vector<LLMToolSpec>&) const override {
    return LLMStream<LLMStreamEvent>::failed(LLMError::unavailable(std::string(kSentence)));
  }
  QCoro::Task<std::string> turn(std::vector<LLMMessage>, std::string, Json) const override {
    throw LLMError::unavailable(std::string(kSentence));
    co_return std::string();
  }
};

std::shared_ptr<LLMToolClient> messagesClient(const std::string& /*key*/) {
  return std::make_shared<MessagesInterfaceMissing>();
}

std::int64_t processMonotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

std::string modelIdOrDefault(const LLMProviderSettings& settings) {
  return settings.modelId.empty() ? std::string(settings.preset.defaultModelId()) : settings.modelId;
}

}  // namespace

std::string ChatModel::ModelChoice::id() const { return std::string(preset.rawValue()) + "/" + modelId; }

std::vector<ChatModel::ModelChoice> ChatModel::ModelChoice::available(
    const std::function<std::optional<std::string>(std::string_view)>& readKey) {
  std::vector<ModelChoice> out;
  for (const auto preset : {LLMProviderPreset::anthropic, LLMProviderPreset::openai, LLMProviderPreset::gemini,
                            LLMProviderPreset::xai, LLMProviderPreset::openrouter}) {
    const LLMProviderPreset p(preset);
    const auto account = p.apiKeyAccount();
    if (!account) continue;
    const auto key = readKey ? readKey(*account) : KeychainService::read(*account);
    if (!key || key->empty()) continue;
    const std::size_t count = preset == LLMProviderPreset::openrouter ? 4 : 3;
    for (std::size_t i = 0; i < p.entry().size() && i < count; ++i) {
      const auto& s = p.entry()[i];
      std::string title(s.label);
      if (preset == LLMProviderPreset::anthropic) title = "Claude " + title;
      if (preset == LLMProviderPreset::openrouter) title = "OpenRouter \u00B7 " + title;
      out.push_back({p, std::string(s.id), std::move(title)});
    }
  }
  return out;
}

const std::vector<std::string>& ChatModel::confirmList() {
  static const std::vector<std::string> names{"apply_edit",      "run_recipe",     "save_recipe", "clean_up",
                                              "cut_words",       "restore_words",  "keep_last_takes",
                                              "recorder_start",  "delete_project", "look_set",
                                              "set_project_style", "set_captions", "auto_zoom"};
  return names;
}

const std::vector<std::string>& ChatModel::pathArgumentKeys() {
  static const std::vector<std::string> keys{"path", "file", "files", "images", "save_to", "out"};
  return keys;
}

ChatModel::ChatModel(ToolRegistry& tools, std::optional<std::filesystem::path> projectURL, Environment environment,
                     QObject* parent)
    : QObject(parent), tools_(tools), projectURL_(std::move(projectURL)), environment_(std::move(environment)) {
  if (!environment_.loadSettings || environment_.referer.empty()) {
    std::shared_ptr<Settings> store = Settings::standard();
    if (environment_.referer.empty()) environment_.referer = store->text(kRefererKey, "");
    if (!environment_.loadSettings) environment_.loadSettings = [store] { return LLMProviderSettings::load(*store); };
  }
  if (!environment_.readKey) environment_.readKey = [](std::string_view account) { return KeychainService::read(account); };
  if (!environment_.monotonicMs) environment_.monotonicMs = processMonotonicMs;
}

ChatModel::~ChatModel() = default;

// ---- state ------------------------------------------------------------------------------

std::size_t ChatModel::appendItem(Item::Kind kind) {
  items_.push_back({QUuid::createUuid(), std::move(kind)});
  emit itemInserted(static_cast<int>(items_.size() - 1));
  return items_.size() - 1;
}

void ChatModel::updateItem(std::size_t index, Item::Kind kind) {
  if (index >= items_.size()) return;
  items_[index].kind = std::move(kind);
  emit itemChanged(static_cast<int>(index));
}

void ChatModel::setIsWorking(bool working) {
  const bool changed = working != isWorking_;
  isWorking_ = working;
  if (changed) emit isWorkingChanged();
}

void ChatModel::setApplyWithoutAsking(bool apply) {
  const bool changed = apply != applyWithoutAsking_;
  applyWithoutAsking_ = apply;
  if (changed) emit applyWithoutAskingChanged();
}

void ChatModel::setComposerDraft(std::string draft) {
  composerDraft_ = std::move(draft);
  emit composerDraftChanged();
}

void ChatModel::setComposerAttachments(std::vector<std::filesystem::path> attachments) {
  composerAttachments_ = std::move(attachments);
  emit composerAttachmentsChanged();
}

void ChatModel::setAttachmentLabels(std::map<std::filesystem::path, std::string> labels) {
  const bool changed = labels != attachmentLabels_;
  attachmentLabels_ = std::move(labels);
  if (changed) emit attachmentLabelsChanged();
}

void ChatModel::setAttachmentNotes(std::map<std::filesystem::path, std::string> notes) {
  const bool changed = notes != attachmentNotes_;
  attachmentNotes_ = std::move(notes);
  if (changed) emit attachmentNotesChanged();
}

void ChatModel::setModelChoice(std::optional<ModelChoice> choice) {
  const bool changed = choice != modelChoice_;
  modelChoice_ = std::move(choice);
  if (changed) emit modelChoiceChanged();
}

// ---- model choice ------------------------------------------------------------------------

std::optional<ChatModel::ResolvedSettings> ChatModel::resolveSettings(const std::optional<ModelChoice>& choice) const {
  LLMProviderSettings settings = environment_.loadSettings();
  if (choice) {
    settings.preset = choice->preset;
    settings.modelId = choice->modelId;
  }
  if (settings.preset == LLMProviderPreset::onDevice) return std::nullopt;
  std::optional<std::string> key;
  if (const auto account = settings.preset.apiKeyAccount()) key = environment_.readKey(*account);
  if (settings.preset.needsAPIKey() && (!key || key->empty())) return std::nullopt;
  return ResolvedSettings{std::move(settings), std::move(key)};
}

std::shared_ptr<HttpLineTransport> ChatModel::transport() const {
  return environment_.transport ? environment_.transport : HttpLineTransport::standard();
}

std::optional<ChatModel::ClientSettings> ChatModel::clientSettings(const std::optional<ModelChoice>& choice) const {
  auto resolved = resolveSettings(choice);
  if (!resolved) return std::nullopt;
  const auto& settings = resolved->settings;
  if (settings.preset == LLMProviderPreset::anthropic)
    return ClientSettings{settings, messagesClient(resolved->key.value_or(""))};
  std::optional<std::string> effort;
  if (const auto e = settings.preset.defaultReasoningEffort()) effort = std::string(*e);
  auto client = std::make_shared<OpenAICompatibleClient>(settings.effectiveBaseURL(), resolved->key, environment_.referer,
                                                         std::string(kProductAppTitle), effort, kMaxTokens, nullptr);
  client->transport = transport();
  return ClientSettings{settings, std::move(client)};
}

std::string ChatModel::modelLabel() const {
  // The label needs no client: the same settings and key decide it.
  const auto resolved = resolveSettings(modelChoice_);
  if (!resolved) return std::string(kNoModelLabel);
  return std::string(resolved->settings.preset.title()) + " \u00B7 " + modelIdOrDefault(resolved->settings);
}

std::string ChatModel::modelTitle() const {
  if (modelChoice_) return modelChoice_->title;
  const auto resolved = resolveSettings(std::nullopt);
  if (!resolved) return std::string(kNoModelLabel);
  const auto& preset = resolved->settings.preset;
  const auto id = modelIdOrDefault(resolved->settings);
  for (const auto& s : preset.entry())
    if (s.id == id) return (preset == LLMProviderPreset::anthropic ? "Claude " : "") + std::string(s.label);
  return id;
}

}  // namespace brevanto
