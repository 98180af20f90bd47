#pragma once
// Thread: main. The conversation of a ChatModel as a person sees it: their bubbles,
// the answer growing as it streams, tool rows running, done or failed, cards that
// wait for Allow or Decline, answer and next-step chips, and error rows; and the
// composer that sends with Return (Shift+Return starts a new line), shows dropped
// files as chips and turns into Stop while the chat works. Row updates are drawn
// at most once a frame, however fast the answer streams.

#include <filesystem>
#include <vector>

#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace brevanto {

class ChatModel;

// The rows of the conversation, in a scrolling column that follows the newest.
class ConversationList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFrameMs = 16;

  explicit ConversationList(ChatModel& chat, QWidget* parent = nullptr);

  int rowCount() const { return int(rows_.size()); }
  QWidget* row(int index) const { return rows_.at(std::size_t(index)); }
  // Draws the rows changed since the last frame now.
  void flush();

 private:
  QWidget* makeRow(int index);
  void insertRow(int index);
  void refreshRow(int index);
  void scrollToEnd();

  ChatModel& chat_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  std::vector<QWidget*> rows_;
  std::vector<int> dirty_;
  QTimer frame_;
};

// The composer's text box: Return sends, Shift+Return is a new line; files dropped
// on it are offered to its owner.
class ComposerBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ComposerBox(QWidget* parent = nullptr);

 signals:
  void sendRequested();
  void filesDropped(std::vector<std::filesystem::path> files);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// The box under the conversation, bound to the chat's draft and attachments.
class ChatComposer : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kPlaceholder = "Ask the assistant";

  explicit ChatComposer(ChatModel& chat, QWidget* parent = nullptr);
  ComposerBox* box() const { return box_; }
  QPushButton* stopButton() const { return stop_; }
  QWidget* chips() const { return chips_; }
  // Sends the draft and the attached files, then clears both.
  void sendDraft();

 private:
  void refreshChips();
  void refreshWorking();

  ChatModel& chat_;
  ComposerBox* box_ = nullptr;
  QPushButton* stop_ = nullptr;
  QWidget* chips_ = nullptr;
  QHBoxLayout* chipRow_ = nullptr;
};

// The editor's assistant tab: the conversation over the composer, owning the chat
// model of its project.
class ConversationView : public QWidget {
  Q_OBJECT
 public:
  ConversationView(ChatModel& chat, QWidget* parent = nullptr);
  ConversationList* list() const { return list_; }
  ChatComposer* composer() const { return composer_; }

 private:
  ConversationList* list_ = nullptr;
  ChatComposer* composer_ = nullptr;
};

}  // namespace brevanto
