#pragma once
// Thread: main. Comments pinned to points of the video's frame: numbered pins over
// the player, a click on the video in comment mode adds one and opens its popover,
// a bar counts them with "Clear" and "Send to Assistant", and the message says when
// and where each points. Comments live only in the open window.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QAbstractButton;

namespace brevanto {

class EditorModel;

struct FrameComment {
  QUuid id;
  double ms = 0;  // edit time of the playhead when placed
  double x = 0;   // fractions of the video's width and height, from the top left
  double y = 0;
  std::string text;
  bool operator==(const FrameComment&) const = default;
};

namespace FrameComments {
// "1. At 1:23.4 (edited-video time), pointing at 50% across and 25% down the frame: …"
std::string messageLine(std::size_t position, const FrameComment& comment);
// The message of the comments with text, earliest first (equal times in list
// order); none when no comment has text.
std::optional<std::string> message(const std::vector<FrameComment>& comments);
// "1 comment", "2 comments".
std::string countText(std::size_t count);
// How far below the layer's top the comment bar sits: 44 above the video, never
// nearer the top than 4.
double barOffset(double videoTop);
}  // namespace FrameComments

// The popover of one pin: its time and a field of one to four lines.
class FrameCommentPopover : public QFrame {
  Q_OBJECT
 public:
  explicit FrameCommentPopover(QWidget* parent = nullptr);
  void open(const QString& at, const QString& text, QPoint pinBottom);
  QString text() const;
  QPlainTextEdit* field() const { return field_; }

 signals:
  void committed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* at_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  bool committing_ = false;
};

class FrameCommentLayer : public QWidget {
  Q_OBJECT
 public:
  FrameCommentLayer(EditorModel& model, std::function<void(const std::string& message)> send, QWidget* player);

  const std::vector<FrameComment>& comments() const { return comments_; }
  bool isActive() const { return active_; }
  void setActive(bool active);
  const std::optional<QUuid>& editing() const { return editing_; }
  const QString& draft() const { return draft_; }
  void setDraft(QString draft);

  QRectF videoRect() const;
  // A click at a point of the layer inside the video.
  void addComment(QPointF point);
  void openComment(const QUuid& id);
  void commit(const QUuid& id);
  void clear();
  void sendToAssistant();
  FrameCommentPopover* popover() const { return popover_; }
  QAbstractButton* sendButton() const;

 signals:
  void activeChanged(bool active);
  void commentsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QRectF pinRect(const FrameComment& comment) const;
  void relayout();
  void refreshBar();
  void showPopover();
  // Ends editing and closes the popover without committing again.
  void closeEditing();

  QPointer<EditorModel> model_;
  std::function<void(const std::string&)> send_action_;
  std::vector<FrameComment> comments_;
  bool active_ = false;
  std::optional<QUuid> editing_;
  QString draft_;
  QWidget* bar_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* send_ = nullptr;
  QAbstractButton* sendButtonWidget_ = nullptr;
  FrameCommentPopover* popover_ = nullptr;
};

}  // namespace brevanto
