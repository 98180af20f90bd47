#pragma once
// Thread: main. The bottom of the chat panel: a rounded box with the strip of
// attached files, the message field and the control row (attach, ideas, reference,
// model, Auto-apply, send/steer/stop). Everything it shows is the chat's composer
// members; what its controls do is ComposerActions'. When the wide control row does
// not fit, the compact one drops the ideas label and the model's name. Chips come in
// fading and growing from 0.96 on the appear spring and go out the same way easing
// out, the chips after them sliding along; the strip opens and closes with them.
// Sending empties it at once.

#include <functional>
#include <memory>
#include <vector>

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QWidget>

#include "assistant/chat/ChatModel.h"
#include "chatpanel/ComposerMenus.h"

class QHBoxLayout;
class QScrollArea;

namespace brevanto {

class AttachmentChip;
class AttachmentRow;
class AttachmentStripFrame;
class ComposerChip;
class SendButton;

// The message field: Return sends (or steers); Shift+Return and Alt+Return put a line
// break at the end of the draft. It grows from one line to eight, then scrolls.
class ComposerTextField : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMinimumHeight = 52;
  static constexpr int kMostLines = 8;
  static constexpr const char* kPlaceholder = "Ask for an edit\u2026";
  explicit ComposerTextField(QWidget* parent = nullptr);
  void setNewLineKeys(QList<QKeySequence> keys) { newLineKeys_ = std::move(keys); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void returnPressed();
  void newLineRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QList<QKeySequence> newLineKeys_;
};

class MessageComposer : public QWidget {
  Q_OBJECT
 public:
  struct Parts {
    // The ideas chip, with and without its label; either may be null.
    ComposerChip* ideasWide = nullptr;
    ComposerChip* ideasCompact = nullptr;
    // Present only with an open project.
    std::optional<ReferenceMenuButton::Source> references;
    std::function<std::vector<ChatModel::ModelChoice>()> availableModels;
    std::function<void()> openSettings;
    // The keys that add a line at the end of the draft (Return otherwise sends).
    QList<QKeySequence> newLineKeys;
  };
  static constexpr const char* kAttachTip = "Attach pictures, sound or video (or drop files here)";
  static constexpr const char* kAutoApply = "Auto-apply";
  static constexpr const char* kAutoApplyTip = "Apply changes without asking first (Ctrl+Z still undoes them)";

  MessageComposer(ChatModel& chat, Parts parts, QWidget* parent = nullptr);

  ComposerTextField* textField() const { return field_; }
  ComposerChip* attachButton() const { return attach_; }
  ReferenceMenuButton* referenceButton() const { return reference_; }
  ModelMenuButton* modelButton() const { return model_; }
  ComposerChip* autoApplyButton() const { return autoApply_; }
  SendButton* sendButton() const { return send_; }
  // The chips of the attached files, in their order (not those still going out).
  QList<AttachmentChip*> chips() const;
  QScrollArea* strip() const { return strip_; }
  // How far the strip has opened: 0 closed (hidden), 1 open; a spring passes 1 a little.
  double stripOpenness() const;
  bool isCompact() const { return compact_; }
  // Narrower than its wide row: the compact row is what then has to fit.
  QSize minimumSizeHint() const override;

  // The composer's own actions, as the controls run them.
  void sendDraft();
  void insertReference(const std::string& reference);
  // Adds the files that may be attached; the field takes the focus when any was.
  bool attach(const std::vector<std::filesystem::path>& files);
  void focusField();

 signals:
  void attachRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncDraft();
  void syncChips();
  void syncSend();
  void fitRow();

  ChatModel& chat_;
  Parts parts_;
  ComposerTextField* field_ = nullptr;
  AttachmentStripFrame* stripFrame_ = nullptr;
  QScrollArea* strip_ = nullptr;
  AttachmentRow* chipRow_ = nullptr;
  QHBoxLayout* controls_ = nullptr;
  ComposerChip* attach_ = nullptr;
  ReferenceMenuButton* reference_ = nullptr;
  ModelMenuButton* model_ = nullptr;
  ComposerChip* autoApply_ = nullptr;
  SendButton* send_ = nullptr;
  bool compact_ = false;
  bool syncing_ = false;
  // Set while the composer sends: the strip then empties at once.
  bool sending_ = false;
};

}  // namespace brevanto
