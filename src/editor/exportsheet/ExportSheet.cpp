/*
 * Takes the person from choosing a preset to the finished file, in a dialog whose body is rebuilt
 * for each kind of phase. The state lives in ExportSheetModel: the controls call into it, and its
 * signals lead to showPhase, refreshOptions and refreshExtras, which write its values back into
 * the widgets. Pointers to widgets inside a view hold only while that view is up, so showPhase
 * clears them before it builds the next one, and the refresh methods check them first. The width
 * is fixed and the height follows the content, so a change of content has to be followed by
 * fitHeight.
 */
#include "editor/exportsheet/ExportSheet.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/MiniSpinner.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "design/Transitions.h"
#include "editor/exportsheet/PresetRow.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Serves as window title, as heading and as caption of the save panel for the video.
constexpr const char* kTitle = "Export";
constexpr const char* kFitTitle = "Fit under a size";
constexpr const char* kSizeLimit = "Size limit";
constexpr const char* kCutoutTitle = "Finest camera cut-out";
constexpr const char* kCutoutDetail = "Sharper edges around hair; export takes several times longer.";
constexpr const char* kHalfRateTitle = "30 frames per second";
constexpr const char* kHalfRateDetail =
    "About twice as fast to export and a smaller file. 60 keeps fast scrolling and cursor moves smooth.";
constexpr const char* kLoudnessTitle = "Loudness";
constexpr const char* kLoudnessDetail = "Evens out the level so it plays as loud as other videos, without clipping.";
constexpr const char* kSubtitlesTitle = "Subtitle files";
constexpr const char* kSubtitlesDetail =
    "An .srt and a .vtt next to the video, for YouTube and players that show captions.";
constexpr const char* kCancel = "Cancel";
constexpr const char* kPartSeparator = "\u00B7";
constexpr const char* kExport = "Export\u2026";
constexpr const char* kChecking = "Checking the file\u2026";
constexpr const char* kCheckedClean = "Checked: it plays through, with clean sound.";
constexpr const char* kShowFile = "Show in File Manager";
constexpr const char* kCopy = "Copy";
constexpr const char* kCopyHelp = "Copy the file, to paste into Slack, Mail or the file manager";
constexpr const char* kDone = "Done";
constexpr const char* kBack = "Back";
constexpr const char* kClose = "Close";
constexpr const char* kMovieFilter = "MPEG-4 movie (*.mp4)";
constexpr const char* kQuickTimeFilter = "QuickTime movie (*.mov)";

constexpr int kGap = 16, kPhaseGap = 12, kDetailGap = 2, kControlPadding = 12, kSizePickerWidth = 220;
constexpr int kMascotSide = 110, kProgressMotionMs = 200;
// The bar counts in thousandths, ten times finer than the percentage beside it, so it also moves
// between two whole percents.
constexpr int kProgressSteps = 1000;

// The length is passed along because a string_view need not end in a zero byte.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QLabel* label(const QString& text, const QFont& font, const QColor& colour = {}) {
  return textLabel(text, font, colour);
}

// The row has no parent yet; it gets one when the caller adds it to another layout.
QHBoxLayout* row(int spacing = 8) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  return r;
}

// A column the phase views share: leading-aligned, 12 apart.
QVBoxLayout* phaseColumn(QWidget* view) {
  // Giving the view to the layout installs it there, so widgets added to the column become
  // children of the view and are deleted with it.
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kPhaseGap);
  return column;
}

// A title over a detail line, as every option labels itself.
QWidget* optionLabel(const QString& title, const QString& detail, QWidget* control = nullptr) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kDetailGap);
  // With a control the title argument goes unused here, since the control shows the title itself.
  // The detail is then indented: with an indicator 13 pixels wide it starts 13 + 6 = 19 pixels in.
  if (control) {
    column->addWidget(control);
  } else {
    column->addWidget(label(title, DesignFont::body()));
  }
  auto* d = label(detail, DesignFont::caption(), DesignColor::secondary(box->palette()));
  d->setWordWrap(true);
  // Under the check box's text, past its indicator.
  if (control) d->setContentsMargins(control->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
  column->addWidget(d);
  return box;
}

// A check box titled with an option and its detail underneath.
QWidget* checkOption(const QString& title, const QString& detail, const QString& name, QCheckBox** box) {
  *box = new QCheckBox(title);
  (*box)->setObjectName(name);
  (*box)->setFont(DesignFont::body());
  // Row and check box go back to the caller separately, because refreshOptions hides the whole row
  // but sets the tick on the box. The row owns the box through its layout.
  auto* option = optionLabel(title, detail, *box);
  option->setContentsMargins(kControlPadding, 0, kControlPadding, 0);
  return option;
}

