#pragma once
// Thread: main. The editor's Dub sheet: a fixed-size dialog in three bands. The
// header names the dub's languages and the credit left; the middle holds the
// choices (language, who speaks, who translates, kept terms, background) with what
// is sent where and what it costs, and once a reviewed dub has begun, its line
// list with a fit meter per line; the footer shows the step under way and the
// button to the next step (Translate, Make the Dub, Export…). Every choice is a
// field of the model and every button one of its steps; the sheet decides only
// what shows, what is offered and what says why.

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include <QDialog>
#include <QPointer>

#include "editor/dubsheet/DubSheetModel.h"

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace brevanto {

// What the sheet's model needs of the program besides the editor's own services.
struct DubSheetServices {
  DubCenter* center = nullptr;
  std::function<bool()> hasLanguageModel;
  std::function<QCoro::Task<ElevenLabs::Credit>()> credit;
  std::function<QCoro::Task<std::vector<ElevenLabs::Voice>>()> voices;
};

// The fit of one line as a short bar with a mark where the line is exactly as long
// as the time it had.
class FitMeter : public QWidget {
 public:
  explicit FitMeter(QWidget* parent = nullptr);
  void show(DubFitVerdict verdict, double ratio);
  double ratio() const { return ratio_; }
  DubFitVerdict verdict() const { return verdict_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DubFitVerdict verdict_ = DubFitVerdict::fits;
  double ratio_ = 0;
  QLabel* label_ = nullptr;
};

class DubSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 720, kHeight = 640;
  static constexpr int kReplanQuietMs = 350;
  // A voice greyed out for want of a key says where the key goes.
  static constexpr std::string_view kNeedsElevenLabs = "Needs an ElevenLabs key (Settings \u203A AI).";
  static constexpr std::string_view kNeedsSarvam = "Needs a Sarvam key (Settings \u203A AI).";

  DubSheet(DubSheetModel::Environment environment, std::function<void()> openSettings, QWidget* parent = nullptr);
  ~DubSheet() override;

  DubSheetModel& model() { return *model_; }
  // "1,235 credits · ≈ $0.12", or "on your model".
  static QString priceText(const DubCost::Item& item);
  // The main button as it reads now.
  QPushButton* mainButton() const { return main_; }

 private:
  void build();
  QLayout* buildHeader();
  QWidget* buildChoices();
  QWidget* languageChoice();
  QWidget* speakerChoice();
  QWidget* translatorChoice();
  QWidget* keepChoice();
  QWidget* backgroundChoice();
  QWidget* buildLineList();
  QLayout* buildFooter();
  void refresh();
  void refreshChoices();
  void refreshLines();
  void refreshFooter();
  void startStep(QCoro::Task<> (DubSheetModel::*step)());
  QWidget* choiceRow(QButtonGroup* group, int id, const QString& title, const QString& objectName);

  std::unique_ptr<DubSheetModel> model_;
  std::function<void()> openSettings_;
  QTimer* replan_ = nullptr;
  std::string plannedKey_;
  bool stockPickerShown_ = false;
  bool refreshing_ = false;
  // Header.
  QLabel *pair_ = nullptr, *credit_ = nullptr, *sarvamLink_ = nullptr;
  // Middle.
  QStackedWidget* middle_ = nullptr;
  QComboBox *language_ = nullptr, *speaker_ = nullptr, *elevenVoice_ = nullptr, *gender_ = nullptr;
  QLabel *spokenCaption_ = nullptr, *genderCaption_ = nullptr;
  QButtonGroup *voices_ = nullptr, *translators_ = nullptr, *backgrounds_ = nullptr;
  std::map<int, QLabel*> voiceDetails_, translatorDetails_;
  QWidget *consent_ = nullptr, *speakerRow_ = nullptr, *elevenRow_ = nullptr, *genderRow_ = nullptr;
  QCheckBox* consentBox_ = nullptr;
  QLineEdit* keep_ = nullptr;
  QVBoxLayout *notes_ = nullptr, *sharing_ = nullptr;
  QWidget* sharingBox_ = nullptr;
  // The line list.
  QWidget* lines_ = nullptr;
  QVBoxLayout* lineRows_ = nullptr;
  QLabel *summary_ = nullptr, *tooLong_ = nullptr, *voiceLine_ = nullptr;
  QPushButton* translateAgain_ = nullptr;
  std::map<int, QWidget*> rows_;
  // Footer.
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* spinner_ = nullptr;
  QPushButton *settings_ = nullptr, *stop_ = nullptr, *close_ = nullptr, *main_ = nullptr;
};

}  // namespace brevanto
