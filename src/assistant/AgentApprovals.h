#pragma once
// Thread: main. The outside agents' calls that wait for the person: the dispatch
// asks and waits; the person answers in a floating panel (chatpanel) or on
// the paired phone; silence until a request's time is up counts as no. One queue,
// made by the tool registry and kept for the life of the process.
//
// Every request keeps its own deadline from the moment it was asked, so one that
// waits behind others loses time while an older one is shown. A client may have at
// most a few requests waiting (each holds an agent's connection open); more are
// refused at once, without asking. A waiting caller resumes from the event loop,
// after the answer has settled the queue; callers still waiting when the queue is
// destroyed are never resumed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include "foundation/JsonFwd.h"

namespace brevanto {

class AgentApprovals;
struct AgentTool;

// The floating panel, as the queue drives it.
class ApprovalPanel {
 public:
  virtual ~ApprovalPanel() = default;
  virtual bool isShown() const = 0;
  // Centred on the screen, in front without taking the focus, asking for the
  // person's attention until they turn to the program.
  virtual void present() = 0;
  // Hidden, kept for the next request.
  virtual void conceal() = 0;
};

class AgentApprovals : public QObject {
  Q_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::string id;  // a new random UUID
    std::string tool;
    std::string title;
    std::string detail;
    std::string client;  // the name the agent gave for itself
    Clock::time_point expires;
    bool operator==(const Request&) const = default;
  };

  struct Environment {
    std::chrono::seconds timeout{120};
    std::size_t waitingPerClient = 8;
    // The clock deadlines and the countdown are read from; steady_clock by default.
    std::function<Clock::time_point()> now;
  };

  static constexpr std::string_view kPhoneAnswerLog = "Agent request %1 answered from paired iPhone %2: %3";

  explicit AgentApprovals(QObject* parent = nullptr);
  explicit AgentApprovals(Environment environment, QObject* parent = nullptr);
  ~AgentApprovals() override;

  const std::vector<Request>& queue() const { return queue_; }
  std::chrono::seconds timeout() const { return environment_.timeout; }
  Clock::time_point now() const;
  // Whether a panel can be shown: only once one has been installed (a display exists).
  bool showsWindow() const { return static_cast<bool>(makePanel_); }
  void setPanelMaker(std::function<std::unique_ptr<ApprovalPanel>(AgentApprovals&)> make);
  ApprovalPanel* panel() const { return panel_.get(); }

  // Whether the client already has as many requests waiting as it may.
  bool isFull(std::string_view client) const;

  // Asks the person about a call. True when they allow it; false when they refuse,
  // when its time is up, or at once when the client has too many waiting. A caller
  // that stops (an agent that cancelled its call or hung up) takes its request back
  // and gets false: no one is asked about a call nobody waits for.
  QCoro::Task<bool> ask(const AgentTool& tool, Json arguments, std::string client, std::stop_token stop = {});
  // Settles a request: it leaves the queue and its caller gets `allowed`. An id no
  // longer waiting changes nothing but the panel. (The id is a copy: one taken from
  // the queue would go with the request.)
  void answer(std::string id, bool allowed);
  // An answer from the paired phone, taken only while the request is queued.
  void answerFromPhone(std::string id, const std::string& device, bool allowed);
  // Makes the panel match the queue.
  void updatePanel();
  // Refuses every request whose time is up; the queue's timer calls it, and so may
  // a test that moves its own clock.
  void expireDue();

  // The summary of a call's arguments the person reads: one line per argument but
  // the hidden ones, sorted by key, "key: " and the value as pretty JSON on one
  // line; the tool's description when there is none. "project" stays, so that a
  // deletion or a spend shows its target. When the tool's consent names what the
  // call changes of the person's and where, that line comes first, a blank line
  // above the summary.
  static std::string detail(const AgentTool& tool, const Json& arguments);

 signals:
  void queueChanged();

 private:
  struct Waiter {
    void* handle = nullptr;  // the suspended caller's coroutine
    bool* result = nullptr;
  };
  struct Answer;
  void armTimer();

  Environment environment_;
  std::vector<Request> queue_;
  std::map<std::string, Waiter> waiting_;
  std::function<std::unique_ptr<ApprovalPanel>(AgentApprovals&)> makePanel_;
  std::unique_ptr<ApprovalPanel> panel_;
  QTimer expiry_;
};

}  // namespace brevanto