// The choosing view, with pointers to the children that refreshOptions writes to. Qt's parent
// chain owns those children, so the pointers end with the form. refreshOptions casts options_ to
// this type without a check, so nothing but an OptionsForm may be stored there.
struct OptionsForm : QWidget {
  // Each standard preset next to its row, so a refresh can compare the one and mark the other. The
  // row for a size limit is kept apart because its preset changes with the megabytes picked.
  std::vector<std::pair<ExportPreset, PresetRow*>> presets;
  PresetRow* fit = nullptr;
  SegmentedControl* sizes = nullptr;
  QWidget* cutoutRow = nullptr;
  QCheckBox* cutout = nullptr;
  QWidget* halfRateRow = nullptr;
  QCheckBox* halfRate = nullptr;
  QComboBox* loudness = nullptr;
  QWidget* subtitlesRow = nullptr;
  QCheckBox* subtitles = nullptr;
  QWidget* noteRow = nullptr;
  QLabel* note = nullptr;
  QLabel* extraStatus = nullptr;
};

// The position in the variant. Two phases of one type are the same kind even when their contents
// differ, and that is what lets showPhase keep a view.
int kindOf(const ExportSheetModel::Phase& phase) { return int(phase.index()); }

}  // namespace

// Builds the frame that stays for the life of the sheet: the title, the body and a stretch below.
// The model is made a child of the sheet and is deleted with it.
ExportSheet::ExportSheet(ExportSheetModel::Environment environment, Hooks hooks, QWidget* parent)
    : QDialog(parent), model_(new ExportSheetModel(std::move(environment), this)), hooks_(std::move(hooks)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(kGap);
  auto* title = label(QString::fromUtf8(kTitle), DesignFont::title());
  title->setObjectName(QStringLiteral("title"));
  column->addWidget(title);
  // Holds one phase view at a time, which showPhase takes out and replaces.
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(body_);
  column->addStretch();
  connect(model_, &ExportSheetModel::phaseChanged, this, &ExportSheet::showPhase);
  connect(model_, &ExportSheetModel::optionsChanged, this, &ExportSheet::refreshOptions);
  connect(model_, &ExportSheetModel::extrasChanged, this, &ExportSheet::refreshExtras);
  // The signals connected above report only later changes, so the first view has to be built by a
  // direct call.
  showPhase();
}

void ExportSheet::showPhase() {
  const int kind = kindOf(model_->phase());
  // The same kind again means new content for the view already shown. Rebuilding it would restart
  // the progress bar's motion and replace buttons the person may be about to press.
  if (kind == shownKind_) {
    if (std::holds_alternative<ExportSheetModel::Exporting>(model_->phase())) refreshExporting();
    if (std::holds_alternative<ExportSheetModel::Done>(model_->phase())) refreshCheck();
    return;
  }
  shownKind_ = kind;
  if (view_) {
    // Out of the sheet at once, deleted later: the change may come from one of its
    // own buttons.
    view_->hide();
    body_->removeWidget(view_);
    view_->setParent(nullptr);
    view_->deleteLater();
  }
  // These point into the view just dropped, which the event loop will delete. While they are null
  // the refresh methods return early, until a builder sets the ones its own view has.
  options_ = nullptr;
  progress_ = nullptr;
  progressMotion_ = nullptr;
  percent_ = timeLeft_ = nullptr;
  checkStatus_ = nullptr;
  extras_ = nullptr;
  // The branch is picked by the type the phase holds. The last else takes whatever the three
  // before it don't, so a new phase type needs a branch of its own.
  QWidget* view = std::visit(
      [this](const auto& phase) -> QWidget* {
        using P = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<P, ExportSheetModel::Choosing>) {
          return buildOptions();
        } else if constexpr (std::is_same_v<P, ExportSheetModel::Exporting>) {
          return buildExporting();
        } else if constexpr (std::is_same_v<P, ExportSheetModel::Done>) {
          return buildDone(phase);
        } else {
          return buildFailed(phase);
        }
      },
      model_->phase());
  view_ = view;
  body_->addWidget(view);
  // The view built in the constructor gets no fade, since the sheet isn't on screen yet.
  if (isVisible()) fadeIn(view, Motion::snappy);
  fitHeight();
  // Measured once more from the event loop, after the new view's pending layout. With the sheet as
  // context, the call is dropped if the sheet is deleted first.
  QTimer::singleShot(0, this, [this] { fitHeight(); });
}

// ---- choosing ---------------------------------------------------------------------

