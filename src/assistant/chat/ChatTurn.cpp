// One answer of a cloud model: the tools offered, the model picked, the agent loop
// driven with closures that stream text into the chat's rows, run tools through
// the chat's rules, hand over the person's notes and bound the work; then the
// loop's messages folded into the history without image data, and trimmed.
#include <cctype>

#include <QPointer>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "assistant/llm/AgentLoop.h"
#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMModelCatalog.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// Rounds are the budget given to AgentLoop::run. A session gets the larger one and is additionally
// bounded by the call count and time below, which don't apply to an ordinary chat.
constexpr int kSessionRounds = 40;
constexpr int kRounds = 10;
constexpr int kMostSessionCalls = 119;  // the wrap-up comes once more were announced
constexpr std::int64_t kLongestSessionMs = 900'000;
constexpr std::size_t kLongWordCount = 12;
constexpr std::size_t kTrimmedResult = 400;
constexpr std::string_view kTrimMarker = " \u2026 [older result trimmed]";
constexpr std::chrono::milliseconds kModelListTimeout{20'000};

std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  // Counts UTF-8 lead bytes, so the limits here are in characters, not bytes: "é" counts as one
  // though it takes two bytes.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string firstCharacters(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

std::size_t wordCount(const std::string& text) {
  std::size_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    // The cast matters: isspace is undefined for negative values, which bytes of non-ASCII text
    // can be where char is signed. A word is counted where a run of non-space bytes begins, so "
    // make it  short" gives 3.
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

// Shared by the closures of one turn and by runTurn itself, hence held in a shared_ptr. `openRow`
// is the row that streamed text is added to; it is unset after a tool call or a note, so later
// text starts a row below them. `calls` and `startMs` feed the session's bounds.
struct TurnState {
  std::int64_t startMs = 0;
  std::optional<std::size_t> openRow;
  int calls = 0;
  bool said = false;  // any text came
};

QCoro::Task<LLMToolOutput> runChatTool(QPointer<ChatModel> chat, LLMToolCall call) {
  // The loop can outlive the chat, so the pointer is tested before use and the model gets a
  // closing answer instead. It is a parameter, which a coroutine keeps in its own frame until it
  // ends.
  if (!chat) co_return LLMToolOutput{std::string(ChatModel::kChatClosed), {}};
  auto running = chat->performToolCall(std::move(call), ChatModel::kCloudResultLimit, true);
  LLMToolOutput output = co_await std::move(running);
  co_return output;
}

// Lines of a model list answer, gathered whole; a list larger than any provider's
// is no list.
class ListReceiver final : public HttpLineTransport::Receiver {
 public:
  explicit ListReceiver(LLMStream<std::string>::Feed feed) : feed_(std::move(feed)) {}
  bool head(const HttpLineTransport::Head& head) override {
    // Any other status ends the stream without lines and without an error, so turnModelId is left
    // with an empty body and no model, and the turn's own request meets the server next.
    if (head.status == 200) return true;
    feed_.finish();
    return false;
  }
  bool line(std::string_view text) override {
    // The one extra byte stands for the line end that was removed, so many empty lines also add up
    // to the limit. Failing the feed makes the reader's next await throw.
    bytes_ += text.size() + 1;
    if (bytes_ > LLMModelCatalog::kLargestList) {
      feed_.fail(LLMError::decoding("the provider's model list is too large."));
      return false;
    }
    feed_.push(std::string(text));
    return true;
  }
  void end(std::exception_ptr error, bool) override {
    if (error)
      feed_.fail(std::move(error));
    else
      feed_.finish();
  }

 private:
  LLMStream<std::string>::Feed feed_;
  std::size_t bytes_ = 0;
};

// The first model of a list that is not an embedding model.
std::string firstChatModel(const Json& list) {
  const auto pick = [](const Json& entries, std::string_view key) -> std::string {
    if (!entries.is_array()) return {};
    // The first usable id wins and malformed entries are passed over. For a list of "text-embed-1"
    // and "chat-1" the result is "chat-1". The search for "embed" is case-sensitive.
    for (const auto& entry : entries) {
      if (!entry.is_object() || !entry.contains(key) || !entry[std::string(key)].is_string()) continue;
      const auto id = entry[std::string(key)].get<std::string>();
      if (!id.empty() && id.find("embed") == std::string::npos) return id;
    }
    return {};
  };
  if (!list.is_object()) return {};
  // If "data" is there it decides alone, even when it yields nothing. Under "models" the ids are
  // tried first and the names only if no id fits.
  if (list.contains("data")) return pick(list["data"], "id");
  if (list.contains("models")) {
    auto id = pick(list["models"], "id");
    return id.empty() ? pick(list["models"], "name") : id;
  }
  return {};
}

}  // namespace

std::vector<LLMMessage> ChatModel::trimHistory(std::vector<LLMMessage> history, std::size_t limit, std::size_t keep) {
  std::size_t total = 0;
  for (const auto& m : history) total += characters(m.content);
  if (total <= limit || history.size() <= keep) return history;
  // Works from the oldest message and stops as soon as the total fits, never touching the last
  // `keep`. With limit 1000, keep 1 and a 900-character tool result followed by 300 characters,
  // the total of 1200 drops to 700 after one cut.
  for (std::size_t i = 0; i + keep < history.size() && total > limit; ++i) {
    auto& m = history[i];
    // Only tool results are shortened, and no message is removed, so a call and its result stay
    // paired. The person's words and the answers stay whole, which means the total can remain
    // above the limit.
    if (!m.toolCallID) continue;
    const auto count = characters(m.content);
    if (count <= kTrimmedResult) continue;
    m.content = firstCharacters(m.content, kTrimmedResult) + std::string(kTrimMarker);
    total -= count - kTrimmedResult;
  }
  return history;
}

std::vector<LLMToolSpec> ChatModel::toolSpecs() const {
  std::vector<LLMToolSpec> specs;
  for (const auto& tool : tools_.tools())
    specs.push_back({tool.name, tool.description, ToolRegistry::jsonText(tool.inputSchema(), false)});
  // Offered under the same condition that performToolCall checks before it handles the chips
  // itself.
  if (homeContext) specs.push_back(askChoicesTool());
  return specs;
}

QCoro::Task<std::string> ChatModel::turnModelId(LLMProviderSettings settings, std::string message) const {
  std::string id = settings.modelId;
  if (id.empty()) {
    // A model chosen in the settings skips this. Otherwise a session message of 12 words or more
    // gets the default model, and a shorter one, or any message outside a session, the quick one.
    // An empty default falls back to the quick id.
    id = sessionKey && wordCount(message) >= kLongWordCount ? std::string(settings.preset.defaultModelId())
                                                            : std::string(settings.preset.quickModelId());
    if (id.empty()) id = settings.preset.quickModelId();
  }
  // A local server refuses an empty model id: take the first chat model it lists.
  if (!id.empty() || (settings.preset != LLMProviderPreset::custom && settings.preset != LLMProviderPreset::thisMac))
    co_return id;
  // From here on the id is empty and the preset is a custom or local server. Failures below return
  // that empty id rather than throw, so choosing a model can't end the turn by itself.
  HttpLineTransport::Request request;
  std::string base = settings.effectiveBaseURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) co_return id;
  request.url = base + "/models";
  request.method = "GET";
  request.idleTimeout = kModelListTimeout;
  if (const auto account = settings.preset.apiKeyAccount())
    if (const auto key = environment_.readKey(*account); key && !key->empty())
      request.headers.emplace_back("Authorization", "Bearer " + *key);
  // The feed goes to the receiver and the lines are read here. Nothing of the chat is used after
  // the first await, so its destruction in between does no harm to this part.
  auto [lines, feed] = LLMStream<std::string>::make();
  auto call = transport()->send(std::move(request), std::make_shared<ListReceiver>(std::move(feed)));
  std::string body;
  try {
    while (auto line = co_await lines.next()) body += *line + "\n";
  } catch (const std::exception&) {
    co_return id;  // the turn's own request will tell what is wrong
  }
  try {
    co_return firstChatModel(parseJson(body));
  } catch (const JsonError&) {
    co_return id;
  }
}

