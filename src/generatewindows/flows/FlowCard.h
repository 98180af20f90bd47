#pragma once
// Thread: main. A flow's card in the flows grids: its symbol, badge and licence pills,
// title, two lines of summary, what it makes and its estimate, lock reason or "Add
// token" hint; a locked card is disabled at half opacity. Resting the pointer on a
// card with an https example clip plays the clip muted and looping behind it. Also
// the capsule pill and the filter chip of the flows home.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "design/Motion.h"
#include "generate/ComfyFlow.h"

class QAudioOutput;
class QMediaPlayer;

namespace brevanto {

class PlayerLayerView;

struct OutputHint {
  std::string_view title;
  std::string_view symbol;
  static OutputHint of(const ComfyFlow& flow);
};

// The example clip behind a hovered card: after 0.35 s a muted, looping player starts;
// once it has played past 0.05 s (checked 60 times, 50 ms apart) it fades in under a
// dark gradient. Leaving the card pauses and drops the player.
class HoverPreview : public QWidget {
  Q_OBJECT
 public:
  // Fetches a clip whole, within its cap; none when it couldn't be had.
  using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url)>;

  static constexpr int kDelayMs = 350;
  static constexpr int kChecks = 60;
  static constexpr int kCheckMs = 50;
  static constexpr qint64 kPlayedMs = 50;

  // With `fetch` the clip is fetched whole first and played from memory; without, the
  // player streams it.
  HoverPreview(QUrl url, std::function<void(bool)> shown, Fetch fetch = {}, QWidget* parent = nullptr);
  ~HoverPreview() override;

  bool hasPlayer() const { return player_ != nullptr; }
  bool ready() const { return ready_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void start();
  void play(const std::optional<QByteArray>& clip);
  void check();
  void stop();

  QUrl url_;
  std::function<void(bool)> shown_;
  Fetch fetch_;
  QBuffer* clip_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QTimer delay_;
  QTimer checks_;
  int checksLeft_ = kChecks;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* audio_ = nullptr;
  PlayerLayerView* view_ = nullptr;
  bool ready_ = false;
};

class FlowCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 140;
  static constexpr int kRadius = 14;
  static constexpr const char* kAddToken = "Add token";
  static constexpr const char* kHoverHelp = "Hover to see an example";

  // `previewAllowed` decides whether the flow's example clip may be fetched (for the
  // person's own flows only from allowed hosts); none: any https address.
  FlowCard(ComfyFlow flow, std::optional<std::string> estimate, std::optional<std::string> reason, bool actionable,
           std::function<void()> open, std::function<bool(const QUrl&)> previewAllowed = {}, QWidget* parent = nullptr);

  // How the person's own flows fetch their clips: from allowed hosts, capped.
  void setClipFetch(HoverPreview::Fetch fetch) { clipFetch_ = std::move(fetch); }

  const ComfyFlow& flow() const { return flow_; }
  bool locked() const { return reason_.has_value() && !actionable_; }
  bool hovering() const { return hovering_; }
  bool previewShown() const { return previewShown_; }
  HoverPreview* preview() const { return preview_; }
  // The https address of the flow's example clip, if it has one that may be fetched.
  std::optional<QUrl> previewURL() const;
  static std::optional<QUrl> previewURL(const ComfyFlow& flow);
  // The bottom right text: "Add token", the reason, the estimate or nothing.
  std::string trailingText() const;
  // What a screen reader says of the card.
  std::string spokenLabel() const;
  // The help text of the "Opt-in" pill.
  static std::string optInHelp(const ComfyFlow::Licence& licence);
  // The help shown for the pointer at `point`: the opt-in pill's, the play icon's, or
  // none (the card's own tooltip then).
  std::optional<std::string> helpAt(const QPoint& point) const;
  // The border's opacity in this state.
  double borderOpacity() const { return hovering_ && !locked() ? 0.16 : 0.06; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

  // What an actionable card shows at the bottom right in place of its reason ("Add
  // token" with a key unless told otherwise).
  void setActionHint(std::string text, std::string symbol);

  // As the pointer entering and leaving would.
  void setHovering(bool hovering);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  bool event(QEvent* event) override;

 private:
  void setPreviewShown(bool shown);

  ComfyFlow flow_;
  std::optional<std::string> estimate_;
  std::optional<std::string> reason_;
  bool actionable_;
  std::string actionHint_ = kAddToken;
  std::string actionSymbol_ = "key.fill";
  std::function<void()> open_;
  std::function<bool(const QUrl&)> previewAllowed_;
  HoverPreview::Fetch clipFetch_;
  bool hovering_ = false;
  bool previewShown_ = false;
  QPointer<HoverPreview> preview_;
  QRect optInPill_, playIcon_;  // where they were last drawn
  AnimatedValue press_{1};
  AnimatedValue border_{0.06};
};

// A small capsule with a text: accent coloured, or secondary on a faint fill.
class Pill : public QWidget {
 public:
  Pill(QString text, bool accent, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool accent() const { return accent_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  bool accent_;
};

// A filter chip: an accent capsule with white text when selected.
class CategoryChip : public QAbstractButton {
  Q_OBJECT
 public:
  CategoryChip(const QString& title, std::string symbol, bool selected, std::function<void()> action,
               QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  std::string symbol_;
  bool selected_;
  std::function<void()> action_;
  bool hovering_ = false;
  AnimatedValue press_{1};
  AnimatedValue fill_{0.06};
};

}  // namespace brevanto
