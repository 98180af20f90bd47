#pragma once
// Thread: main. The ten questions that plan a shoot of one Director format, one at
// a time: what is launched, for whom, the logo, the backers, the address, the
// place, who is on camera, the cameras and aerials, the length and the shape. The
// last step's "Plan my shoot" has the person's language model write the lines of a
// new plan, which is saved and handed to `planned`. The answers live only here
// until then. The format's own length, shape and people (and the brand's name as
// the product) are filled in once, when the questions first show.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "design/Motion.h"
#include "director/Shoot.h"
#include "model/composition/LookRules.h"
#include "model/directions/Direction.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QGridLayout;
class QCheckBox;

namespace brevanto {

class BVButton;
class DirectorModel;

// A chip of a chip set: a check circle and its title; on or off.
class ChoiceChip : public QAbstractButton {
  Q_OBJECT
 public:
  ChoiceChip(std::string id, QString title, QWidget* parent = nullptr);
  const std::string& id() const { return id_; }
  bool isOn() const { return on_; }
  void setOn(bool on);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string id_;
  bool on_ = false;
  AnimatedValue shown_{0};
  AnimatedValue scale_{1};
};

// Chips in rows that wrap: columns of at least 150 across the width given.
class FlowChips : public QWidget {
  Q_OBJECT
 public:
  FlowChips(std::vector<std::pair<std::string, QString>> chips, std::function<bool(const std::string&)> isOn,
            std::function<void(const std::string&)> pick, QWidget* parent = nullptr);
  const std::vector<ChoiceChip*>& chips() const { return chips_; }
  ChoiceChip* chip(const std::string& id) const;
  // Shows each chip on or off as `isOn` says now.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  std::vector<ChoiceChip*> chips_;
  std::function<bool(const std::string&)> isOn_;
  QGridLayout* grid_ = nullptr;
  int columns_ = 0;
};

class ShootQuestionnaire : public QWidget {
  Q_OBJECT
 public:
  enum class Step { product, audience, logo, backers, url, place, people, cameras, length, shape };
  static constexpr int kSteps = 10;
  static constexpr std::uintmax_t kLargestLogoBytes = 32ull * 1024 * 1024;
  static constexpr const char* kPresetBacker = "Y Combinator";

  struct Services {
    DirectorModel* director = nullptr;
    std::function<std::optional<CreatorBrand>()> brand;  // the creator memory's brand
    std::filesystem::path pictures;                      // the formats' stills
    // Asks for an image file; none when the person cancels. Tests answer it.
    std::function<std::optional<std::filesystem::path>()> chooseImage;
  };

  ShootQuestionnaire(Direction format, Services services, std::function<void()> cancel,
                     std::function<void(const Shoot&)> planned, QWidget* parent = nullptr);

  // ---- the questions' rules --------------------------------------------------------
  static std::string question(Step step);
  static std::string hint(Step step, const Direction& format, const ShootAnswers& answers);
  static bool canAdvance(Step step, const ShootAnswers& answers);
  // The three lengths around the format's own, in multiples of 15 s.
  static std::vector<double> lengthChoices(double defaultSeconds);
  static std::string camerasNote(const Direction& format, const std::vector<std::string>& devices);
  // The first letter of the product, upper case; "" for none.
  static std::string monogram(const std::string& product);
  static std::string backersCaption(const std::vector<ShootAnswers::Backer>& backers);
  // What planning sends: names trimmed and empty ones dropped, backers without a
  // name dropped (the others kept as typed).
  static ShootAnswers tidied(ShootAnswers answers);
  // A file a logo may come from: an image extension, a regular file of at most
  // 32 MiB that decodes as a picture.
  static bool isLogoFile(const std::filesystem::path& file);
  // The format's length, shape and people, and the brand's name as the product.
  static ShootAnswers prefilled(ShootAnswers answers, const Direction& format,
                                const std::optional<CreatorBrand>& brand);
  // The "Step 3 of 10" label of the dots.
  static std::string stepLabel(Step step);

  // ---- the screen ------------------------------------------------------------------
  Step step() const { return step_; }
  const ShootAnswers& answers() const { return answers_; }
  bool isPlanning() const { return planning_; }
  const std::optional<std::string>& problem() const { return problem_; }
  // Moves by one step back or forward; nothing past either end.
  void go(int by);
  void startPlanning();
  // Files dropped on the logo row: the first counts when it is a logo file.
  bool acceptDroppedLogo(const std::vector<std::filesystem::path>& files);
  void chooseLogo();
  void chooseBackerLogo(std::size_t index);
  void addBacker(const std::string& name);
  void removeBacker(std::size_t index);

  BVButton* backButton() const { return back_; }
  BVButton* nextButton() const { return next_; }
  BVButton* cancelButton() const { return cancel_; }
  QWidget* page() const { return page_; }
  FlowChips* chipSet() const { return chips_; }
  FlowChips* aerialChips() const { return aerials_; }
  std::vector<QLineEdit*> textFields() const;

 signals:
  void stepChanged();
  void planningChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildPage();
  void addPlanning(QVBoxLayout* page);
  void addHeading(QVBoxLayout* page);
  void addStepFields(QVBoxLayout* page);
  void addLogoChoice(QVBoxLayout* page);
  void addBackers(QVBoxLayout* page);
  void addPeople(QVBoxLayout* page);
  void addCameras(QVBoxLayout* page);
  void addLengths(QVBoxLayout* page);
  void addShape(QVBoxLayout* page);
  void refreshFooter();
  void setAnswers(const std::function<void(ShootAnswers&)>& change, bool rebuild = false);
  QLineEdit* field(const QString& placeholder, bool large, bool monospaced, std::string ShootAnswers::*answer);

  Direction format_;
  Services services_;
  std::function<void()> cancel_fn_;
  std::function<void(const Shoot&)> planned_;
  Step step_ = Step::product;
  bool forward_ = true;
  ShootAnswers answers_;
  bool planning_ = false;
  bool prefilled_ = false;
  std::optional<std::string> problem_;

  QVBoxLayout* area_ = nullptr;
  QWidget* page_ = nullptr;
  FlowChips* chips_ = nullptr;
  FlowChips* aerials_ = nullptr;
  QLabel* hint_ = nullptr;
  QWidget* dots_ = nullptr;
  BVButton* back_ = nullptr;
  BVButton* next_ = nullptr;
  BVButton* cancel_ = nullptr;
};

}  // namespace brevanto