QWidget* ExportSheet::buildOptions() {
  auto* form = new OptionsForm;
  form->setObjectName(QStringLiteral("options"));
  auto* column = phaseColumn(form);
  // The rows start as the sheet's choices are now; refreshOptions keeps them so.
  auto* list = new QVBoxLayout;
  list->setSpacing(0);
  const ExportPreset chosen = model_->preset();
  for (const ExportPreset& preset : ExportPreset::standard()) {
    // The handler takes a copy of the preset, because it is called long after the loop has ended.
    auto* r =
        new PresetRow(QString::fromStdString(preset.title()), QString::fromStdString(model_->presetDetail(preset)),
                      preset == chosen, [this, preset] { model_->setPreset(preset); });
    r->setObjectName(QString::fromStdString("preset." + preset.id()));
    form->presets.emplace_back(preset, r);
    list->addWidget(r);
  }
  QStringList sizes;
  // The labels follow the order of kFitChoices, so the index of a segment is also the index of its
  // size. The loudness box relies on the same match with kLoudnessChoices.
  for (const int n : ExportSheetModel::kFitChoices) sizes << QStringLiteral("%1 MB").arg(n);
  form->sizes = new SegmentedControl(sizes);
  form->sizes->setObjectName(QStringLiteral("sizeLimit"));
  form->sizes->setAccessibleName(QString::fromUtf8(kSizeLimit));
  // As wide as the picker of the design, and never narrower than its labels.
  form->sizes->setFixedWidth(std::max(kSizePickerWidth, form->sizes->sizeHint().width()));
  connect(form->sizes, &SegmentedControl::activated, this,
          [this](int index) { model_->chooseFitSize(ExportSheetModel::kFitChoices[index]); });
  // The row's handler asks for the megabytes when it is clicked and not now, so it selects the
  // size picked last.
  form->fit = new PresetRow(
      QString::fromUtf8(kFitTitle),
      QString::fromStdString(model_->presetDetail(ExportPreset::fitUnder(model_->fitMegabytes()))),
      chosen.kind() == ExportPreset::Kind::fitUnder,
      [this] { model_->setPreset(ExportPreset::fitUnder(model_->fitMegabytes())); }, form->sizes);
  form->fit->setObjectName(QStringLiteral("preset.fit"));
  list->addWidget(form->fit);
  column->addLayout(list);

  form->cutoutRow = checkOption(QString::fromUtf8(kCutoutTitle), QString::fromUtf8(kCutoutDetail),
                                QStringLiteral("finestCutout"), &form->cutout);
  // toggled fires for ticks set by code as well as by hand, which is why refreshOptions silences
  // the box while it writes.
  connect(form->cutout, &QCheckBox::toggled, this, [this](bool on) { model_->setFinestCutout(on); });
  column->addWidget(form->cutoutRow);
  form->halfRateRow = checkOption(QString::fromUtf8(kHalfRateTitle), QString::fromUtf8(kHalfRateDetail),
                                  QStringLiteral("halfFrameRate"), &form->halfRate);
  connect(form->halfRate, &QCheckBox::toggled, this, [this](bool on) { model_->setHalfFrameRate(on); });
  column->addWidget(form->halfRateRow);

  auto* loudnessRow = new QWidget;
  auto* loudnessLayout = new QHBoxLayout(loudnessRow);
  loudnessLayout->setContentsMargins(kControlPadding, 0, kControlPadding, 0);
  // The label takes all the spare width, and the box beside it keeps its own.
  loudnessLayout->addWidget(optionLabel(QString::fromUtf8(kLoudnessTitle), QString::fromUtf8(kLoudnessDetail)), 1);
  form->loudness = new QComboBox;
  form->loudness->setObjectName(QStringLiteral("loudness"));
  // Each item carries its lufs value as data, by which refreshOptions finds the item to select.
  for (const auto& choice : ExportSheetModel::kLoudnessChoices)
    form->loudness->addItem(fromView(choice.title), choice.lufs);
  connect(form->loudness, &QComboBox::activated, this,
          [this](int index) { model_->setLoudness(ExportSheetModel::kLoudnessChoices[index].lufs); });
  loudnessLayout->addWidget(form->loudness, 0, Qt::AlignTop);
  column->addWidget(loudnessRow);

  form->subtitlesRow = checkOption(QString::fromUtf8(kSubtitlesTitle), QString::fromUtf8(kSubtitlesDetail),
                                   QStringLiteral("subtitles"), &form->subtitles);
  connect(form->subtitles, &QCheckBox::toggled, this, [this](bool on) { model_->setWritesSubtitles(on); });
  column->addWidget(form->subtitlesRow);

  // Icon and text share one widget, so both vanish together when the plan has no note.
  form->noteRow = new QWidget;
  auto* noteLayout = new QHBoxLayout(form->noteRow);
  noteLayout->setContentsMargins(kControlPadding, 0, kControlPadding, 0);
  noteLayout->setSpacing(6);
  auto* info = new QLabel;
  // Drawn for the screen's pixel ratio, so the icon stays sharp on a dense display.
  info->setPixmap(Symbols::pixmap("info.circle", 13, DesignColor::secondary(palette()), devicePixelRatioF()));
  noteLayout->addWidget(info, 0, Qt::AlignTop);
  form->note = label({}, DesignFont::caption(), DesignColor::secondary(palette()));
  form->note->setObjectName(QStringLiteral("planNote"));
  form->note->setWordWrap(true);
  noteLayout->addWidget(form->note, 1);
  column->addWidget(form->noteRow);

  auto* buttons = row();
  // The Timeline… menu: a button that opens its formats below it.
  auto* timelines = new BVButton(fromView(ExportSheetModel::kTimelineMenu), BVButtonStyle::Kind::secondary);
  timelines->setObjectName(QStringLiteral("timelineMenu"));
  timelines->setToolTip(fromView(ExportSheetModel::kTimelineHelp));
  auto* timelineMenu = new QMenu(timelines);
  timelineMenu->setObjectName(QStringLiteral("timelineFormats"));
  for (const auto& entry : ExportSheetModel::kTimelineFormats) {
    QAction* action = timelineMenu->addAction(fromView(entry.menuTitle));
    const auto format = entry.format;
    connect(action, &QAction::triggered, this, [this, format] { exportTimeline(format); });
  }
  // The menu opens at the button's lower left corner, turned into screen coordinates: for a button
  // 32 pixels high that is its own point (0, 32). popup() returns at once and the choice arrives
  // through the actions.
  connect(timelines, &QAbstractButton::clicked, timelineMenu,
          [timelines, timelineMenu] { timelineMenu->popup(timelines->mapToGlobal(QPoint(0, timelines->height()))); });
  buttons->addWidget(timelines, 0, Qt::AlignVCenter);
  buttons->addStretch();
  auto* cancel = new BVButton(QString::fromUtf8(kCancel), BVButtonStyle::Kind::secondary);
  cancel->setObjectName(QStringLiteral("cancel"));
  // Rejecting ends in done(), which also closes the model.
  connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
  auto* exporting = new BVButton(QString::fromUtf8(kExport), BVButtonStyle::Kind::primary);
  exporting->setObjectName(QStringLiteral("export"));
  connect(exporting, &QAbstractButton::clicked, this, [this] { chooseDestination(); });
  buttons->addWidget(cancel);
  buttons->addWidget(exporting);
  column->addSpacing(8);
  column->addLayout(buttons);
  // The outcome of the last timeline saved, under the row: the row itself has no
  // room for a file name and what it left out beside four buttons.
  form->extraStatus = label({}, DesignFont::caption(), DesignColor::secondary(palette()));
  form->extraStatus->setObjectName(QStringLiteral("extraStatus"));
  form->extraStatus->setWordWrap(true);
  column->addWidget(form->extraStatus);

  // Must be set before the refresh, which returns at once while options_ is null. The refresh then
  // supplies the ticks, the note and the visibility of the rows left open above.
  options_ = form;
  refreshOptions();
  return form;
}

