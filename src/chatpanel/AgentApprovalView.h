#pragma once
// Thread: main. The person's answer to an outside agent's request: the floating
// panel (in front, never taking the focus from what the person is doing) and its
// content, which shows the oldest waiting request with what it would do, how long
// until it is refused by itself, and how many more wait.
//
// Each button answers the request it was drawn for, and clicks that come within
// half a second of the shown request changing are ignored: an expiry or an answer
// from the phone must not slide another request under a click on its way.

#include <chrono>
#include <string>

#include <QTimer>
#include <QWidget>

#include "assistant/AgentApprovals.h"

class QLabel;
class QTextEdit;

namespace brevanto {

class BVButton;

class AgentApprovalView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  static constexpr int kDetailHeight = 120;
  static constexpr std::chrono::milliseconds kClickGuard{500};

  explicit AgentApprovalView(AgentApprovals& approvals, QWidget* parent = nullptr);

  // "Refused automatically in 1:59" for what is left until `expires`, rounded to
  // whole seconds, never below 0:00.
  static QString countdownText(AgentApprovals::Clock::time_point expires, AgentApprovals::Clock::time_point now);

  // The id of the request the buttons answer; empty when none is shown.
  const std::string& shownRequest() const { return shown_; }
  BVButton* allowButton() const { return allow_; }
  BVButton* denyButton() const { return deny_; }
  QString titleText() const;
  QString clientText() const;
  QString detailText() const;
  QString countdownText() const;
  QString moreText() const;

 public slots:
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void answer(bool allowed);
  void fitDetail();

  AgentApprovals& approvals_;
  std::string shown_;
  AgentApprovals::Clock::time_point shownSince_{};
  QLabel* title_ = nullptr;
  QLabel* client_ = nullptr;
  QTextEdit* detail_ = nullptr;
  QLabel* countdown_ = nullptr;
  QLabel* more_ = nullptr;
  BVButton* deny_ = nullptr;
  BVButton* allow_ = nullptr;
  QTimer tick_;
};

// The floating window around the view, as the queue shows and hides it.
class AgentApprovalPanel : public QWidget, public ApprovalPanel {
  Q_OBJECT
 public:
  static constexpr std::string_view kTitle = "Agent request";

  explicit AgentApprovalPanel(AgentApprovals& approvals);

  AgentApprovalView& view() const { return *view_; }
  bool isShown() const override { return isVisible(); }
  void present() override;
  void conceal() override { hide(); }

 private:
  AgentApprovalView* view_;
};

}  // namespace brevanto
