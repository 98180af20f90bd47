#pragma once
// Thread: main. The card under a saved take that coaches the speaker: the take's
// delivery (pace, fillers, looking away, tips) once its transcript is ready, a
// reflection typed or dictated, confidence from 1 to 5, a take-two choice and
// feelings, saved as the take's review.json, then the trend of the latest reviews.
// When no report can be made the take was too short to coach, and Take 2 records
// again at once. One card per take: a new take gets a new card.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFuture>
#include <QWidget>

#include "capture/session/TakeReview.h"
#include "foundation/StoredJson.h"

class QLabel;
class QPlainTextEdit;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace brevanto {

class AppModel;
class BVButton;
class Dictation;

// What the card reads of a take's delivery report; `report` is the report's own
// JSON, which the review keeps unchanged.
struct DeliverySummary {
  int wordsPerMinute = 0;
  int fillers = 0;
  std::optional<double> lookingAway;  // a fraction of the take
  std::vector<std::string> tips;
  StoredJson report;
};

class TakeReviewCard : public QWidget {
  Q_OBJECT
 public:
  static const std::vector<std::string>& feelingOptions();
  // "148 words a minute · 3 fillers · looked away ~13 %".
  static std::string deliveryLine(const DeliverySummary& delivery);

  // Builds the report of a take's folder away from the main thread; none when the
  // take has no usable transcript. The application installs takeDeliveryBuilder().
  using DeliveryBuilder = std::function<QFuture<std::optional<DeliverySummary>>(const std::filesystem::path&)>;
  static DeliveryBuilder& deliveryBuilder();

  TakeReviewCard(AppModel& app, std::filesystem::path bundle, QWidget* parent = nullptr);
  ~TakeReviewCard() override;

  const std::filesystem::path& bundle() const { return bundle_; }
  bool deliveryMissing() const { return deliveryMissing_; }
  const std::optional<DeliverySummary>& delivery() const { return delivery_; }
  const std::optional<std::string>& problem() const { return problem_; }
  // None: not saved yet; else the trend line (empty when there is none).
  const std::optional<std::string>& savedTrend() const { return savedTrend_; }
  bool canSave() const;
  // As wide as the card may be; narrower only where the page is.
  QSize sizeHint() const override { return {kWidth, QWidget::sizeHint().height()}; }
  static constexpr int kWidth = 520;

  // The actions.
  void refreshDelivery();
  void loadSaved();
  void save();
  void toggleDictation();
  void recordTakeTwo();
  std::optional<std::string> trendText() const;
  void setText(const QString& text);
  void pressConfidence(int n);
  void setTakeTwo(std::optional<TakeReview::TakeTwo> choice);
  void setFeeling(const std::string& feeling, bool on);

  // Parts, for tests.
  QPlainTextEdit* reflection() const { return text_; }
  BVButton* saveButton() const { return save_; }
  BVButton* takeTwoButton() const { return takeTwoButton_; }
  BVButton* talkButton() const { return talk_; }
  QLabel* deliveryLabel() const { return line_; }
  QLabel* problemLabel() const { return problemLabel_; }
  QLabel* savedLabel() const { return savedLabel_; }

 signals:
  void deliveryMissingChanged(bool missing);

 protected:
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildDelivery(QVBoxLayout* column);
  QWidget* buildReflection();
  QHBoxLayout* buildAskRow();
  QHBoxLayout* buildConfidenceRow();
  QGridLayout* buildFeelings();
  QHBoxLayout* buildSaveRow();
  void followTranscription();
  std::string statusWord() const;
  void setProblem(std::optional<std::string> problem);
  void refresh();
  void showTips();

  AppModel& app_;
  std::filesystem::path bundle_;
  std::optional<DeliverySummary> delivery_;
  bool deliveryMissing_ = false;
  std::optional<int> confidence_;
  std::optional<TakeReview::TakeTwo> takeTwo_;
  std::set<std::string> feelings_;
  std::optional<std::string> savedTrend_;
  std::optional<std::string> problem_;
  Dictation* dictation_ = nullptr;
  std::string lastWord_;
  int refreshes_ = 0;  // a new status word supersedes a refresh under way

  QWidget* listening_ = nullptr;  // spinner and "Listening back to your take…"
  QLabel* line_ = nullptr;        // the delivery line
  QWidget* tips_ = nullptr;
  QLabel* failed_ = nullptr;
  QWidget* tooShort_ = nullptr;
  BVButton* takeTwoButton_ = nullptr;
  QWidget* reflectionArea_ = nullptr;
  BVButton* talk_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QLabel* problemLabel_ = nullptr;
  std::vector<BVButton*> numbers_;
  QComboBox* takeTwoPicker_ = nullptr;
  std::vector<BVButton*> feelingButtons_;
  QWidget* savedRow_ = nullptr;
  QLabel* savedLabel_ = nullptr;
  BVButton* save_ = nullptr;
};

}  // namespace brevanto