void ExportSheet::refreshOptions() {
  // Null outside the choosing phase, where there is no form to write to.
  auto* form = static_cast<OptionsForm*>(options_);
  if (!form) return;
  const ExportPreset chosen = model_->preset();
  for (auto& [preset, r] : form->presets) {
    r->setSelected(preset == chosen);
    r->setDetail(QString::fromStdString(model_->presetDetail(preset)));
  }
  form->fit->setSelected(chosen.kind() == ExportPreset::Kind::fitUnder);
  // Describes the size now picked even while another preset is selected.
  form->fit->setDetail(QString::fromStdString(model_->presetDetail(ExportPreset::fitUnder(model_->fitMegabytes()))));
  // The distance from the start of the array is the segment's index, so the third size gives 2.
  const auto* at = std::find(std::begin(ExportSheetModel::kFitChoices), std::end(ExportSheetModel::kFitChoices),
                             model_->fitMegabytes());
  form->sizes->setCurrentIndex(int(at - std::begin(ExportSheetModel::kFitChoices)));

  // setChecked emits toggled when the tick changes, and toggled is tied to the model's setter.
  // Blocking it keeps a refresh from writing back into the model; the block ends with the lambda.
  const auto set = [](QCheckBox* box, bool on) {
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  };
  // The tick is set whether or not the row shows, so it is already right when the row appears.
  form->cutoutRow->setVisible(model_->showsFinestCutout());
  set(form->cutout, model_->finestCutout());
  form->halfRateRow->setVisible(model_->showsHalfFrameRate());
  set(form->halfRate, model_->halfFrameRate());
  form->subtitlesRow->setVisible(model_->showsSubtitles());
  set(form->subtitles, model_->writesSubtitles());
  {
    const QSignalBlocker quiet(form->loudness);
    // A value that isn't among the items gives -1, and the box then shows no choice.
    form->loudness->setCurrentIndex(form->loudness->findData(model_->loudness()));
  }
  const auto note = model_->planNote();
  form->noteRow->setVisible(note.has_value());
  form->note->setText(note ? QString::fromStdString(*note) : QString());
  const auto& status = model_->extraStatus();
  form->extraStatus->setVisible(status.has_value());
  form->extraStatus->setText(status ? QString::fromStdString(*status) : QString());
  form->extraStatus->setToolTip(form->extraStatus->text());
  fitHeight();
  // A wrapped line's height is known once the label has been laid out at its width.
  QTimer::singleShot(0, this, [this] { fitHeight(); });
}

