#pragma once
// Thread: main. The line under a song's lyrics that says how well the words sit on
// the beat, as the lyric checks judged them on this computer: a dot per line and a
// headline; a click opens the lines to look at with their scores and notes, the
// failures of no shown line, and the English meaning of each line when there is one.
// Without a check report it is hidden: no score is shown that no check gave.

#include <string>
#include <vector>

#include <QWidget>

#include "generatewindows/form/FlowFormModel.h"
#include "voice/SongWriter.h"
#include "voice/lyrics/LyricChecks.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace brevanto {

class LyricsFitView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxDots = 64;
  static constexpr std::size_t kMaxRows = 6;
  static constexpr std::size_t kMaxNotes = 3;
  static constexpr std::string_view kAllFit =
      "Every line sits on the beat: stresses on strong beats, lengths that fit one breath, parallel lines that share "
      "a melody.";
  static constexpr std::string_view kTooltip = "How well the words sit on the beat, checked on this computer";

  enum class Band { fits, near, off };
  static Band band(int score);
  static QColor colour(Band band);

  static std::string headline(const CheckReport& report);
  // The lines scoring 74 or less and those a failure names, lowest first (ties in
  // report order), at most six.
  static std::vector<LineReport> linesToLookAt(const CheckReport& report);
  // The failures that name no line among those shown.
  static std::vector<CheckIssue> otherFailures(const CheckReport& report);
  // The line's failures, then its defects; at most three.
  static std::vector<std::string> notes(const CheckReport& report, const LineReport& line);

  explicit LyricsFitView(QWidget* parent = nullptr);
  // Follows the form's fit report for the lyrics under `lyricsKey`.
  void bind(FlowFormModel& model, std::string lyricsKey);
  // Keeps whether the details are open.
  void setReport(CheckReport report, std::vector<SongWriter::GlossLine> gloss);
  const CheckReport& report() const { return report_; }
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  QAbstractButton* header() const { return header_; }
  QWidget* details() const { return details_; }
  int dotCount() const;

 private:
  void rebuild();
  CheckReport report_;
  std::vector<SongWriter::GlossLine> gloss_;
  bool expanded_ = false;
  QAbstractButton* header_ = nullptr;
  QWidget* dots_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* chevron_ = nullptr;
  QWidget* details_ = nullptr;
  QVBoxLayout* detailsLayout_ = nullptr;
};

}  // namespace brevanto