QCoro::Task<void> ChatModel::runTurn(LLMProviderSettings settings, std::shared_ptr<LLMToolClient> client,
                                     std::string message) {
  // `message` only helps to pick the model. What the loop sees is `history`, so the person's
  // message has to be in there before this is called.
  QPointer<ChatModel> self(this);
  steerable_ = true;
  try {
    auto tools = toolSpecs();
    auto picking = turnModelId(settings, message);
    const std::string model = co_await std::move(picking);
    if (!self) co_return;

    auto state = std::make_shared<TurnState>();
    state->startMs = environment_.monotonicMs();
    // The system prompt is made anew for each turn and put in front of a copy of the history. It
    // isn't stored in `history`, so it can't pile up over the turns.
    std::vector<LLMMessage> messages{{LLMRole::system, systemPrompt(), {}, {}, std::nullopt}};
    messages.insert(messages.end(), history.begin(), history.end());
    const bool inSession = sessionKey.has_value();
    const int budget = inSession ? kSessionRounds : kRounds;

    AgentLoop::Closures closures;
    // The closure holds the client by shared_ptr, so a request can still be made when the chat is
    // gone; then it goes to the client directly instead of through streamForTask.
    closures.stream = [self, client, model](const std::vector<LLMMessage>& h, const std::vector<LLMToolSpec>& offered) {
      if (!self) return client->streamTurn(LLMMessage::dropOlderImages(h, 2), model, offered);
      return self->streamForTask(client, h, model, offered);
    };
    closures.runTool = [self](LLMToolCall call) { return runChatTool(self, std::move(call)); };
    const ToolRegistry* registry = &tools_;
    // Only tools marked read-only may overlap. A name the registry doesn't know counts as not
    // concurrent.
    closures.canRunConcurrently = [registry](const LLMToolCall& call) {
      const AgentTool* tool = registry->tool(call.name);
      return tool && tool->readOnly;
    };
    // A session wraps up at the 120th announced call, as 120 > 119, or once 900,000 ms (15
    // minutes) have passed, whichever comes first. The clock is copied into the closure so this
    // works without the chat.
    closures.shouldWrapUp = [state, inSession, clock = environment_.monotonicMs] {
      if (!inSession) return false;
      return state->calls > kMostSessionCalls || clock() - state->startMs >= kLongestSessionMs;
    };
    closures.pendingNotes = [self, state] {
      std::vector<std::string> notes;
      if (!self || self->steering.empty()) return notes;
      // The exchange empties the queue while taking it, so a note is handed over once. Closing the
      // open row puts the reply to the notes below them.
      notes = std::exchange(self->steering, {});
      state->openRow.reset();
      return notes;
    };
    closures.onText = [self, state](const std::string& fragment) {
      if (!fragment.empty()) state->said = true;
      if (!self) return;
      auto& rows = self->items_;
      // The row is remembered by index, so its range and kind are checked before text is added. If
      // either no longer fits, a new row is started with this fragment.
      if (state->openRow && *state->openRow < rows.size()) {
        if (auto* text = std::get_if<Item::Assistant>(&rows[*state->openRow].kind)) {
          text->text += fragment;
          self->changed(*state->openRow);
          return;
        }
      }
      state->openRow = self->appendItem(Item::Assistant{fragment});
    };
    closures.onToolCall = [state](const LLMToolCall&) {
      state->openRow.reset();
      ++state->calls;
    };

    auto loop = AgentLoop::run(std::move(messages), std::move(tools), budget, std::move(closures));
    AgentLoop::Outcome outcome = co_await std::move(loop);
    if (!self) co_return;
    // A turn that said nothing and called nothing is no answer, whatever the stream was.
    if (!state->said && outcome.called.empty()) throw LLMError::unavailable(std::string(kEmptyAnswer));

    // The number shown is tool calls made, not rounds, so it needn't match the budget.
    if (outcome.hitBudget)
      appendItem(Item::Assistant{"I stopped at my step limit (" + std::to_string(outcome.called.size()) +
                                 " tool calls). Say \u201Ccontinue\u201D and I'll pick up where I left off."});
    for (auto& m : LLMMessage::dropOlderImages(std::move(outcome.appended), 0)) history.push_back(std::move(m));
    // An open row at this point means no tool call or note came after the last text, so it holds
    // the closing answer. It is added after the loop's messages to keep the order of the talk.
    // Trimming follows, so that this turn's messages count towards the limit too.
    if (state->openRow && *state->openRow < items_.size())
      if (const auto* text = std::get_if<Item::Assistant>(&items_[*state->openRow].kind))
        history.push_back({LLMRole::assistant, text->text, {}, {}, std::nullopt});
    history = trimHistory(std::move(history), kHistoryLimit, kHistoryKeep);
    steerable_ = false;
  } catch (...) {
    // An error from the loop skips the lines that extend `history`, so a failed turn leaves none
    // of its messages there. The flag must be cleared on this path as well, or the chat would go
    // on taking notes for a turn that has ended.
    if (self) self->steerable_ = false;
    throw;
  }
}

