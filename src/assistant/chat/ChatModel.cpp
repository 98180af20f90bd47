/*
 * Holds the rows of a chat and works out which language model answers it. Rows change through
 * appendItem(), updateItem() and removeItem(), which tell both the Qt list model and the chat's
 * own signals; ChatItemsModel keeps no copy and reads the rows back from the chat.
 * resolveSettings() joins the stored provider settings, a picked model and the key, and the
 * client, the label and the loading of the provider's model list all build on it. That list is
 * fetched in the background into the shared catalogue, from which listedModels() reads.
 */
#include "assistant/chat/ChatModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include "assistant/llm/KeychainService.h"
#include "assistant/llm/LLMClients.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "config/Settings.h"

namespace brevanto {

namespace {

// Milliseconds since the first call in this process, unmoved by changes to the system clock. Chats
// that use this default share one zero point, so their times can be compared.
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

// Only the first slash separates the two parts, since a model id can hold slashes of its own, as
// OpenRouter's do.
std::string ChatModel::ModelChoice::id() const { return std::string(preset.rawValue()) + "/" + modelId; }

// Offers a few models from each provider whose key is present, in the fixed order of the list
// below. Without a readKey function the keys come from the keychain.
std::vector<ChatModel::ModelChoice> ChatModel::ModelChoice::available(
    const std::function<std::optional<std::string>(std::string_view)>& readKey) {
  std::vector<ModelChoice> out;
  for (const auto preset : {LLMProviderPreset::anthropic, LLMProviderPreset::openai, LLMProviderPreset::gemini,
                            LLMProviderPreset::xai, LLMProviderPreset::openrouter}) {
    const LLMProviderPreset p(preset);
    const auto account = p.apiKeyAccount();
    if (!account) continue;
    const auto key = readKey ? readKey(*account) : KeychainService::read(*account);
    // A stored but empty key counts as no key.
    if (!key || key->empty()) continue;
    // With keys for all five providers the menu has at most 4 × 3 + 4 = 16 entries.
    const std::size_t count = preset == LLMProviderPreset::openrouter ? 4 : 3;
    // The provider-models catalogue's suggestions when there are some, else the built-in ones.
    const auto suggested = LLMModelCatalog::options(p, {});
    for (std::size_t i = 0; i < suggested.size() && i < count; ++i) {
      const auto& s = suggested[i];
      std::string title(s.label);
      // The check keeps a label that already starts with the name from reading "Claude Claude".
      if (preset == LLMProviderPreset::anthropic && !title.starts_with("Claude")) title = "Claude " + title;
      if (preset == LLMProviderPreset::openrouter) title = "OpenRouter \u00B7 " + title;
      out.push_back({p, s.id, std::move(title)});
    }
  }
  return out;
}

// The list is built once and lives until the program ends, so the returned reference stays valid.
const std::vector<std::string>& ChatModel::confirmList() {
  static const std::vector<std::string> names{"apply_edit",     "run_recipe",    "save_recipe",       "clean_up",
                                              "cut_words",      "restore_words", "keep_last_takes",   "recorder_start",
                                              "delete_project", "look_set",      "set_project_style", "set_captions",
                                              "auto_zoom"};
  return names;
}

const std::vector<std::string>& ChatModel::pathArgumentKeys() {
  static const std::vector<std::string> keys{"path", "file", "files", "images", "save_to", "out"};
  return keys;
}

ChatModel::ChatModel(ToolRegistry& tools, std::optional<std::filesystem::path> projectURL, Environment environment,
                     QObject* parent)
    : QObject(parent), tools_(tools), projectURL_(std::move(projectURL)), environment_(std::move(environment)) {
  // Fills in what the caller left out and keeps what was given; afterwards loadSettings, readKey
  // and monotonicMs can be called without a check. The settings store is opened just when one of
  // the two values here is missing.
  if (!environment_.loadSettings || environment_.referer.empty()) {
    std::shared_ptr<Settings> store = Settings::standard();
    if (environment_.referer.empty()) environment_.referer = store->text(kRefererKey, "");
    // The function holds the shared pointer, which keeps the store alive as long as the
    // environment. It loads at each call, so changed settings are seen, while the referer above is
    // read once.
    if (!environment_.loadSettings) environment_.loadSettings = [store] { return LLMProviderSettings::load(*store); };
  }
  if (!environment_.readKey)
    environment_.readKey = [](std::string_view account) { return KeychainService::read(account); };
  if (!environment_.monotonicMs) environment_.monotonicMs = processMonotonicMs;
}

ChatModel::~ChatModel() { declineWaitingCard(); }

// ---- state ------------------------------------------------------------------------------

std::size_t ChatModel::appendItem(Item::Kind kind) {
  // The new row's number is the size before the insertion. Qt wants beginInsertRows before the
  // list changes and endInsertRows after it, or attached views lose track of the rows; the chat's
  // own signal follows once both agree.
  const int row = static_cast<int>(items_.size());
  itemsModel_.beginInsertRows({}, row, row);
  items_.push_back({QUuid::createUuid(), std::move(kind)});
  itemsModel_.endInsertRows();
  emit itemInserted(row);
  return items_.size() - 1;
}

void ChatModel::updateItem(std::size_t index, Item::Kind kind) {
  // An index past the end is ignored, so a late update for a row that is gone does nothing.
  if (index >= items_.size()) return;
  // Just the content is replaced; the row keeps its id, and views can go on recognizing it.
  items_[index].kind = std::move(kind);
  changed(index);
}

void ChatModel::removeItem(std::size_t index) {
  if (index >= items_.size()) return;
  const int row = static_cast<int>(index);
  itemsModel_.beginRemoveRows({}, row, row);
  // Rows behind the removed one move up: after removing row 2, the old row 3 is row 2. Indexes
  // kept elsewhere have to be adjusted.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  itemsModel_.endRemoveRows();
  emit itemRemoved(row);
}

void ChatModel::changed(std::size_t index) {
  const auto at = itemsModel_.index(static_cast<int>(index));
  // Sent without a list of roles, which Qt takes to mean that all of them may have changed; a new
  // kind can indeed alter each one.
  emit itemsModel_.dataChanged(at, at);
  emit itemChanged(static_cast<int>(index));
}

// ---- the rows as a list model --------------------------------------------------------------

ChatItemsModel::ChatItemsModel(const ChatModel& chat) : chat_(chat) {}

int ChatItemsModel::rowCount(const QModelIndex& parent) const {
  // Qt asks list models about children of a row too; a flat list has to answer 0 there.
  return parent.isValid() ? 0 : static_cast<int>(chat_.items().size());
}

// These are the names by which QML delegates reach the values, so renaming one breaks the
// delegates that use it.
QHash<int, QByteArray> ChatItemsModel::roleNames() const {
  return {{Qt::DisplayRole, "text"}, {KindRole, "kind"},      {IdRole, "id"}, {OkRole, "ok"},
          {DetailRole, "detail"},    {OptionsRole, "options"}};
}

QVariant ChatItemsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= chat_.items().size()) return {};
  const auto& item = chat_.items()[std::size_t(index.row())];
  using I = ChatModel::Item;
  // Indexed by the position of the alternative held in the variant. The order has to match the
  // order in Item::Kind, so a kind added there needs its name at the same place here.
  static constexpr const char* kKinds[] = {"user", "assistant", "tool", "confirm", "choices", "nextSteps", "error"};
  const auto q = [](const std::string& text) { return QString::fromStdString(text); };
  const auto list = [&](const std::vector<std::string>& texts) {
    QStringList out;
    for (const auto& t : texts) out << q(t);
    return out;
  };
  switch (role) {
    case KindRole:
      return QString::fromLatin1(kKinds[item.kind.index()]);
    case IdRole:
      return item.id;
    case Qt::DisplayRole:
      // Each kind supplies its main text from a different field. A kind added later without a text
      // field does not compile until it gets a branch here.
      return std::visit(
          [&](const auto& k) -> QVariant {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, I::Tool> || std::is_same_v<K, I::Confirm>)
              return q(k.title);
            else if constexpr (std::is_same_v<K, I::Choices>)
              return q(k.question);
            else if constexpr (std::is_same_v<K, I::NextSteps>)
              return QVariant();
            else
              return q(k.text);
          },
          item.kind);
    case OkRole:
      // While ok has no value the result is an invalid QVariant, which a view can tell apart from
      // false.
      if (const auto* t = std::get_if<I::Tool>(&item.kind); t && t->ok) return *t->ok;
      return {};
    case DetailRole:
      // A tool row without detail falls through both tests and gives an invalid value, not an
      // empty string.
      if (const auto* t = std::get_if<I::Tool>(&item.kind); t && t->detail) return q(*t->detail);
      if (const auto* c = std::get_if<I::Confirm>(&item.kind)) return q(c->preview);
      return {};
    case OptionsRole:
      if (const auto* c = std::get_if<I::Choices>(&item.kind)) return list(c->options);
      if (const auto* n = std::get_if<I::NextSteps>(&item.kind)) return list(n->suggestions);
      return {};
    default:
      return {};
  }
}

