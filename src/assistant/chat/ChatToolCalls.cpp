// The chat's own path for a model's tool calls: question chips on the home screen,
// the chat's project filled in, the decision whether the person must confirm, the
// confirmation cards (one at a time), the registry's call, the row kept up to date
// and the answer clipped for the model.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QUrl>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace {

using namespace std::chrono_literals;

// This text is returned to the model as the call's answer, so it both explains the refusal and
// asks for a new call with whole arguments.
std::string unreadableArguments(const std::string& name) {
  return "The arguments of " + name +
         " could not be read (cut off, or not one JSON object), so it did not run. Call it again with complete "
         "arguments.";
}

std::string unknownTool(const std::string& name) { return "Unknown tool or action: " + name + "."; }

std::string declined(const std::string& title) {
  return "The user didn't allow " + lowercased(title) + ". Ask what they'd like instead.";
}

bool inList(const std::vector<std::string>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// The first `limit` characters (code points) of a text.
std::string firstCharacters(const std::string& text, std::size_t limit, bool* cut = nullptr) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and aren't counted, so a cut lands on
  // the first byte of a character and can't split one. With limit 2, "aéb" (four bytes) stops at
  // byte 3 and gives "aé" with cut set. A text of exactly `limit` characters comes back whole with
  // cut false.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) {
      if (cut) *cut = true;
      return text.substr(0, i);
    }
    ++count;
  }
  if (cut) *cut = false;
  return text;
}

