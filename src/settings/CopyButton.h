#pragma once
// Thread: main. Copyable values of the settings: a button that puts one text on the
// clipboard and shows a checkmark for a moment, and a block of set-up text with
// such a button and an instruction under it.

#include <QFrame>
#include <QTimer>
#include <QToolButton>

class QLabel;
class QTextEdit;

namespace brevanto {

class CopyButton : public QToolButton {
  Q_OBJECT
 public:
  static constexpr int kCheckmarkMs = 1200;

  explicit CopyButton(QString text = {}, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text) { text_ = text; }
  // True from a press until the checkmark goes again.
  bool copied() const { return copied_; }
  // The symbol the face shows: "checkmark" or "doc.on.doc".
  QString face() const;

 private:
  void copy();
  void showFace();

  QString text_;
  bool copied_ = false;
  QTimer reset_;
};

// A set-up text in a monospaced block the person can select, with its copy button,
// and the note under it.
class SnippetView : public QWidget {
  Q_OBJECT
 public:
  explicit SnippetView(QWidget* parent = nullptr);

  void setSnippet(const QString& text, const QString& note);
  QString text() const;
  QString note() const;
  CopyButton* copyButton() const { return copy_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitHeight();

  QTextEdit* text_ = nullptr;
  CopyButton* copy_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace brevanto
