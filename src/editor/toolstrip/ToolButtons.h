#pragma once
// Thread: main. The pieces the edit tool strip is drawn from: an entry (a button or
// a menu) showing a symbol over a short title, with a rounded backdrop on hover and
// press, a slight shrink while held and a faded look when disabled; and the thin
// divider between groups of entries.

#include <string>

#include <QColor>
#include <QFont>
#include <QToolButton>
#include <QWidget>

#include "design/Motion.h"

class QMenu;

namespace brevanto {

// How an entry looks in a state: the rules the entries draw by.
struct ToolStyle {
  struct Look {
    double backdropOpacity = 0;  // of the backdrop colour
    double scale = 1;            // about the centre
    double opacity = 1;          // of the whole entry
    bool operator==(const Look&) const = default;
  };

  static constexpr double kPressedBackdrop = 0.14;
  static constexpr double kHoveredBackdrop = 0.08;
  static constexpr double kPressedScale = 0.97;
  static constexpr double kDisabledOpacity = 0.35;
  static constexpr double kCornerRadius = 8;
  static constexpr int kMinimumWidth = 44;
  static constexpr int kMinimumHeight = 42;
  static constexpr int kHorizontalPadding = 6;
  static constexpr int kSymbolSize = 15;
  static constexpr int kSymbolRowHeight = 18;
  static constexpr int kRowGap = 3;

  bool isDestructive = false;

  static Look look(bool pressed, bool hovered, bool enabled);
  // The titles' type: 10 pixels, medium weight.
  static QFont titleFont();
  // Red for a destructive entry, else the primary colour, before the look's opacity.
  QColor backdrop(const QPalette& palette) const;
};

// One entry of the strip: a button, or with a menu a button that opens it (no menu
// indicator). The title stays on one line; the entry is never smaller than
// 44 × 42 and its whole rectangle takes clicks.
class ToolEntryButton : public QToolButton {
  Q_OBJECT
 public:
  ToolEntryButton(QString title, std::string symbol, bool destructive = false, QWidget* parent = nullptr);

  void setEntry(const QString& title, const std::string& symbol, bool on);
  const QString& title() const { return title_; }
  const std::string& symbol() const { return symbol_; }
  bool isOn() const { return on_; }
  bool isDestructive() const { return style_.isDestructive; }
  // Opens `menu` on press; the button keeps its own look.
  void setEntryMenu(QMenu* menu);

  // Where the look is heading (the animations end there).
  ToolStyle::Look targetLook() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void follow(bool instantly = false);

  QString title_;
  std::string symbol_;
  bool on_ = false;
  bool hovered_ = false;
  ToolStyle style_;
  AnimatedValue backdrop_{0};
  AnimatedValue scale_{1};
};

// A 1 × 26 line at 12 % of the primary colour with 4 pixels either side.
class ToolDivider : public QWidget {
 public:
  explicit ToolDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return minimumSize(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brevanto