void ChatModel::setIsWorking(bool working) {
  // The value is stored before the signal goes out, so a slot reading it sees the new one. Setting
  // the same value again sends nothing, which keeps two-way bindings from looping.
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
  // Unlike the setters that compare first, this one signals even when the text is unchanged, so a
  // slot that writes the draft back would call itself without end.
  emit composerDraftChanged();
}

void ChatModel::setComposerAttachments(std::vector<std::filesystem::path> attachments) {
  composerAttachments_ = std::move(attachments);
  emit composerAttachmentsChanged();
}

void ChatModel::setAttachmentLabels(std::map<std::filesystem::path, std::string> labels) {
  // Compared before the move, because afterwards labels no longer holds the new value.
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
  // Gives nothing when the provider is the on-device one or a key it needs is absent or empty. The
  // settings are loaded afresh, so each call reflects what is stored now.
  LLMProviderSettings settings = environment_.loadSettings();
  // A choice overrides the provider and the model; the other stored settings stay in force.
  if (choice) {
    settings.preset = choice->preset;
    settings.modelId = choice->modelId;
  }
  if (settings.preset == LLMProviderPreset::onDevice) return std::nullopt;
  std::optional<std::string> key;
  if (const auto account = settings.preset.apiKeyAccount()) key = environment_.readKey(*account);
  // A provider that needs no key passes with the key left empty, so callers have to allow for a
  // missing one.
  if (settings.needsAPIKey() && (!key || key->empty())) return std::nullopt;
  return ResolvedSettings{std::move(settings), std::move(key)};
}

