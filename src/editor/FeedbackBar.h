#pragma once
// Thread: main. The strip under the player through which the person tells the
// assistant what to change: talk (dictation into the composer's draft, shown live),
// show (a video or picture attached as a reference) and draw (marks on the current
// frame, attached as a picture with a note). It never sends: everything goes into
// the composer of the project's chat. What it added since the person began (a
// feedback session) is taken back at once by Cancel or Escape.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include "design/Motion.h"
#include "editor/MarkedFrames.h"

class QLabel;

namespace brevanto {

class ChatModel;
class EditorModel;
class FrameMarkup;

// Speech to text for the bar; the application's dictation behind it, a fake in tests.
class FeedbackDictation : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  using TextHandler = std::function<void(const std::string&)>;
  using ProblemHandler = std::function<void(const std::optional<std::string>&)>;
  virtual bool isListening() const = 0;
  // 0 … 1 while listening, 0 after.
  virtual float level() const = 0;
  // Does nothing while listening; says why through `problem` when it can't listen.
  virtual void start(std::string base, bool microphoneAllowed, TextHandler text, ProblemHandler problem) = 0;
  virtual void stop() = 0;

 signals:
  void listeningChanged(bool listening);
  void levelChanged(float level);
};

// One icon button of the bar, 34 × 30, painting its icon from shapes.
class FeedbackToolButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Icon { microphone, screen, pencil };
  FeedbackToolButton(Icon icon, QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return on_; }
  void setListening(bool listening);
  QSize sizeHint() const override { return {34, 30}; }
  // How far the hover's brightening has come (0 … 1; it eases over 0.15 s) and the
  // icon's scale (it eases to 0.96 while pressed, over 0.12 s).
  double hoverAmount() const { return hover_.value(); }
  double pressScale() const { return scale_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Icon icon_;
  bool on_ = false;
  bool listening_ = false;
  AnimatedValue hover_{0};
  AnimatedValue scale_{1};
};

// The last nine dictation levels as red bars.
class VoiceWave : public QWidget {
  Q_OBJECT
 public:
  explicit VoiceWave(QWidget* parent = nullptr);
  void setLevel(float level);
  const std::vector<float>& history() const { return history_; }
  QSize sizeHint() const override { return {44, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<float> history_ = std::vector<float>(9, 0.0f);
  std::vector<float> before_ = history_;  // what was drawn when the history last changed
  AnimatedValue shift_{1};                // 0 … 1 from `before_` to `history_`, over 0.08 s
};

class FeedbackBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRenderDelayMs = 350;
  static constexpr double kGrabSide = 1280;
  static constexpr double kGrabQuality = 0.7;

  struct Environment {
    // The window's chat; null while it has none.
    std::function<ChatModel*()> chat;
    std::function<void()> openAssistant;
    std::function<bool()> microphoneAllowed;
    std::function<std::unique_ptr<FeedbackDictation>()> makeDictation;
    // The frame at an edit time as JPEG, run on a worker; none when there is none.
    std::function<std::optional<QByteArray>(double ms, std::stop_token stop)> grab;
    // Asks for a reference file; none when the person cancels. Empty: a file dialog.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseReference;
    // Where marked frames are kept; empty: markedFramesFolder().
    std::filesystem::path markedFolder;
  };

  struct Session {
    std::string draft;
    std::set<std::filesystem::path> added;
  };

  FeedbackBar(EditorModel& model, FrameMarkup& markup, Environment environment, QWidget* parent = nullptr);
  ~FeedbackBar() override;

  bool drawing() const { return drawing_; }
  void setDrawing(bool drawing);
  const std::optional<Session>& session() const { return session_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::optional<std::filesystem::path>& markedFrame() const { return markedFrame_; }
  FeedbackDictation* dictation() const { return dictation_.get(); }
  bool renderPending() const { return renderTimer_.isActive(); }
  int renders() const { return renders_; }
  QString statusText() const;

  void toggleTalk();
  void chooseReference();
  void addReference(const std::filesystem::path& file);
  void beginSession();
  void stopAndTakeBack();
  void endSessionIfCleared();
  void composerAttachmentsChanged();
  void toggleDrawing();
  void markupChanged();
  // Follows the chat once the window has made one.
  void attachChat();

  static std::string markedFrameNote(const std::string& fileName, const std::string& marks, double atMs);
  static std::string markedFrameLabel(double atMs);

  QAbstractButton* button(const QString& name) const;
  QSize sizeHint() const override;
  // Where the glass under the row lies: it eases to each new width of the row.
  QRectF glassRect() const;
  // Whether a part shown until now is fading out.
  static bool leaving(const QWidget* part);

 signals:
  void drawingChanged(bool drawing);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  enum class Entrance { fade, rise };  // rise: fades in growing from 0.95 about its centre
  void showPart(QWidget* part, bool shown, Entrance entrance);
  void fitGlass();
  void placeParts();
  ChatModel* chat() const;
  void refresh();
  void sendMarkedFrame();
  void cancelGrab();

  QPointer<EditorModel> model_;
  FrameMarkup& markup_;
  Environment environment_;
  std::unique_ptr<FeedbackDictation> dictation_;
  QPointer<ChatModel> followed_;
  bool drawing_ = false;
  std::optional<Session> session_;
  std::optional<std::string> problem_;
  std::optional<std::filesystem::path> markedFrame_;
  MarkedFrames frames_;
  QTimer renderTimer_;
  std::optional<double> renderMs_;
  std::string renderMarks_;
  int renders_ = 0;
  std::shared_ptr<std::stop_source> grabbing_;
  AnimatedValue glassWidth_{0};

  QLabel* problemLine_ = nullptr;
  QWidget* strip_ = nullptr;
  FeedbackToolButton* talk_ = nullptr;
  VoiceWave* wave_ = nullptr;
  FeedbackToolButton* show_ = nullptr;
  FeedbackToolButton* draw_ = nullptr;
  QLabel* status_ = nullptr;
  QAbstractButton* stop_ = nullptr;
};

}  // namespace brevanto