std::vector<std::string> ChatModel::onDeviceToolNames(bool withAttachments) const {
  // A fixed, short choice instead of the whole registry. runOnDeviceTurn looks the names up and
  // leaves out those the registry doesn't hold.
  std::vector<std::string> names =
      homeContext ? std::vector<std::string>{"list_directions", "propose_script", "get_script_draft",
                                             "use_script_draft", "read_skill"}
                  : std::vector<std::string>{"get_project",     "get_transcript", "clean_up",  "cut_words",
                                             "restore_words",   "set_captions",   "auto_zoom", "export_project",
                                             "recorder_status", "read_skill"};
  if (withAttachments) names.insert(names.end(), {"add_image", "add_clip", "add_music"});
  return names;
}

std::string ChatModel::onDeviceInstructions() const {
  if (homeContext) return std::string(kScriptWriterInstructions) + homeContext();
  std::string memory = environment_.memory ? environment_.memory().promptText() : std::string();
  // `cut` starts at the full size, so a memory of up to 400 characters stays whole. Otherwise it
  // becomes the offset where the 401st character begins, which keeps resize from splitting a UTF-8
  // sequence.
  std::size_t count = 0, cut = memory.size();
  for (std::size_t i = 0; i < memory.size(); ++i) {
    if ((static_cast<unsigned char>(memory[i]) & 0xC0) == 0x80) continue;
    if (count++ == 400) {
      cut = i;
      break;
    }
  }
  memory.resize(cut);
  std::string skills;
  if (environment_.skillCatalogLines) {
    const std::string lines = environment_.skillCatalogLines(8, 80);
    if (!lines.empty()) skills = "Skills (call read_skill when one matches):\n" + lines;
  }
  return std::string(kEditorInstructions) + memory + "\n" + skills + "\n" +
         (projectURL_ ? onDeviceProjectLine(*projectURL_) : std::string());
}

