#pragma once
// Thread: main. The rows of a chat, painted over its list model: the person's
// bubble, the answer (the one place Markdown is read), tool steps with their state,
// confirmation cards with "Don't" and "Apply", questions and the "What next?"
// suggestions with option tiles, and error lines. A row's buttons are painted
// too; clicks on them become calls on the chat. Sizes are cached per row and width,
// so a long conversation lays out in lookups.

#include <map>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QUuid>

#include "assistant/chat/ChatModel.h"

namespace brevanto {

// An answer's Markdown: no pictures are ever loaded, raw HTML is shown as typed.
class AnswerDocument : public QTextDocument {
 public:
  explicit AnswerDocument(const QString& markdown, int width, QObject* parent = nullptr);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

class ChatRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kPadding = 12;  // around the column
  static constexpr int kSpacing = 12;  // between rows
  static constexpr int kBubbleInset = 32;
  static constexpr int kDetailLines = 3;
  static constexpr int kPreviewLines = 8;
  static constexpr int kWorkingTail = 26;  // under the last row while the chat works
  static constexpr const char* kDont = "Don't";
  static constexpr const char* kApply = "Apply";
  static constexpr const char* kWhatNext = "What next?";
  // How long a new row takes to come in: the design kit's appear spring, or a short
  // plain fade with Reduce Motion.
  static int appearMs();
  static constexpr int kAppearOffset = 4;

  // A painted button of a row.
  struct Button {
    enum class Role { dont, apply, option };
    Role role = Role::option;
    QRect rect;  // in row coordinates
    QString text;
  };
  // Where a row's parts go for a width, in row coordinates (the row's top left is
  // its content's top left).
  struct Layout {
    int height = 0;
    QRect bubble;   // user
    QRect text;     // user, assistant, error, question, card preview, tool detail
    QRect title;    // tool, card
    QRect symbol;   // tool state, card, error
    QRect card;     // card
    int lines = 0;  // lines of `text` drawn
    bool clipped = false;
    std::vector<Button> buttons;
  };
  static Layout layout(const ChatModel::Item& item, int width, const QPalette& palette);

  explicit ChatRowDelegate(ChatModel& chat, QObject* parent = nullptr);

  // Whether the working indicator follows the last row.
  void setShowsWorking(bool shows);
  bool showsWorking() const { return showsWorking_; }
  // The button drawn with the keyboard focus ring (row, button).
  void setFocusedButton(std::optional<std::pair<int, int>> button) { focused_ = button; }
  // A row's size is measured again (its content changed).
  void forget(const QUuid& id);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The rect of a row's content inside the row's rect from the view.
  static QRect contentRect(const QRect& rowRect, int row);
  // Whether a link of an answer is followed: only web addresses with a host.
  static bool opensLink(const QString& anchor);
  // Presses a row's button as a click would.
  void press(int row, const Button& button);
  // The spinner's angle, stepped while a tool runs.
  int spinnerAngle() const { return angle_; }
  bool hasRunningTool() const;

 signals:
  void repaintNeeded();

 private:
  struct Measured {
    int width = 0;
    int height = 0;
  };
  const ChatModel::Item* itemAt(int row) const;
  AnswerDocument& answer(const ChatModel::Item& item, int width) const;
  // layout(), with an answer's document taken from the cache.
  Layout rowLayout(const ChatModel::Item& item, int width, const QPalette& palette) const;

  ChatModel& chat_;
  bool showsWorking_ = false;
  mutable std::map<QUuid, Measured> sizes_;
  struct CachedAnswer {
    QString text;
    int width = 0;
    std::unique_ptr<AnswerDocument> document;
  };
  mutable std::map<QUuid, CachedAnswer> answers_;
  std::optional<std::pair<QUuid, int>> pressed_;  // row id, button index
  std::optional<std::pair<int, int>> focused_;    // row, button index
  QTimer spinner_;
  int angle_ = 0;
  // Rows that came in after the view was made fade in from 4 pixels lower.
  std::map<QUuid, qint64> appearing_;  // id, ms on clock_ when it came
  QElapsedTimer clock_;
  QTimer frame_;
};

}  // namespace brevanto
