#pragma once
// Thread: main. The Director's block on the start screen: the shoot formats as
// picture cards and, under them, the four most recently updated saved shoots. A
// card starts planning a shoot of its format, a row reopens its shoot; either sets
// what the shelf presents. The shelf reads the Shoots folder again each time it is
// shown and neither saves nor deletes a shoot.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"
#include "director/Shoot.h"
#include "director/views/DirectorSheet.h"
#include "model/directions/Direction.h"

class QVBoxLayout;

namespace brevanto {

class CardGrid;
class DirectorModel;

// A shoot format: its picture, title, tagline and chips (length, shape, cameras).
class FormatCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr double kRadius = 14;
  FormatCard(Direction format, QImage picture, QWidget* parent = nullptr);
  const Direction& format() const { return format_; }
  // The tagline, else the promise of a format without filming data.
  std::string subtitle() const;
  // The length in words, the first shape ("16:9" when none), and the cameras.
  std::vector<std::string> chipTexts() const;
  // The picture is 16:9 across the card's width; the text under it keeps its height.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  static int textHeight();
  Direction format_;
  QImage picture_;
  AnimatedValue hover_{0};
  AnimatedValue scale_{1};
};

// A saved shoot: its title, its summary and how long ago it changed.
class ShootRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32;
  explicit ShootRow(Shoot shoot, QWidget* parent = nullptr);
  const Shoot& shoot() const { return shoot_; }
  // "5 shots · 1 min 30 s · 16:9".
  std::string summary() const;
  // The time since the shoot changed: "just now", "3 min ago", "2 h ago", "4 d ago"…
  static std::string sinceText(std::chrono::system_clock::duration since);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Shoot shoot_;
  AnimatedValue hover_{0};
  AnimatedValue scale_{1};
};

class DirectorShelf : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::size_t kShownShoots = 4;
  static constexpr const char* kTitle = "Director";
  static constexpr const char* kLine = "Plan the shoot shot by shot: framing, lines, graphics";
  static constexpr const char* kShootsTitle = "Your shoots";

  // What the Director sheet opens with: a new plan of a format, or a saved shoot.
  using Start = DirectorSheet::Start;

  // `pictures` is the folder of the formats' pictures ("<still>.png" or ".jpg");
  // a format without one gets a drawn picture.
  DirectorShelf(DirectorModel& director, std::filesystem::path pictures = {}, QWidget* parent = nullptr);

  // Reads the Shoots folder into the model; the shelf shows the model's list.
  void reload();
  const std::optional<Start>& presented() const { return presented_; }
  void present(Start start);
  // The sheet is gone: nothing is presented.
  void close();

  const std::vector<FormatCard*>& cards() const { return cards_; }
  const std::vector<ShootRow*>& rows() const { return rows_; }
  bool showsShoots() const;

 signals:
  void presentedChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showShoots();

  DirectorModel& director_;
  std::optional<Start> presented_;
  std::vector<FormatCard*> cards_;
  std::vector<ShootRow*> rows_;
  QWidget* shoots_ = nullptr;
  QVBoxLayout* shootsColumn_ = nullptr;
};

}  // namespace brevanto