// A JSON value that reads as true: a boolean, or a number other than zero.
bool readsTrue(const Json& args, std::string_view key) {
  const auto it = args.find(key);
  // A missing key reads as false, and so does a string: "true" in quotes doesn't count, because
  // the type is tested before the value.
  if (it == args.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

// A path as written, with "~" and file URLs expanded.
std::filesystem::path expanded(std::string text) {
  // The file URL goes first because the later test works on plain paths. A lone "~" or a leading
  // "~/" has its first character replaced by the home folder, so "~/a.png" becomes home plus
  // "/a.png", while "~name/a.png" stays as written.
  if (text.starts_with("file:")) text = QUrl(QString::fromStdString(text)).toLocalFile().toStdString();
  if (text == "~" || text.starts_with("~/")) text = QDir::homePath().toStdString() + text.substr(1);
  return text;
}

std::string number(double v) { return fmt::format("{:.1f}", v); }

}  // namespace

// Shared by the waiting confirm() and whoever answers, through a shared_ptr, so either side can
// let go first. An empty `answer` means nobody has decided yet. `waiter` is set when the coroutine
// suspends and emptied when it is resumed. `id` is the id of the card's row, which lets the answer
// find that row after others were added.
struct ChatModel::Pending {
  QUuid id;
  std::coroutine_handle<> waiter;
  std::optional<bool> answer;
};

// The waiting turn goes on from the event loop, never inside the caller's call.
void ChatModel::resume(std::shared_ptr<Pending> pending, bool allow) {
  // The answer is stored before the waiter is looked at. If the coroutine hasn't suspended yet,
  // there is nothing to resume: await_ready will see the stored answer and go straight on.
  pending->answer = allow;
  if (!pending->waiter || !QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [pending] {
        // Taking the handle out of the shared state before resuming means a second queued call
        // finds it empty. Resuming the same suspension twice would be undefined behaviour.
        if (auto waiter = std::exchange(pending->waiter, {})) waiter.resume();
      },
      Qt::QueuedConnection);
}

struct ChatModel::PendingAwaiter {
  std::shared_ptr<Pending> pending;
  bool await_ready() const noexcept { return pending->answer.has_value(); }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { pending->waiter = waiter; }
  // A missing answer counts as a refusal, so a tool never runs without an explicit yes.
  bool await_resume() const noexcept { return pending->answer.value_or(false); }
};

std::optional<QUuid> ChatModel::pendingConfirmation() const {
  if (!pending_) return std::nullopt;
  return pending_->id;
}

const LLMToolSpec& ChatModel::askChoicesTool() {
  static const LLMToolSpec spec = [] {
    // The limits of 3 questions and 4 options are only asked for here. performToolCall and
    // choiceQuestion apply the same caps to what the model really sends, so the numbers have to be
    // changed together.
    const Json parameters = {
        {"type", "object"},
        {"required", {"questions"}},
        {"properties",
         {{"questions",
           {{"type", "array"},
            {"maxItems", 3},
            {"items",
             {{"type", "object"},
              {"required", {"question", "options"}},
              {"properties",
               {{"question", {{"type", "string"}}},
                {"options", {{"type", "array"}, {"items", {{"type", "string"}}}, {"maxItems", 4}}}}}}}}}}}};
    return LLMToolSpec{"ask_choices",
                       "Ask the person 1\u20133 short questions, each with 2\u20134 answer chips, only when the brief "
                       "can't settle audience, key message or call to action. Then stop and wait: their answer "
                       "arrives as their next message.",
                       ToolRegistry::jsonText(parameters, true)};
  }();
  return spec;
}

std::optional<ChatModel::ChoiceQuestion> ChatModel::choiceQuestion(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto question = entry.find("question");
  const auto options = entry.find("options");
  if (question == entry.end() || !question->is_string() || options == entry.end() || !options->is_array())
    return std::nullopt;
  ChoiceQuestion out{question->get<std::string>(), {}};
  for (const auto& option : *options) {
    // One option that isn't a string rejects the whole question, even beyond the fourth place,
    // whereas surplus strings are just dropped: six strings give four chips. A question left
    // without options is rejected too, since it would be a row with nothing to pick.
    if (!option.is_string()) return std::nullopt;
    if (out.options.size() < 4) out.options.push_back(option.get<std::string>());
  }
  if (out.options.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> ChatModel::proposalSummary(const ToolResult& result) {
  // The first source that fits wins: a failed dry run's text, the message, the change in length,
  // then the file. With 12.34 seconds before, 10 after and the words "um" cut, the line reads 12.3
  // s → 10.0 s · cuts “um”. No match returns nullopt, and confirm() falls back to the plain list
  // of arguments.
  if (!result.ok) return result.text;
  if (!result.structured || !result.structured->is_object()) return std::nullopt;
  const Json& s = *result.structured;
  if (const auto m = s.find("message"); m != s.end() && m->is_string()) return m->get<std::string>();
  const auto before = s.find("secondsBefore");
  const auto after = s.find("secondsAfter");
  if (before != s.end() && after != s.end() && before->is_number() && after->is_number()) {
    std::string line = number(before->get<double>()) + " s \u2192 " + number(after->get<double>()) + " s";
    if (const auto cut = s.find("wordsCut");
        cut != s.end() && cut->is_string() && !cut->get_ref<const std::string&>().empty())
      line += " \u00B7 cuts \u201C" + firstCharacters(cut->get<std::string>(), 120) + "\u201D";
    return line;
  }
  if (const auto f = s.find("file"); f != s.end() && f->is_string()) return f->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> ChatModel::rowDetail(const ToolResult& result) {
  // A refusal's sentence is the most useful detail a failed row can show.
  if (!result.ok) return result.text.empty() ? std::nullopt : std::optional<std::string>(result.text);
  // The same order as in proposalSummary, but without the file as a last resort. A result that
  // offers neither a message nor two numeric lengths leaves the row without detail.
  if (!result.structured || !result.structured->is_object()) return std::nullopt;
  const Json& s = *result.structured;
  if (const auto m = s.find("message"); m != s.end() && m->is_string()) return m->get<std::string>();
  const auto before = s.find("secondsBefore");
  const auto after = s.find("secondsAfter");
  if (before != s.end() && after != s.end() && before->is_number() && after->is_number()) {
    std::string line = number(before->get<double>()) + " s \u2192 " + number(after->get<double>()) + " s";
    if (const auto cut = s.find("wordsCut");
        cut != s.end() && cut->is_string() && !cut->get_ref<const std::string&>().empty())
      line += " \u00B7 cuts \u201C" + firstCharacters(cut->get<std::string>(), 120) + "\u201D";
    return line;
  }
  return std::nullopt;
}

std::string ChatModel::confirmationPreview(const AgentTool& tool, const Json& args) {
  // The pointers refer into `args`, which outlives this function's use of them, so large values
  // aren't copied. The project is left out because confirm() puts it on a line of its own through
  // projectLine. When nothing else was given, the tool's description stands in.
  std::vector<std::pair<std::string, const Json*>> shown;
  if (args.is_object())
    for (auto it = args.begin(); it != args.end(); ++it)
      if (it.key() != "project") shown.emplace_back(it.key(), &it.value());
  if (shown.empty()) return tool.description;
  std::ranges::sort(shown, {}, &std::pair<std::string, const Json*>::first);
  std::string out;
  for (const auto& [key, value] : shown) {
    std::string text = ToolRegistry::jsonText(*value, true);
    // Line breaks inside a value become spaces, so an argument takes one line of the card and its
    // text can't look like a further argument.
    std::ranges::replace(text, '\n', ' ');
    out += (out.empty() ? "" : "\n") + key + ": " + text;
  }
  return out;
}

bool ChatModel::pointsOutsideProject(const Json& args) const {
  if (!args.is_object()) return false;
  const auto outside = [&](const std::string& key, const std::string& s) {
    // A string counts as a path by its look ("/", "~" or "file:" in front) under any key. Under
    // the keys of pathArgumentKeys() a nonempty string counts whatever it looks like.
    const bool looksLikePath = s.starts_with("/") || s.starts_with("~") || s.starts_with("file:");
    if (!looksLikePath && (!inList(pathArgumentKeys(), key) || s.empty())) return false;
    if (key == "project" && projectURL_ && (s == projectURL_->string() || samePlace(expanded(s), *projectURL_)))
      return false;
    // For these two keys the project's assets folder is the allowed place. With the project at /p,
    // a file of /p/assets/a.png isn't outside, but /p/b.png is. Without an open project a
    // path-like value falls through to the final true.
    if ((key == "file" || key == "images") && projectURL_ && looksLikePath)
      return !liesInside(expanded(s), *projectURL_ / "assets");
    return true;
  };
  // Strings are tested under their own key, and strings in an array under the key of the array, so
  // one outside entry in a list of images is enough to make mustAsk ask.
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (it->is_string()) {
      if (outside(it.key(), it->get<std::string>())) return true;
    } else if (it->is_array()) {
      for (const auto& element : *it)
        if (element.is_string() && outside(it.key(), element.get<std::string>())) return true;
    }
  }
  return false;
}

std::optional<std::filesystem::path> ChatModel::projectActedOn(const AgentTool& tool, const Json& args) const {
  // nullopt has two causes: the tool takes no project at all, or the one named can't be resolved.
  // changesAnotherProject treats both as "no other project", while projectLine goes on to show the
  // name that was given.
  if (!tool.properties.is_object() || !tool.properties.contains("project")) return std::nullopt;
  try {
    return tools_.resolveProject(args, ToolCallContext::assistant());
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool ChatModel::changesAnotherProject(const AgentTool& tool, const Json& args) const {
  // Reading another project needs no question on this ground, and without a project of its own the
  // chat has nothing to differ from.
  if (tool.readOnly || !projectURL_) return false;
  const auto project = projectActedOn(tool, args);
  return project && !samePlace(*project, *projectURL_);
}

std::optional<std::string> ChatModel::projectLine(const AgentTool& tool, const Json& args) const {
  std::string name;
  if (const auto project = projectActedOn(tool, args)) {
    name = ProjectBundle{*project}.name();
    if (projectURL_ && !samePlace(*project, *projectURL_))
      return "Another project: \u201C" + printable(name) + "\u201D, not the one this chat is about";
  } else {
    // Named but not found (the tool then refuses): the card still says what was
    // named, a path by its project folder.
    const Json given = args.is_object() ? args.value("project", Json()) : Json();
    if (!given.is_string() || given.get_ref<const std::string&>().empty()) return std::nullopt;
    const std::string& text = given.get_ref<const std::string&>();
    name = text.starts_with('/') || text.starts_with('~') ? ProjectBundle{std::filesystem::path(text)}.name() : text;
  }
  return "Project: \u201C" + printable(name) + "\u201D";
}

ChatModel::Interrupt ChatModel::interruptKind(std::string_view text, bool working) {
  // An idle chat has nothing to interrupt, so even "stop" is an ordinary message then.
  if (!working) return Interrupt::none;
  // Letters and spaces only, lower case, single spaces.
  const std::string lower = lowercased(text);
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(lower);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    // Reading whole code points and stepping by their UTF-16 length keeps letters outside the
    // basic plane in one piece; stepping by one would test half of a surrogate pair.
    const UChar32 c = u.char32At(i);
    if (c == ' ' || u_isalpha(c)) kept.append(c);
    i += U16_LENGTH(c);
  }
  std::string letters;
  kept.toUTF8String(letters);
  std::string joined;
  // Runs of spaces collapse here, so "Hold  on!" becomes "hold on". The search end is capped at
  // the text's size because find returns npos for the last word.
  for (std::size_t start = 0; start < letters.size();) {
    const auto end = std::min(letters.find(' ', start), letters.size());
    if (end > start) joined += (joined.empty() ? "" : " ") + letters.substr(start, end - start);
    start = end + 1;
  }
  // Text without letters, such as "123" or "?!", is neither a stop nor a steer. Otherwise the
  // whole text must equal a stop word: "Stop!" stops, but "stop the music" steers.
  if (joined.empty()) return Interrupt::none;
  return inList(stopWords(), joined) ? Interrupt::stop : Interrupt::steer;
}

const std::vector<std::string>& ChatModel::stopWords() {
  // Entries must be lower case, with letters and single spaces only, because they are compared
  // with text already reduced to that form. An entry with an apostrophe or a hyphen could never
  // match.
  static const std::vector<std::string> words{"stop",    "cancel",     "abort",     "halt",    "wait",
                                              "hold on", "never mind", "nevermind", "stop it", "stop that"};
  return words;
}

QCoro::Task<bool> ChatModel::confirm(const AgentTool& tool, Json args, QUuid* card) {
  // `this` may be destroyed during any await below, so `self` is tested after each one before a
  // member is touched. `tool` is a reference and has to outlive the wait; performToolCall keeps
  // its own copy in its frame for that.
  QPointer<ChatModel> self(this);
  std::string preview;
  if (tool.name == "apply_edit") {
    // Awaited tasks and awaiters are named: GCC 12 mishandles temporaries inside
    // co_await expressions.
    auto proposing = tools_.call("propose_edit", args, ToolCallContext::assistant());
    // propose_edit is run with the same arguments to learn what the edit would do, so the card can
    // show the result rather than raw arguments. If it fails, its text becomes the preview.
    ToolResult dryRun = co_await std::move(proposing);
    if (!self) co_return false;
    preview = proposalSummary(dryRun).value_or(confirmationPreview(tool, args));
  } else {
    preview = confirmationPreview(tool, args);
  }
  // Both additions go in front, so the finished card reads from the top: what the consent rule
  // says, the project, then the preview.
  if (const auto line = projectLine(tool, args)) preview = *line + "\n" + preview;
  if (const auto change = tool.consent.asks(args); change && !change->empty()) preview = *change + "\n" + preview;
  // A stopped turn shows no further card: the one waiting was declined by the stop.
  while (self && self->pending_ && !self->stopping()) {
    auto nap = QCoro::sleepFor(100ms);
    co_await std::move(nap);
  }
  if (!self || stopping()) co_return false;
  // There is no await between the end of the waiting loop and the assignment of `pending_`, so a
  // second call can't slip in its own card. That is what keeps the cards one at a time.
  const auto row = appendItem(Item::Confirm{tool.title, preview});
  auto pending = std::make_shared<Pending>();
  pending->id = items_[row].id;
  // The id is handed out before the wait because the caller uses it afterwards to turn this very
  // card into the result row.
  if (card) *card = pending->id;
  pending_ = pending;
  PendingAwaiter answer{pending};
  const bool allowed = co_await answer;
  co_return allowed;
}

void ChatModel::resolveConfirmation(bool allow) {
  if (!pending_) return;
  // `pending_` is emptied first, which makes a repeated click return at the test above and lets
  // the next waiting confirm() show its card.
  auto pending = std::exchange(pending_, nullptr);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id != pending->id) continue;
    if (const auto* card = std::get_if<Item::Confirm>(&items_[i].kind)) {
      // The title is copied because updateItem replaces the content that `card` points into. An
      // unset state in the new row means still running, and false means it didn't succeed.
      const std::string title = card->title;
      updateItem(i, allow ? Item::Tool{title, std::string(kApplying), std::nullopt}
                          : Item::Tool{title, std::string(kNotApplied), false});
    }
    break;
  }
  resume(std::move(pending), allow);
}

void ChatModel::declineWaitingCard() {
  // Only the waiting coroutine is answered here; the card's row is not rewritten as it is in
  // resolveConfirmation.
  if (pending_) resume(std::exchange(pending_, nullptr), false);
}

bool ChatModel::mustAsk(const AgentTool& tool, const Json& args) const {
  // These reasons are checked first, so neither a session's draft nor the setting to apply without
  // asking can switch them off. For example, with that setting on, a tool given a path outside the
  // project still asks, while one that is merely on confirmList() runs at once.
  const bool strong =
      (tool.name == "auto_zoom" && readsTrue(args, "smart")) || ToolRegistry::needsApproval(tool, args) ||
      (tool.name == "review_frames" && environment_.hostedDecisionModel && environment_.hostedDecisionModel()) ||
      pointsOutsideProject(args) || changesAnotherProject(tool, args);
  if (strong) return true;
  // A draft keeps every change reviewable, but cannot hold a recording: starting
  // the recorder stays the person's call.
  if (sessionKey && tool.name != "recorder_start") return false;
  return inList(confirmList(), tool.name) && !applyWithoutAsking_;
}

QCoro::Task<LLMToolOutput> ChatModel::performToolCall(LLMToolCall call, int textLimit, bool imagesAllowed) {
  QPointer<ChatModel> self(this);
  // 1. The arguments: empty text is no arguments; anything else must be an object.
  Json args = Json::object();
  if (!trimWhitespace(call.argumentsJSON).empty()) {
    try {
      args = parseJson(call.argumentsJSON);
    } catch (const JsonError&) {
      // Null stands for unreadable text, so broken JSON and valid JSON of another kind, such as
      // [1,2], meet the same test and get the same answer. Blank text skips this and keeps the
      // empty object.
      args = nullptr;
    }
    if (!args.is_object()) co_return LLMToolOutput{unreadableArguments(call.name), {}};
  }

  // 2. Question chips on the home screen.
  if (call.name == "ask_choices" && homeContext) {
    // Only the first three entries are looked at, and a malformed one is skipped without a fourth
    // taking its place. Nothing is awaited here: the rows are added and the call ends, as the
    // person's pick comes as a later message.
    std::vector<ChoiceQuestion> questions;
    if (const auto q = args.find("questions"); q != args.end() && q->is_array())
      for (std::size_t i = 0; i < q->size() && i < 3; ++i)
        if (auto question = choiceQuestion((*q)[i])) questions.push_back(std::move(*question));
    if (questions.empty()) co_return LLMToolOutput{std::string(kChipsMissing), {}};
    for (auto& q : questions) appendItem(Item::Choices{std::move(q.question), std::move(q.options)});
    co_return LLMToolOutput{std::string(kChipsShown), {}};
  }

  // 3. The tool, or a grouped tool's member.
  const AgentTool* found = tools_.resolve(call.name, args);
  if (!found) co_return LLMToolOutput{unknownTool(call.name), {}};
  // Copied out of the registry because the calls below suspend, and confirm() holds a reference to
  // it throughout.
  const AgentTool tool = *found;

  // 4. The chat's own project.
  if (!args.contains("project") && tool.properties.is_object() && tool.properties.contains("project") && projectURL_)
    args["project"] = projectURL_->string();

  // A stopped message runs no more tools; its next model request ends it.
  if (stopping()) co_return LLMToolOutput{"The person stopped the work; nothing ran.", {}};

  // 5-7. Ask or run. The running row is kept by its id: rows added while the tool
  // runs (a queued message, a steer) never take its result.
  std::optional<QUuid> rowId;
  // By now `args` carries the chat's own project if the call named none, so the question is
  // decided on what will really run. That filled-in string equals the project's path, so it
  // doesn't count as outside by itself.
  if (mustAsk(tool, args)) {
    QUuid card;
    auto asking = confirm(tool, args, &card);
    const bool allowed = co_await std::move(asking);
    if (!self) co_return LLMToolOutput{std::string(kChatClosed), {}};
    if (!allowed) co_return LLMToolOutput{declined(tool.title), {}};
    // The card, now "Applying…", is the running row whatever the tool: a second
    // running row would leave the card spinning after the tool ends.
    if (!card.isNull()) rowId = card;
  }
  if (!rowId) rowId = items_[appendItem(Item::Tool{tool.title, std::nullopt, std::nullopt})].id;

  // 8. Run.
  ToolCallContext context = ToolCallContext::assistant();
  // Set after any confirmation, right before the call, so the tool gets the stop signal of the
  // task as it stands when it starts.
  context.stop = taskStop();
  auto running = tools_.call(tool.name, args, std::move(context));
  ToolResult result = co_await std::move(running);

  // 9. The log carries the tool and its outcome only: this log redacts nothing.
  qCInfo(Log::ai()).noquote() << "Assistant ran" << QString::fromStdString(tool.name + ":")
                              << (result.ok ? "ok" : "failed");

  // 10. The row: by its id, or the last running row of the same title.
  if (self) {
    // Built even for a failed result, whose text becomes the detail. If the chat has gone, the
    // rows are skipped but the model's answer below is still made, as it uses no member.
    const Item::Tool done{tool.title, rowDetail(result), result.ok};
    bool updated = false;
    for (std::size_t i = 0; i < items_.size() && !updated; ++i) {
      if (items_[i].id == *rowId && std::holds_alternative<Item::Tool>(items_[i].kind)) {
        updateItem(i, done);
        updated = true;
      }
    }
    // Runs backwards and only if the id wasn't found. An unset `ok` marks a row still running, so
    // finished rows with the same title keep their results.
    for (std::size_t i = items_.size(); !updated && i-- > 0;) {
      const auto* t = std::get_if<Item::Tool>(&items_[i].kind);
      if (t && !t->ok && t->title == tool.title) {
        updateItem(i, done);
        updated = true;
      }
    }
  }

  // 11-13. The answer for the model.
  bool cut = false;
  // A negative limit becomes 0; converted directly to an unsigned size it would turn huge and clip
  // nothing. The clip mark and the image note are added after the cut, so the answer can be
  // somewhat longer than the limit.
  LLMToolOutput output{firstCharacters(result.text, static_cast<std::size_t>(std::max(textLimit, 0)), &cut), {}};
  if (cut) output.text += kClipped;
  if (!result.images.empty()) {
    const auto count = std::to_string(result.images.size());
    if (imagesAllowed) {
      std::string labels;
      for (const auto& image : result.images) labels += (labels.empty() ? "" : ", ") + image.label;
      output.text += "\n[" + count + " image(s) attached: " + labels + "]";
      // The data is moved in the order of the labels above, so the first label names the first
      // picture.
      for (auto& image : result.images) output.images.push_back(std::move(image.data));
    } else {
      output.text += "\n[" + count + " image(s) left out: this model can't see images.]";
    }
  }
  co_return output;
}

}  // namespace brevanto
