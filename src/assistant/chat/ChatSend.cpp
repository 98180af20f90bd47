// How a message enters the chat and how the chat behaves while it works: the
// bubble and the send task while idle (attachments copied, the message recorded,
// an edit session opened, an instant command tried, the turn run, the session
// closed, next steps offered, the queue sent); while working, a new message is
// ignored, stops the work, steers the running turn or waits in the queue.
#include <QPointer>
#include <QTimer>

#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

constexpr int kInstantResultLimit = 600;
constexpr std::size_t kInstantHistoryText = 300;
constexpr std::size_t kSessionTitle = 60;
constexpr std::size_t kVersionTitle = 40;

// Counts UTF-8 code points, not bytes, and cuts just before a lead byte, so no character is split.
// "né!" with limit 2 skips the second byte of é, reaches "!" with the count at 2 and returns the
// first three bytes, "né".
std::string firstCharacters(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

// The work of one message. Stopping marks it and cancels the model request in
// flight; the next request of a stopped task fails at once.
struct ChatModel::SendTask {
  bool cancelled = false;
  // Belongs to the latest model request only: streamForTask replaces it for each new stream.
  std::function<void()> cancelStream;
  std::stop_source stop;
};

bool ChatModel::stopping() const { return task_ && task_->cancelled; }

// Without a task the token is a default one, on which a stop can never be requested.
std::stop_token ChatModel::taskStop() const { return task_ ? task_->stop.get_token() : std::stop_token(); }

// "Cut this" with a.png and b.png gives "Cut this", a newline and "Attached: a.png, b.png"; a
// saved label takes the place of the file name. With no text the attachment line stands alone.
std::string ChatModel::bubbleText(const std::string& text,
                                  const std::vector<std::filesystem::path>& attachments) const {
  std::string line;
  if (!attachments.empty()) {
    line = "Attached: ";
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      const auto label = attachmentLabels_.find(attachments[i]);
      line += (i ? ", " : "") + (label != attachmentLabels_.end() ? label->second : attachments[i].filename().string());
    }
  }
  if (text.empty()) return line;
  if (line.empty()) return text;
  return text + "\n" + line;
}

void ChatModel::send(std::string text, std::vector<std::filesystem::path> attachments, std::string note) {
  const std::string trimmed(trimWhitespace(text));
  if (isWorking_) {
    switch (interruptKind(trimmed, true)) {
      case Interrupt::none:
        return;
      case Interrupt::stop:
        stop();
        return;
      case Interrupt::steer:
        break;
    }
    appendItem(Item::User{trimmed});
    if (steerable_) {
      steering.push_back(trimmed);
      // Marked ok so that the row doesn't look like a running tool; suggestNextSteps therefore has
      // to leave out this title and the queued one.
      appendItem(Item::Tool{std::string(kTakingThatIn), std::string(kAtNextStep), true});
    } else {
      // Several queued messages become one, a line each, and go out as a single turn.
      queuedNext = queuedNext ? *queuedNext + "\n" + trimmed : trimmed;
      appendItem(Item::Tool{std::string(kQueued), std::string(kForWhenThisFinishes), true});
    }
    return;
  }
  if (trimmed.empty() && attachments.empty()) return;
  appendItem(Item::User{bubbleText(trimmed, attachments)});
  setIsWorking(true);
  auto task = std::make_shared<SendTask>();
  // Set before runSend starts, because a QCoro task runs at once up to its first wait. It may even
  // finish there, as with files but no project, and finish must then find this task to clear it.
  task_ = task;
  runSend(std::move(task), trimmed, std::move(attachments), std::move(note));
}

// The bubble was shown when the message was queued or taken as a note, so the second one that send
// appends is removed again. With five rows it lands at position 5. A blank text adds no row, and
// the size check then removes nothing.
void ChatModel::sendQueued(std::string text) {
  const std::size_t at = items_.size();
  send(std::move(text), {}, {});
  if (at < items_.size() && std::holds_alternative<Item::User>(items_[at].kind)) removeItem(at);
}

void ChatModel::stop() {
  steering.clear();
  queuedNext.reset();
  if (task_) {
    // Marked before anything is cancelled, so that code woken by the cancelled stream or the
    // declined card already sees the task as stopped. The canceller is taken out before it is
    // called, so it runs once at most.
    task_->cancelled = true;
    task_->stop.request_stop();
    if (auto cancel = std::exchange(task_->cancelStream, nullptr)) cancel();
  }
  resolveConfirmation(false);
}