void ExportSheet::exportTimeline(ExportSheetModel::TimelineFormat format) {
  // Done first, so that the name suggested next comes from the project as the model has just
  // refreshed it.
  model_->refreshProject();
  const auto suggested = model_->suggestedTimelineName(format);
  // Without a name to suggest there is nothing to save, and no panel opens.
  if (!suggested) return;
  const bool xmlOnly = ExportSheetModel::timelineEntry(format).xmlOnly;
  std::optional<fs::path> file;
  // A hook takes the place of the system's panel. An empty answer from it counts like a cancelled
  // panel: nothing is saved.
  if (hooks_.chooseTimelineFile) {
    file = hooks_.chooseTimelineFile(QString::fromStdString(*suggested), xmlOnly);
  } else {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // canonicalFilePath follows symbolic links and is empty for a folder that doesn't exist; the
    // path as given is kept in that case.
    if (const QString resolved = QFileInfo(folder).canonicalFilePath(); !resolved.isEmpty()) folder = resolved;
    // The panel asks before it replaces a file.
    const QString chosen = QFileDialog::getSaveFileName(this, fromView(ExportSheetModel::kTimelineMenu),
                                                        folder + QLatin1Char('/') + QString::fromStdString(*suggested),
                                                        xmlOnly ? QStringLiteral("XML (*.xml)") : QString());
    if (!chosen.isEmpty()) file = fs::path(chosen.toStdString());
  }
  if (file) model_->saveTimeline(format, *file);
}

// Reached from the Export button and from Return. Picking a file starts the export; cancelling the
// panel leaves the sheet as it was.
void ExportSheet::chooseDestination() {
  const QString suggested = QString::fromStdString(model_->suggestedFileName());
  // Decides which file type the panel offers, so it is asked before the panel opens.
  const bool quickTime = model_->savesQuickTime();
  std::optional<fs::path> file;
  if (hooks_.chooseFile) {
    file = hooks_.chooseFile(suggested, quickTime);
  } else {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (const QString resolved = QFileInfo(folder).canonicalFilePath(); !resolved.isEmpty()) folder = resolved;
    const QString chosen =
        QFileDialog::getSaveFileName(this, QString::fromUtf8(kTitle), folder + QLatin1Char('/') + suggested,
                                     QString::fromUtf8(quickTime ? kQuickTimeFilter : kMovieFilter));
    if (!chosen.isEmpty()) file = fs::path(chosen.toStdString());
  }
  if (file) model_->startExport(*file);
}

// ---- exporting --------------------------------------------------------------------

QWidget* ExportSheet::buildExporting() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("exporting"));
  auto* column = phaseColumn(view);
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, kProgressSteps);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(8);
  // A child of the bar it moves, so the two are deleted together and progressMotion_ is valid just
  // as long as progress_.
  progressMotion_ = new QPropertyAnimation(progress_, "value", progress_);
  progressMotion_->setDuration(kProgressMotionMs);
  progressMotion_->setEasingCurve(QEasingCurve::Linear);
  column->addWidget(progress_);

  auto* line = row();
  const QColor secondary = DesignColor::secondary(palette());
  // Written once, because this view has no control that could change the preset.
  auto* what =
      label(QString::fromStdString(ExportSheetModel::exportingLine(model_->preset())), DesignFont::body(), secondary);
  what->setObjectName(QStringLiteral("exportingTitle"));
  line->addWidget(what);
  line->addStretch();
  // "0:42 left · 42%": the time left and its separator show once there is an
  // estimate, the percentage always, each part next to the one before it.
  auto* figures = row(4);
  timeLeft_ = label({}, DesignFont::body(), secondary);
  timeLeft_->setObjectName(QStringLiteral("timeLeft"));
  figures->addWidget(timeLeft_);
  timeLeftSeparator_ = label(QString::fromUtf8(kPartSeparator), DesignFont::body(), secondary);
  timeLeftSeparator_->setObjectName(QStringLiteral("timeLeftSeparator"));
  figures->addWidget(timeLeftSeparator_);
  percent_ = label({}, DesignFont::timecode());
  percent_->setObjectName(QStringLiteral("percent"));
  // As wide as "100%", its digits starting where they always start.
  percent_->setMinimumWidth(QFontMetrics(percent_->font()).horizontalAdvance(QStringLiteral("100%")));
  percent_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  figures->addWidget(percent_);
  line->addLayout(figures);
  column->addLayout(line);

  auto* buttons = row();
  buttons->addStretch();
  auto* cancel = new BVButton(QString::fromUtf8(kCancel), BVButtonStyle::Kind::secondary);
  cancel->setObjectName(QStringLiteral("cancel"));
  // Stops the export through the model, whereas the Cancel of the choosing view closes the sheet.
  connect(cancel, &QAbstractButton::clicked, this, [this] { model_->cancel(); });
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  // Fills in the figures before the view goes into the sheet, so it doesn't appear with empty
  // labels.
  refreshExporting();
  return view;
}