std::string ChatModel::onDevicePrompt() const {
  std::string out;
  // Takes the last six messages: of ten, those at index 4 to 9. The comparison comes before the
  // subtraction because the sizes are unsigned and would wrap around for a shorter history.
  const std::size_t first = history.size() > 6 ? history.size() - 6 : 0;
  for (std::size_t i = first; i < history.size(); ++i)
    out += (out.empty() ? "" : "\n") + std::string(history[i].role == LLMRole::user ? "User" : "Assistant") + ": " +
           history[i].content;
  return out;
}

QCoro::Task<void> ChatModel::runOnDeviceTurn(bool withAttachments) {
  if (!environment_.onDeviceStream) {
    appendItem(Item::Error{std::string(kNoModelHelp)});
    co_return;
  }
  QPointer<ChatModel> self(this);
  std::vector<LLMToolSpec> specs;
  for (const auto& name : onDeviceToolNames(withAttachments))
    if (const auto* tool = tools_.tool(name))
      specs.push_back({tool->name, tool->description, ToolRegistry::jsonText(tool->inputSchema(), false)});
  // Tool calls take the same path as in a cloud turn, with its confirmations and rows, but with
  // their own text limit and without images. Only the text is returned, which already says when
  // pictures were left out.
  const OnDeviceTool::Execute execute = [self](LLMToolCall call) -> QCoro::Task<std::string> {
    if (!self) co_return std::string(kChatClosed);
    auto running = self->performToolCall(std::move(call), kOnDeviceResultLimit, false);
    const LLMToolOutput output = co_await std::move(running);
    co_return output.text;
  };
  auto stream =
      environment_.onDeviceStream(onDeviceInstructions(), onDevicePrompt(), OnDeviceToolBridge::tools(specs, execute));
  std::string answer;
  std::optional<std::size_t> row;
  while (true) {
    auto next = stream.next();
    auto piece = co_await std::move(next);  // an error of the stream ends the turn with it
    if (!self) co_return;
    if (!piece) break;
    answer += *piece;
    // The row is rewritten with the whole answer so far, so a row made anew after the index went
    // out of range misses nothing. Unlike in runTurn, a tool call doesn't close the row.
    if (!row || *row >= items_.size())
      row = appendItem(Item::Assistant{answer});
    else
      updateItem(*row, Item::Assistant{answer});
  }
  // Reached only when the stream ends normally; an error or a destroyed chat leaves before this,
  // so a partial answer doesn't enter the history.
  history.push_back({LLMRole::assistant, answer, {}, {}, std::nullopt});
}

}  // namespace brevanto