std::shared_ptr<HttpLineTransport> ChatModel::transport() const {
  return environment_.transport ? environment_.transport : HttpLineTransport::standard();
}

std::optional<ChatModel::ClientSettings> ChatModel::clientSettings(const std::optional<ModelChoice>& choice) const {
  auto resolved = resolveSettings(choice);
  if (!resolved) return std::nullopt;
  // Refers into resolved, which therefore has to live until the result has been built.
  const auto& settings = resolved->settings;
  auto client =
      makeLLMClient(settings, resolved->key, environment_.referer, std::string(kProductAppTitle), transport());
  return ClientSettings{settings, std::move(client)};
}

std::string ChatModel::modelLabel() const {
  // The label needs no client: the same settings and key decide it.
  const auto resolved = resolveSettings(modelChoice_);
  if (!resolved) return std::string(kNoModelLabel);
  return std::string(resolved->settings.preset.title()) + " \u00B7 " + modelIdOrDefault(resolved->settings);
}

std::string ChatModel::modelTitle() const {
  // A picked model is named at once, without looking for its key; modelLabel() does check, so with
  // the key gone the two can differ.
  if (modelChoice_) return modelChoice_->title;
  const auto resolved = resolveSettings(std::nullopt);
  if (!resolved) return std::string(kNoModelLabel);
  const auto& preset = resolved->settings.preset;
  const auto id = modelIdOrDefault(resolved->settings);
  // Looks the id up among the preset's built-in models for a readable label; an id not found there
  // is shown as it is.
  for (const auto& s : preset.entry())
    if (s.id == id) return (preset == LLMProviderPreset::anthropic ? "Claude " : "") + std::string(s.label);
  return id;
}

std::vector<ChatModel::ModelChoice> ChatModel::listedModels() const {
  // Follows the stored provider, not the model picked for this chat, and reads the cache alone:
  // nothing is fetched, and the list is empty until a load has succeeded.
  const LLMProviderSettings settings = environment_.loadSettings();
  if (!LLMModelCatalog::hasModelCatalog(settings.preset)) return {};
  const auto cached = LLMModelCatalog::cachedModels(std::string(settings.preset.rawValue()));
  if (cached.empty()) return {};
  std::vector<ModelChoice> out;
  // In the list's own order: newest first when the provider dates its models.
  for (const auto& option : cached) out.push_back({settings.preset, option.id, option.label});
  return out;
}

void ChatModel::loadListedModels() {
  const auto resolved = resolveSettings(std::nullopt);
  if (!resolved || !LLMModelCatalog::hasModelCatalog(resolved->settings.preset)) return;
  const auto& settings = resolved->settings;
  const std::string base = settings.effectiveBaseURL();
  // Provider and address together mark what was asked for. Repeated calls with the same pair stop
  // at the test below, while a change of either one asks anew.
  const std::string asked = std::string(settings.preset.rawValue()) + " " + base;
  if (base.empty() || asked == listAsked_) return;
  // Has to be set before loadList() starts, since a QCoro task runs at once up to its first wait
  // and copies this mark.
  listAsked_ = asked;
  // The returned task is dropped on purpose: QCoro lets the coroutine run on by itself, which is
  // why its arguments are passed by value.
  loadList(settings.preset, base, resolved->key.value_or(""));
}

QCoro::Task<void> ChatModel::loadList(LLMProviderPreset preset, std::string base, std::string key) {
  // The chat may be destroyed during the wait. The guarded pointer is then null, and after the
  // wait members are reached through it alone.
  QPointer<ChatModel> self(this);
  // Remembers which request this is. If the provider is switched during the wait, a failure of the
  // old request finds a different mark and leaves the newer one in place.
  const std::string asked = listAsked_;
  std::vector<LLMModelOption> listed;
  try {
    auto loading = LLMModelCatalog::fetch(preset, std::move(base), std::move(key), transport());
    listed = co_await std::move(loading);
  } catch (const std::exception&) {
    // What the menu showed stays; the next showing asks again.
    if (self && self->listAsked_ == asked) self->listAsked_.clear();
    co_return;
  }
  // The catalogue does not belong to this chat, so the fetched list is stored even when the chat
  // is gone; just the signal needs it alive.
  LLMModelCatalog::store({{std::string(preset.rawValue()), std::move(listed)}});
  if (self) emit self->listedModelsChanged();
}

}  // namespace brevanto