// Called when the view is built and again whenever phaseChanged arrives with the export still
// running.
void ExportSheet::refreshExporting() {
  if (!std::holds_alternative<ExportSheetModel::Exporting>(model_->phase()) || !progress_) return;
  const double fraction = model_->progress();
  // Held to the range 0 to 1 and rounded to the nearest step: 0.4237 gives 424 and 1.02 gives
  // 1000.
  const int target = int(std::lround(std::clamp(fraction, 0.0, 1.0) * kProgressSteps));
  if (isVisible() && target != progress_->value()) {
    // A motion still under way is cut short and the next one starts from where the bar stands, so
    // the bar doesn't jump when reports come less than 200 ms apart.
    progressMotion_->stop();
    progressMotion_->setStartValue(progress_->value());
    progressMotion_->setEndValue(target);
    progressMotion_->start();
  } else {
    // A hidden sheet takes the value at once, as there is no one to see the motion.
    progress_->setValue(target);
  }
  // Rounded down, so 0.999 still reads 99% and 100% waits until the fraction is full.
  percent_->setText(QStringLiteral("%1%").arg(int(std::floor(fraction * 100))));
  const auto left = model_->secondsLeft();
  // Rounded up: 41.2 seconds count as 42, and a last fraction of a second doesn't read as zero.
  timeLeft_->setText(left ? QStringLiteral("%1 left").arg(QString::fromStdString(formatElapsed(std::ceil(*left))))
                          : QString());
  timeLeft_->setVisible(left.has_value());
  timeLeftSeparator_->setVisible(left.has_value());
}

// ---- done -------------------------------------------------------------------------

QWidget* ExportSheet::buildDone(const ExportSheetModel::Done& done) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("done"));
  auto* column = phaseColumn(view);
  column->addWidget(new CelebratingMascot(kMascotSide), 0, Qt::AlignHCenter);
  auto* exported =
      symbolLabel("checkmark.circle.fill",
                  QStringLiteral("Exported \u00B7 %1").arg(QString::fromStdString(formatByteCount(done.bytes))),
                  DesignFont::headline(), DesignColor::success());
  exported->setObjectName(QStringLiteral("exported"));
  column->addWidget(exported);

  // The outcome of the check can arrive after this view is built, so it gets an empty container
  // that refreshCheck fills and refills. extras_ below works the same way with refreshExtras.
  checkStatus_ = new QWidget;
  checkStatus_->setObjectName(QStringLiteral("checkStatus"));
  auto* statusColumn = new QVBoxLayout(checkStatus_);
  statusColumn->setContentsMargins(0, 0, 0, 0);
  statusColumn->setSpacing(4);
  column->addWidget(checkStatus_);

  auto* name = label({}, DesignFont::caption(), DesignColor::secondary(palette()));
  name->setObjectName(QStringLiteral("fileName"));
  const QString fileName = QString::fromStdString(done.file.filename().string());
  // Shortened in the middle, which keeps the start of the name and its extension. The 48 are the
  // sheet's two side margins of 24, and the tip holds the full name.
  name->setText(QFontMetrics(name->font()).elidedText(fileName, Qt::ElideMiddle, kWidth - 48));
  name->setToolTip(fileName);
  column->addWidget(name);

  extras_ = new QWidget;
  extras_->setObjectName(QStringLiteral("extras"));
  auto* extrasColumn = new QVBoxLayout(extras_);
  extrasColumn->setContentsMargins(0, 0, 0, 0);
  extrasColumn->setSpacing(4);
  column->addWidget(extras_);
  // Needs the layout given to extras_ above, since refreshExtras takes it from the widget.
  refreshExtras();

  auto* buttons = row();
  // The button exists only if the hook does, which is why its handler can call the hook without a
  // check. The same goes for Publish.
  if (hooks_.reveal) {
    auto* show = new BVButton(QString::fromUtf8(kShowFile), BVButtonStyle::Kind::secondary);
    show->setObjectName(QStringLiteral("showFile"));
    // The path is copied into the handler, so the handler doesn't depend on the phase object that
    // done refers to.
    connect(show, &QAbstractButton::clicked, this, [this, file = done.file] { hooks_.reveal(file); });
    buttons->addWidget(show);
  }
  auto* copy = new BVButton(QString::fromUtf8(kCopy), BVButtonStyle::Kind::secondary);
  copy->setObjectName(QStringLiteral("copy"));
  copy->setToolTip(QString::fromUtf8(kCopyHelp));
  connect(copy, &QAbstractButton::clicked, this, [this, file = done.file] { copyFile(file); });
  buttons->addWidget(copy);
  if (hooks_.publish) {
    auto* publish = new BVButton(QStringLiteral("Publish\u2026"), BVButtonStyle::Kind::secondary);
    publish->setObjectName(QStringLiteral("publish"));
    connect(publish, &QAbstractButton::clicked, this, [this, file = done.file] { hooks_.publish(this, file); });
    buttons->addWidget(publish);
  }
  buttons->addStretch();
  auto* finished = new BVButton(QString::fromUtf8(kDone), BVButtonStyle::Kind::primary);
  finished->setObjectName(QStringLiteral("finish"));
  // Accepting runs done(), as every way of closing through QDialog does.
  connect(finished, &QAbstractButton::clicked, this, [this] { accept(); });
  buttons->addWidget(finished);
  column->addSpacing(8);
  column->addLayout(buttons);
  refreshCheck();
  return view;
}

