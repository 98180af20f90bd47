#pragma once
// Thread: main. The editor of one shot of the plan being edited: its lines, its
// framing (size, angle, eyeline, movement, support, camera) as chips with menus,
// its length and location, and the words of the graphic its beat carries. Every
// framing, lines, length or location change goes through DirectorModel::editShot,
// so its rules and messages are the editor's; a refused change shows its sentence
// under the right column and changes nothing. The plan model saves after a pause.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QToolButton>
#include <QWidget>

#include "director/Shoot.h"
#include "director/ShotEdit.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QGridLayout;

namespace brevanto {

class ShootPlanModel;
class ShotGlyphView;

// A chooser drawn as a chip: its title over its value, a menu of options.
class ChooserChip : public QToolButton {
  Q_OBJECT
 public:
  struct Option {
    std::string code;
    std::string label;
  };
  ChooserChip(QString title, QWidget* parent = nullptr);
  void setValue(const std::optional<std::string>& value);
  void setOptions(std::vector<Option> options);
  const QString& title() const { return title_; }
  const QString& valueText() const { return value_; }
  const std::vector<Option>& options() const { return options_; }
  QSize sizeHint() const override;

 signals:
  void chosen(const QString& code);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString value_;
  std::vector<Option> options_;
};

// The length stepper: − and + by half a second between 0.5 and 60.
class LengthStepper : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kStep = 0.5, kLeast = 0.5, kMost = 60;
  explicit LengthStepper(QWidget* parent = nullptr);
  double value() const { return value_; }
  void setValue(double value);
  // "8.0 s".
  QString text() const;
  void step(int by);
  QSize sizeHint() const override;

 signals:
  void stepped(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  double value_ = 0;
};

class ShotDetail : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kGraphicHint = "No lines: the graphic carries this moment.";
  static constexpr const char* kBrollHint = "No lines: let the picture breathe.";

  // `changed` is told after every change that took effect.
  ShotDetail(ShootPlanModel& plan, std::string shotID, std::function<void()> changed, QWidget* parent = nullptr);

  // ---- what the editor shows, from the plan as it is -------------------------------
  // "lines", or "questions" for an interview format; "lines" for an unknown format.
  static std::string prompterMode(const Shoot& shoot);
  static std::int64_t wordBudget(const ShootShot& shot);
  static bool overBudget(const Shoot& shoot, const ShootShot& shot);
  // "Question and talking points" or "Lines".
  static std::string captionText(const Shoot& shoot);
  // "12 of 10 words", "answer ≈ 40 words"; none for a budget under 1.
  static std::optional<std::string> countText(const Shoot& shoot, const ShootShot& shot);
  // The hint for a shot of no words: the graphic's or the b-roll's; none otherwise.
  static std::optional<std::string> hintText(const ShootShot& shot);
  // "Extreme close-up" … "Extreme wide"; "Size" without a size.
  static std::string sizeName(std::optional<ShotSize> size);
  // "Camera A · This computer's camera"; none without a camera letter.
  static std::optional<std::string> cameraLine(const Shoot& shoot, const ShootShot& shot);
  // The format's location roles, then the others the shots use, in order.
  static std::vector<std::string> locationRoles(const Shoot& shoot);
  // A stepper value to half seconds, halves away from zero.
  static double roundedSeconds(double value);
  // The graphic box's title: "Lower third · lower third · at 1.5 s"; none when the
  // box is not shown (no beat, no graphic, or a template the program lacks).
  static std::optional<std::string> graphicTitle(const Shoot& shoot, const ShootShot& shot);
  // The graphic's words the box offers: the template's variables but the logos,
  // theme, position and stagger, as (id, label).
  static std::vector<std::pair<std::string, std::string>> graphicFields(const Shoot& shoot, const ShootShot& shot);

  // Applies an edit to the shot through DirectorModel::editShot; false (with the
  // sentence in problem()) when it was refused.
  bool apply(const ShotEdit& edit);
  // Stores a graphic word of the shot's beat (nothing when the beat has no graphic).
  void setGraphicWord(const std::string& id, const std::string& text);

  const std::string& shotID() const { return shotID_; }
  const std::optional<std::string>& problem() const { return problem_; }
  QPlainTextEdit* linesEditor() const { return lines_; }
  ChooserChip* chooser(const QString& title) const;
  LengthStepper* lengthStepper() const { return length_; }
  QLineEdit* graphicField(const std::string& id) const;

 private:
  void build();
  QLayout* buildLeft(const Shoot& shoot, const ShootShot& current, const QColor& secondary);
  QWidget* buildGraphicBox(const Shoot& shoot, const ShootShot& current, const QColor& secondary);
  QWidget* buildRight(const Shoot& shoot, const ShootShot& current, const QColor& secondary);
  QWidget* buildFraming(const QColor& secondary);
  void refresh();
  const ShootShot* shot() const;

  ShootPlanModel& plan_;
  std::string shotID_;
  std::function<void()> changed_;
  std::optional<std::string> problem_;

  QLabel* title_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* count_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QWidget* noteRow_ = nullptr;  // the megaphone, then the note
  QLabel* note_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* graphicBox_ = nullptr;
  QLabel* graphicTitle_ = nullptr;
  std::vector<std::pair<std::string, QLineEdit*>> graphicFields_;
  QLabel* source_ = nullptr;
  QWidget* framing_ = nullptr;
  ShotGlyphView* glyph_ = nullptr;
  QLabel* sizeName_ = nullptr;
  QLabel* cameraLine_ = nullptr;
  std::vector<ChooserChip*> choosers_;
  LengthStepper* length_ = nullptr;
  ChooserChip* location_ = nullptr;
  QLabel* problemLabel_ = nullptr;
};

}  // namespace brevanto
