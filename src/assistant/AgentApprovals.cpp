#include "assistant/AgentApprovals.h"

#include <algorithm>
#include <coroutine>

#include "assistant/AgentTool.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// Room for a long path or a short list on one line of the detail, not for a file.
constexpr std::size_t kLongestDetailLine = 2000;

}  // namespace

// Suspends the asking caller until its request is settled.
struct AgentApprovals::Answer {
  AgentApprovals* queue;
  std::string id;
  bool allowed = false;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { queue->waiting_[id] = Waiter{handle.address(), &allowed}; }
  bool await_resume() const noexcept { return allowed; }
};

AgentApprovals::AgentApprovals(QObject* parent) : AgentApprovals(Environment{}, parent) {}

AgentApprovals::AgentApprovals(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  expiry_.setSingleShot(true);
  connect(&expiry_, &QTimer::timeout, this, &AgentApprovals::expireDue);
}

AgentApprovals::~AgentApprovals() = default;

AgentApprovals::Clock::time_point AgentApprovals::now() const {
  return environment_.now ? environment_.now() : Clock::now();
}

void AgentApprovals::setPanelMaker(std::function<std::unique_ptr<ApprovalPanel>(AgentApprovals&)> make) {
  makePanel_ = std::move(make);
  updatePanel();
}

bool AgentApprovals::isFull(std::string_view client) const {
  const auto waiting = std::ranges::count_if(queue_, [&](const Request& r) { return r.client == client; });
  return static_cast<std::size_t>(waiting) >= environment_.waitingPerClient;
}

QCoro::Task<bool> AgentApprovals::ask(const AgentTool& tool, Json arguments, std::string client, std::stop_token stop) {
  if (isFull(client) || stop.stop_requested()) co_return false;
  Request request{randomUUID(), tool.name, tool.title, detail(tool, arguments), client, now() + environment_.timeout};
  const std::string id = request.id;
  queue_.push_back(std::move(request));
  emit queueChanged();
  updatePanel();
  armTimer();
  // The stop may come from any thread; the queue is settled on its own.
  const auto withdraw = [this, id] {
    QMetaObject::invokeMethod(
        this, [this, id] { answer(id, false); }, Qt::QueuedConnection);
  };
  const std::stop_callback withdrawn(stop, withdraw);
  // A named awaiter: g++ 12 destroys a class temporary in an awaited expression twice.
  Answer answer{this, id, false};
  const bool allowed = co_await answer;
  co_return allowed;
}

void AgentApprovals::answer(std::string id, bool allowed) {
  const auto removed = std::erase_if(queue_, [&](const Request& r) { return r.id == id; });
  if (removed > 0) emit queueChanged();
  if (const auto node = waiting_.extract(id)) {
    *node.mapped().result = allowed;
    // The caller goes on from the event loop, once this answer has settled the
    // queue and the panel; a queue destroyed meanwhile leaves it waiting.
    QMetaObject::invokeMethod(
        this, [handle = node.mapped().handle] { std::coroutine_handle<>::from_address(handle).resume(); },
        Qt::QueuedConnection);
  }
  updatePanel();
  armTimer();
}

void AgentApprovals::answerFromPhone(std::string id, const std::string& device, bool allowed) {
  if (std::ranges::none_of(queue_, [&](const Request& r) { return r.id == id; })) return;
  qCInfo(Log::ai()).noquote() << QString::fromUtf8(kPhoneAnswerLog.data(),
                                                   static_cast<qsizetype>(kPhoneAnswerLog.size()))
                                     .arg(QString::fromStdString(id), QString::fromStdString(printable(device)),
                                          allowed ? QStringLiteral("allow") : QStringLiteral("deny"));
  answer(std::move(id), allowed);
}

void AgentApprovals::updatePanel() {
  if (!makePanel_) return;
  if (queue_.empty()) {
    if (panel_) panel_->conceal();
    return;
  }
  if (!panel_) panel_ = makePanel_(*this);
  if (panel_ && !panel_->isShown()) panel_->present();
}

void AgentApprovals::expireDue() {
  const auto at = now();
  std::vector<std::string> due;
  for (const auto& r : queue_)
    if (r.expires <= at) due.push_back(r.id);
  for (const auto& id : due) answer(id, false);
  armTimer();
}

void AgentApprovals::armTimer() {
  if (queue_.empty()) {
    expiry_.stop();
    return;
  }
  const auto first = std::ranges::min_element(queue_, {}, &Request::expires)->expires;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - now());
  expiry_.start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
}

std::string AgentApprovals::detail(const AgentTool& tool, const Json& arguments) {
  std::string out;
  if (arguments.is_object()) {
    for (const auto& [key, value] : arguments.items()) {  // sorted by key
      std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
      std::ranges::replace(text, '\n', ' ');
      if (!out.empty()) out += '\n';
      out += printable(key + ": " + text, kLongestDetailLine);
    }
  }
  if (out.empty()) out = tool.description;
  // What the call changes of the person's, and where, comes first.
  if (const auto line = tool.consent.asks(arguments); line && !line->empty())
    out = printable(*line, kLongestDetailLine) + "\n\n" + out;
  return out;
}

}  // namespace brevanto