// Rebuilds the block from nothing each time, because which buttons it has depends on the dubs and
// on what the model offers at that moment. A null extras_ means the finished view isn't up.
void ExportSheet::refreshExtras() {
  if (!extras_) return;
  auto* layout = static_cast<QVBoxLayout*>(extras_->layout());
  // takeAt hands over the item, and a layout item doesn't own its widget. Both have to be disposed
  // of: the item here, the widget through the event loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the sheet at once, deleted later: the change may come from one of its buttons.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  // The keys and the dubs are read afresh each time.
  extras_->setVisible(model_->showsExtras());
  if (!model_->showsExtras()) {
    // Hiding the block changes the height as well, so the sheet is fitted before returning.
    fitHeight();
    return;
  }
  auto* controls = new QWidget;
  controls->setObjectName(QStringLiteral("extrasControls"));
  auto* line = new QHBoxLayout(controls);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  // Read once, so the buttons and the spinner built below agree with each other.
  const bool working = model_->extraWorking();
  if (const auto dubs = model_->dubbedLanguages(); !dubs.empty()) {
    QStringList names;
    for (const auto& n : dubs) names << QString::fromStdString(n);
    // The names are joined in the label: Hindi and Tamil give "Export Dubs (Hindi, Tamil)".
    auto* dubButton = new BVButton(QStringLiteral("Export Dubs (%1)").arg(names.join(QStringLiteral(", "))),
                                   BVButtonStyle::Kind::secondary);
    dubButton->setObjectName(QStringLiteral("exportDubs"));
    dubButton->setToolTip(fromView(ExportSheetModel::kExportDubsHelp));
    // While one extra is being made the buttons stay visible but can't start another.
    dubButton->setEnabled(!working);
    connect(dubButton, &QAbstractButton::clicked, this, [this] { model_->exportDubs(); });
    line->addWidget(dubButton);
  }
  if (model_->showsIndianSubtitles()) {
    auto* subtitles = new BVButton(fromView(ExportSheetModel::kIndianSubtitles), BVButtonStyle::Kind::secondary);
    subtitles->setObjectName(QStringLiteral("indianSubtitles"));
    subtitles->setEnabled(!working);
    auto* languages = new QMenu(subtitles);
    languages->setObjectName(QStringLiteral("indianLanguages"));
    // The handlers keep a reference to their entry, which is allowed because the array is a static
    // member and outlives the menu.
    for (const auto& language : ExportSheetModel::kIndianLanguages)
      connect(languages->addAction(fromView(language.name)), &QAction::triggered, this,
              [this, &language] { model_->writeIndianSubtitles(language); });
    connect(subtitles, &QAbstractButton::clicked, languages,
            [subtitles, languages] { languages->popup(subtitles->mapToGlobal(QPoint(0, subtitles->height()))); });
    line->addWidget(subtitles);
  }
  if (working) {
    auto* spinner = new MiniSpinner;
    spinner->setObjectName(QStringLiteral("extrasSpinner"));
    line->addWidget(spinner);
  }
  line->addStretch();
  layout->addWidget(controls);
  if (const auto& status = model_->extraStatus()) {
    auto* text = label(QString::fromStdString(*status), DesignFont::caption(), DesignColor::secondary(palette()));
    text->setObjectName(QStringLiteral("extrasStatus"));
    text->setWordWrap(true);
    // At most three lines; the whole sentence in its tip.
    text->setMaximumHeight(3 * QFontMetrics(text->font()).lineSpacing() + 2);
    text->setToolTip(text->text());
    layout->addWidget(text);
  }
  fitHeight();
  QTimer::singleShot(0, this, [this] { fitHeight(); });
}