LLMStream<LLMStreamEvent> ChatModel::streamForTask(const std::shared_ptr<LLMToolClient>& client,
                                                   const std::vector<LLMMessage>& messages, const std::string& model,
                                                   const std::vector<LLMToolSpec>& tools) {
  const auto task = task_;
  if (task && task->cancelled) return LLMStream<LLMStreamEvent>::failed(LLMError::cancelled());
  auto stream = client->streamTurn(LLMMessage::dropOlderImages(messages, 2), model, tools);
  if (task) task->cancelStream = stream.canceller();
  return stream;
}

// The arguments are taken by value because the coroutine outlives the call to send. The chat can
// be destroyed during any wait, so each co_await is followed by a check of self before a member is
// touched; the shared task stays readable throughout.
QCoro::Task<void> ChatModel::runSend(std::shared_ptr<SendTask> task, std::string text,
                                     std::vector<std::filesystem::path> files, std::string note) {
  QPointer<ChatModel> self(this);
  // The end of the work: the queue is sent unless the person stopped it.
  const auto finish = [self, task] {
    if (!self) return;
    if (!task->cancelled && self->queuedNext) {
      std::string queued = *std::exchange(self->queuedNext, std::nullopt);
      // Sent from the event loop, after the lines below have cleared the task and the working
      // state. Sent directly, the message would meet a working chat and be treated as an
      // interruption. The timer is bound to the chat and goes with it.
      QTimer::singleShot(0, self.data(), [self, queued] {
        if (self) self->sendQueued(queued);
      });
    }
    if (self->task_ == task) self->task_.reset();
    self->setIsWorking(false);
  };

  std::string content = text;
  if (!files.empty()) {
    if (!projectURL_) {
      appendItem(Item::Error{std::string(kOpenAProject)});
      finish();
      co_return;
    }
    std::vector<ChatAttachment> copied;
    std::optional<std::string> failure;
    try {
      auto attaching =
          environment_.attach ? environment_.attach(files, *projectURL_) : ChatAttachment::attach(files, *projectURL_);
      copied = co_await std::move(attaching);
    } catch (const std::exception& e) {
      // Only the text is kept here, since the chat may be gone by now; the row is added after self
      // is checked. On this path the message stays out of the history.
      failure = e.what();
    }
    if (!self) co_return;
    if (failure) {
      appendItem(Item::Error{std::string(kCouldNotAttach) + *failure});
      finish();
      co_return;
    }
    content = ChatAttachment::message(text, copied, tools_);
  }
  if (!note.empty()) content += "\n\n" + note;
  // Recorded before the turn, because runTurn expects the person's message to be in the history
  // already.
  history.push_back({LLMRole::user, content, {}, {}, std::nullopt});

  auto opening = beginEditSession(text.empty() ? std::string(kAttachedFiles) : text);
  const std::optional<std::string> key = co_await std::move(opening);
  if (!self) co_return;

  bool handled = false;
  if (files.empty() && !task->cancelled) {
    auto trying = tryInstantCommand(text);
    handled = co_await std::move(trying);
    if (!self) co_return;
  }
  if (!handled) {
    std::optional<std::string> failure;
    try {
      // A stop that came while the session was opening takes the same path as a failed request and
      // ends in the "Stopped." row.
      if (task->cancelled) throw LLMError::cancelled();
      if (auto route = clientSettings(modelChoice_)) {
        auto turn = runTurn(std::move(route->settings), std::move(route->client), text);
        co_await std::move(turn);
      } else {
        auto turn = runOnDeviceTurn(!files.empty());
        co_await std::move(turn);
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!self) co_return;
    // A stopped task ends as stopped, whichever wait noticed it first.
    if (failure)
      appendItem(task->cancelled ? Item::Kind{Item::Assistant{std::string(kStopped)}}
                                 : Item::Kind{Item::Error{*failure}});
  }

  // Reached after a failed or stopped turn too, so a session opened for the message is not left
  // without a decision.
  auto closing = finishEditSession(key);
  co_await std::move(closing);
  if (!self) co_return;
  suggestNextSteps();
  // Notes acknowledged but not yet taken by the loop are not dropped: they go out
  // as the next message, ahead of what was queued, unless the person stopped.
  if (!task->cancelled && !steering.empty()) {
    std::string notes;
    // Notes "a" and "b" with "c" already queued become "a", "b" and "c" on three lines of one
    // message.
    for (const auto& n : steering) notes += (notes.empty() ? "" : "\n") + n;
    queuedNext = queuedNext ? notes + "\n" + *queuedNext : notes;
  }
  steering.clear();
  finish();
}

// ---- edit sessions, instant commands, next steps ------------------------------------------

QCoro::Task<std::optional<std::string>> ChatModel::beginEditSession(std::string title) {
  QPointer<ChatModel> self(this);
  const auto& sessions = environment_.editSessions;
  if (!projectURL_ || !sessions.has) co_return std::nullopt;
  std::string key;
  try {
    // The session functions are asked by the resolved path, so the key has to come from the
    // registry and not from projectURL_ as it stands. A project that can't be resolved means no
    // session, not an error row.
    key = tools_.resolveProject(Json{{"project", projectURL_->string()}}, ToolCallContext::assistant()).string();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  // Another party's session is left alone; the chat works without one.
  if (sessions.has(key)) co_return std::nullopt;
  auto beginning = tools_.call(
      "begin_edit_session",
      Json{
          {"project", projectURL_->string()}, {"title", firstCharacters(title, kSessionTitle)}, {"agent", "Assistant"}},
      ToolCallContext::assistant());
  const ToolResult result = co_await std::move(beginning);
  if (!self) co_return std::nullopt;
  if (result.ok) {
    sessionKey = key;
    if (sessions.has(key) && sessions.nameVersion)
      sessions.nameVersion(key, modelTitle() + " \u00B7 " + firstCharacters(title, kVersionTitle));
  } else {
    sessionKey.reset();
  }
  co_return sessionKey;
}

QCoro::Task<void> ChatModel::finishEditSession(std::optional<std::string> key) {
  QPointer<ChatModel> self(this);
  const auto& sessions = environment_.editSessions;
  // The session may have been closed while the turn ran; then only the key is forgotten.
  if (!key || !projectURL_ || !sessions.has || !sessions.has(*key)) {
    sessionKey.reset();
    co_return;
  }
  const Json project{{"project", projectURL_->string()}};
  std::optional<std::string> closing;
  if (!sessions.changed || !sessions.changed(*key))
    closing = "discard_edit_session";
  else if (!applyWithoutAsking_)
    appendItem(Item::Assistant{std::string(kReadyForReview)});
  else
    closing = "apply_edit_session";
  if (closing) {
    // Its outcome is not shown: the review card tells what happened.
    auto call = tools_.call(*closing, project, ToolCallContext::assistant());
    co_await std::move(call);
    if (!self) co_return;
  }
  sessionKey.reset();
}

// True means the message is dealt with and no model turn follows, whatever the tool answered. The
// confidence is only logged here: having a route at all decides.
QCoro::Task<bool> ChatModel::tryInstantCommand(std::string text) {
  QPointer<ChatModel> self(this);
  if (!projectURL_ || !environment_.routeCommand) co_return false;
  auto routing = environment_.routeCommand(text);
  const std::optional<Environment::InstantRoute> route = co_await std::move(routing);
  if (!self || !route) co_return false;
  qCInfo(Log::ai()).noquote() << "Instant command" << QString::fromStdString(route->tool) << "at"
                              << QString::number(route->confidence, 'f', 2);
  const std::string arguments = ToolRegistry::jsonText(route->arguments, true);
  // No model issued this call, so it gets a fresh id. Going through performToolCall keeps it under
  // the same confirmation rules as a model's calls.
  LLMToolCall call{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), route->tool, arguments};
  auto running = performToolCall(std::move(call), kInstantResultLimit, true);
  const LLMToolOutput output = co_await std::move(running);
  if (!self) co_return true;
  // Leaves a trace in the history so that a later turn knows what was run and what came of it.
  history.push_back({LLMRole::assistant,
                     "Ran " + route->tool + " " + arguments + ": " + firstCharacters(output.text, kInstantHistoryText),
                     {},
                     {},
                     std::nullopt});
  co_return true;
}

void ChatModel::suggestNextSteps() {
  if (!projectURL_ || !environment_.nextStepSuggestions) return;
  const bool succeeded = std::ranges::any_of(items_, [](const Item& item) {
    const auto* tool = std::get_if<Item::Tool>(&item.kind);
    // An absent ok, a tool still running, doesn't equal true and so doesn't count.
    return tool && tool->ok == true && tool->title != kTakingThatIn && tool->title != kQueued;
  });
  if (!succeeded) return;
  const auto suggestions = environment_.nextStepSuggestions(*projectURL_);
  // No value keeps the old chips, while an empty list removes them and adds none.
  if (!suggestions) return;
  // Walks from the end, so a removal doesn't shift the rows still to be visited: three rows are
  // visited as 2, 1, 0.
  for (std::size_t i = items_.size(); i-- > 0;)
    if (std::holds_alternative<Item::NextSteps>(items_[i].kind)) removeItem(i);
  if (!suggestions->empty()) appendItem(Item::NextSteps{*suggestions});
}

}  // namespace brevanto
