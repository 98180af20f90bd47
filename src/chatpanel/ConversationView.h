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
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace brevanto {

class ChatModel;

// Plain text that grows at its end, as tall as its wrapped lines. Text added to the
// end is appended to the document, so only the last paragraph is laid out again;
// a long streamed answer stays cheap to extend. It scrolls with the conversation.
class StreamingText : public QTextEdit {
  Q_OBJECT
 public:
  explicit StreamingText(QWidget* parent = nullptr);
  // What extends the shown text is appended; any other text replaces it.
  void showText(const std::string& text);
  QString text() const { return toPlainText(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void fitHeight();

  std::string shown_;  // the bytes in the document, always whole characters
};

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
  bool followsEnd_ = true;  // the view shows the end of the list, and keeps to it as rows grow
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

// The files attached to the chat's next message, one chip each (a click removes
// it); hidden while there are none.
class AttachmentChips : public QWidget {
  Q_OBJECT
 public:
  explicit AttachmentChips(ChatModel& chat, QWidget* parent = nullptr);
  // Attaches the dropped files of a kind the chat takes, each once.
  void addFiles(std::vector<std::filesystem::path> files);

 private:
  void refresh();

  ChatModel& chat_;
  QHBoxLayout* row_ = nullptr;
};

// The box under the conversation, bound to the chat's draft and attachments.
class ChatComposer : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kPlaceholder = "Ask the assistant";

  explicit ChatComposer(ChatModel& chat, QWidget* parent = nullptr);
  ComposerBox* box() const { return box_; }
  QPushButton* stopButton() const { return stop_; }
  AttachmentChips* chips() const { return chips_; }
  // Sends the draft and the attached files, then clears both.
  void sendDraft();

 private:
  void refreshWorking();

  ChatModel& chat_;
  ComposerBox* box_ = nullptr;
  QPushButton* stop_ = nullptr;
  AttachmentChips* chips_ = nullptr;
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