void ExportSheet::refreshCheck() {
  // Null outside the finished view, where there is nowhere to report the check.
  if (!checkStatus_) return;
  auto* layout = static_cast<QVBoxLayout*>(checkStatus_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    // Deleting the item leaves its widget alone, which is why the widget is scheduled for deletion
    // separately.
    delete item;
  }
  const QColor secondary = DesignColor::secondary(palette());
  // Three states: no value while the check still runs, an empty list when it found nothing, and
  // otherwise one warning line for each problem.
  const auto& problems = model_->checkProblems();
  if (!problems) {
    auto* checking = new QWidget;
    auto* line = new QHBoxLayout(checking);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new MiniSpinner);
    line->addWidget(label(QString::fromUtf8(kChecking), DesignFont::caption(), secondary));
    line->addStretch();
    layout->addWidget(checking);
  } else if (problems->empty()) {
    layout->addWidget(
        symbolLabel("checkmark.seal", QString::fromUtf8(kCheckedClean), DesignFont::caption(), secondary));
  } else {
    for (const auto& problem : *problems)
      layout->addWidget(symbolLabel("exclamationmark.triangle", QString::fromStdString(problem), DesignFont::caption(),
                                    DesignColor::warning(), true));
  }
  fitHeight();
}

void ExportSheet::copyFile(const fs::path& file) {
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  // The clipboard takes ownership in setMimeData, so nothing here deletes it.
  auto* copied = new QMimeData;
  // The file goes in under two forms: a list of URLs for programs in general, and a text for
  // certain file managers made of the word copy, a line break and the encoded URL.
  copied->setUrls({url});
  // The form file managers of GNOME's family paste as a copy of the file.
  copied->setData(QStringLiteral("x-special/gnome-copied-files"), QByteArray("copy\n") + url.toEncoded());
  QApplication::clipboard()->clear();
  QApplication::clipboard()->setMimeData(copied);
}

// ---- failed -----------------------------------------------------------------------

QWidget* ExportSheet::buildFailed(const ExportSheetModel::Failed& failed) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("failed"));
  auto* column = phaseColumn(view);
  // The message is fixed when the view is built, with the text the failed phase carries.
  auto* message = symbolLabel("exclamationmark.triangle.fill", QString::fromStdString(failed.message),
                              DesignFont::body(), DesignColor::warning(), true);
  message->setObjectName(QStringLiteral("failure"));
  column->addWidget(message);
  auto* buttons = row();
  buttons->addStretch();
  auto* back = new BVButton(QString::fromUtf8(kBack), BVButtonStyle::Kind::secondary);
  back->setObjectName(QStringLiteral("back"));
  // Leaves the sheet open and lets the model decide the next phase, while Close ends the sheet.
  connect(back, &QAbstractButton::clicked, this, [this] { model_->back(); });
  auto* close = new BVButton(QString::fromUtf8(kClose), BVButtonStyle::Kind::primary);
  close->setObjectName(QStringLiteral("close"));
  connect(close, &QAbstractButton::clicked, this, [this] { accept(); });
  buttons->addWidget(back);
  buttons->addWidget(close);
  column->addLayout(buttons);
  return view;
}

// ---- keys and closing -------------------------------------------------------------

void ExportSheet::fitHeight() {
  // The sheet is as tall as its content at its fixed width, wrapped lines included.
  layout()->activate();
  // Wrapped text makes the height depend on the width, so the layout is asked for its height at
  // kWidth. A layout without such content gives its plain size hint. Both totals include the
  // margins.
  const int height =
      layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height();
  // Skipped when the height is already right, so the repeated calls don't each cause a resize.
  if (height != this->height()) setFixedHeight(height);
}

// Does what the view's primary button does: asks for a file while choosing, closes the sheet once
// the export is done or has failed. During an export it does nothing, because closing the sheet
// would stop the export.
void ExportSheet::defaultAction() {
  const auto& phase = model_->phase();
  if (std::holds_alternative<ExportSheetModel::Choosing>(phase)) {
    chooseDestination();
  } else if (!std::holds_alternative<ExportSheetModel::Exporting>(phase)) {
    accept();
  }
}

void ExportSheet::keyPressEvent(QKeyEvent* event) {
  // Handled here and not passed on, even when defaultAction does nothing. QDialog has its own use
  // for Return, pressing a default button, which must not happen as well.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    defaultAction();
    return;
  }
  // Passed on, Escape would make QDialog reject the sheet, which is what happens in the other
  // phases.
  if (event->key() == Qt::Key_Escape && std::holds_alternative<ExportSheetModel::Exporting>(model_->phase())) {
    model_->cancel();  // Escape is the running export's Cancel, not the sheet's
    return;
  }
  QDialog::keyPressEvent(event);
}

// QDialog's accept() and reject() both end here, so this one override covers the buttons and
// Escape. The model is closed before the base class hides the dialog and reports its result.
void ExportSheet::done(int result) {
  // Closed by any means: a running export stops and leaves nothing behind.
  model_->close();
  QDialog::done(result);
}

}  // namespace brevanto
