#pragma once
// Thread: main. The small buttons of the chat panel: the rounded suggestion tile
// (starter requests), the round send button with its four faces, and the chip of an
// attached file with its preview, label and remove button.

#include <filesystem>

#include <QAbstractButton>
#include <QWidget>

#include "chatpanel/ComposerActions.h"
#include "design/Motion.h"

namespace brevanto {

class PressButton;

// A rounded tile whose text sits at the leading edge, shrinking a little while held.
class SuggestionButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHorizontalPadding = 12;
  static constexpr int kVerticalPadding = 8;
  explicit SuggestionButton(const QString& text, const QFont& font, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AnimatedValue scale_{1};
};

// The composer's send button: send, send greyed, steer or stop, as the chat is.
class SendButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 26;
  static constexpr const char* kSendTip = "Send (Return) \u00B7 new line (Shift+Return)";
  static constexpr const char* kSteerTip =
      "Steer: it takes this in at its next step (Return) \u00B7 \u201Cstop\u201D stops it";
  static constexpr const char* kStopTip = "Stop";

  explicit SendButton(QWidget* parent = nullptr);
  ComposerActions::SendButton face() const { return face_; }
  void setFace(ComposerActions::SendButton face);
  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ComposerActions::SendButton face_ = ComposerActions::SendButton::sendDisabled;
  AnimatedValue scale_{1};
};

// One attached file in the composer's strip.
class AttachmentChip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 24;
  static constexpr int kLabelWidth = 140;
  static constexpr int kThumbnailPixels = 64;
  static constexpr QSize kPreviewSize{26, 18};

  AttachmentChip(std::filesystem::path file, const QString& label, QWidget* parent = nullptr);
  const std::filesystem::path& file() const { return file_; }
  // Whether a thumbnail is shown (else the kind's symbol).
  bool showsThumbnail() const { return !thumbnail_.isNull(); }
  const std::string& symbol() const { return symbol_; }
  QString shownLabel() const { return shownLabel_; }
  PressButton* removeButton() const { return remove_; }
  QSize sizeHint() const override;

 signals:
  void removeRequested(const std::filesystem::path& file);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::filesystem::path file_;
  QString shownLabel_;
  QImage thumbnail_;
  std::string symbol_;
  PressButton* remove_ = nullptr;
};

}  // namespace brevanto
