#pragma once
// Thread: main. The choices of the voiceover page drawn as cards: the four engines
// in a row (what each is, what it offers, and what it still needs or what the
// script would cost and take) and the voices of the chosen engine in a grid of up to
// twelve, or one sentence on why there is nothing to choose. Tapping a card changes
// the model; everything shown is read from it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"
#include "voice/VoiceoverEngine.h"

class QGridLayout;
class QLabel;

namespace brevanto {

class VoiceoverModel;

// A card that shrinks a little while pressed: a rounded rectangle filled and outlined
// in the accent colour when selected, faintly otherwise. What it shows is its own.
class CardPress : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr double kPressedScale = 0.97;
  static constexpr double kRadius = 10;

  explicit CardPress(QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // Drawn at this opacity (an engine that doesn't speak the language).
  void setDimmed(bool dimmed);
  bool isDimmed() const { return dimmed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The card's content inside its margins (12 left and right, 8 top and bottom).
  virtual void paintContent(QPainter& painter, const QRectF& content) = 0;

 private:
  bool selected_ = false;
  bool dimmed_ = false;
  AnimatedValue scale_{1};
};

class EngineCard : public CardPress {
  Q_OBJECT
 public:
  static constexpr int kWidth = 162;  // room for "On this computer"
  EngineCard(VoiceoverEngine engine, QWidget* parent = nullptr);
  VoiceoverEngine engine() const { return engine_; }
  // The third line: the status when there is one, else price and time.
  void setLines(std::optional<std::string> status, std::string price, std::string time);
  const QString& statusLine() const { return status_; }
  bool showsStatus() const { return hasStatus_; }
  QSize sizeHint() const override;

  static std::string_view symbol(VoiceoverEngine engine);
  static std::string_view line(VoiceoverEngine engine);

 protected:
  void paintContent(QPainter& painter, const QRectF& content) override;

 private:
  VoiceoverEngine engine_;
  QString status_;
  bool hasStatus_ = false;
};

class EngineCards : public QWidget {
  Q_OBJECT
 public:
  explicit EngineCards(std::shared_ptr<VoiceoverModel> model, QWidget* parent = nullptr);
  const std::vector<EngineCard*>& cards() const { return cards_; }
  void refresh();

 private:
  std::shared_ptr<VoiceoverModel> model_;
  std::vector<EngineCard*> cards_;
};

class VoiceCard : public CardPress {
  Q_OBJECT
 public:
  static constexpr int kMinimumHeight = 52;
  VoiceCard(VoiceChoice voice, QWidget* parent = nullptr);
  const VoiceChoice& voice() const { return voice_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintContent(QPainter& painter, const QRectF& content) override;

 private:
  VoiceChoice voice_;
};

class VoiceGallery : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kShown = 12;
  // As many columns of 190 to 240 wide as the width holds, 8 apart; the grid is at
  // most 720 wide, so three at most.
  static constexpr int kNarrowestCard = 190;
  static constexpr int kSpacing = 8;
  static constexpr int kWidth = 720;
  static int columnsFor(int width);

  static constexpr const char* kLoadingElevenLabs = "Loading your ElevenLabs voices\u2026";
  static constexpr const char* kNoElevenLabsKey = "Add your ElevenLabs key to pick a voice.";
  static constexpr const char* kNoVoicesYet = "No voices yet.";
  // Between "No voice for " + the language's name and this.
  static constexpr const char* kNoComputerVoice = " on this computer yet. Add one in your system's speech settings.";

  explicit VoiceGallery(std::shared_ptr<VoiceoverModel> model, QWidget* parent = nullptr);
  const std::vector<VoiceCard*>& cards() const { return cards_; }
  QLabel* message() const { return message_; }
  int columns() const { return columns_; }
  void refresh();
  // The sentence shown when the engine offers no voice.
  static std::string emptyMessage(const VoiceoverModel& model);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<VoiceoverModel> model_;
  QGridLayout* grid_ = nullptr;
  QLabel* message_ = nullptr;
  std::vector<VoiceCard*> cards_;
  std::vector<VoiceChoice> shown_;
  int columns_ = columnsFor(kWidth);

  void placeCards();
};

}  // namespace brevanto
