// The Data window's widgets over its model. The still preview is the chart page's
// picture near its end; the moving one plays the page's own frames, so both show
// the chart exactly as a video will.
#include "datawindow/DataView.h"

#include <cmath>
#include <limits>
#include <map>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "compositor/CompositionPages.h"
#include "design/Motion.h"
#include "design/Symbols.h"
#include "foundation/Files.h"
#include "platform/async/OffMainThread.h"
#include "tools/DataCharts.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The order here is the order of the picker's buttons, and an entry's index is its button's id.
// buildTypePicker() and refreshEditor() both find a type by that index, so they must go on reading
// this same array.
constexpr ChartType kTypes[] = {ChartType::bar,   ChartType::line,    ChartType::area,    ChartType::pie,
                                ChartType::donut, ChartType::scatter, ChartType::barRace, ChartType::counter,
                                ChartType::gauge, ChartType::map,     ChartType::table};
// Pages are laid out for 1920 x 1080: the still is drawn so and scaled down.
constexpr int kPreviewWidth = 640, kPreviewHeight = 360;
// The moving preview's pictures, each frame read and scaled once, off the main thread.
constexpr int kShownWidth = 380, kShownHeight = 214;
// The length of one frame at 30 a second. renderPreviews() samples the chart at this step and
// player_ advances by it, so both must use the same value for the motion to run at its real speed.
constexpr double kFrameMs = 1000.0 / 30;
// The pause, in milliseconds, that must pass without another change before settle_ lets the pages
// be drawn.
constexpr int kSettleMs = 250;
// The Combine box's row picks from this array, and refreshEditor() sets that row from the enum's
// own number. The order therefore has to match both kAggregateNames and the numbering of
// ChartSpec::Aggregate; otherwise the box would show one way of combining and set another.
constexpr ChartSpec::Aggregate kAggregates[] = {ChartSpec::Aggregate::sum,   ChartSpec::Aggregate::avg,
                                                ChartSpec::Aggregate::count, ChartSpec::Aggregate::min,
                                                ChartSpec::Aggregate::max,   ChartSpec::Aggregate::none};
constexpr const char* kAggregateNames[] = {"Sum", "Avg", "Count", "Min", "Max", "None"};

QString text(const std::string& s) { return QString::fromStdString(s); }

// A design-kit symbol as a button's icon, in the button's text colour.
void setSymbol(QAbstractButton* button, std::string_view symbol, int size) {
  // The ink is read from the palette once, when the icon is made, and the picture is drawn at the
  // button's pixel ratio so that it stays sharp on a dense screen.
  const QColor ink = button->palette().color(QPalette::ButtonText);
  button->setIcon(QIcon(Symbols::pixmap(symbol, size, ink, button->devicePixelRatioF())));
  button->setIconSize(QSize(size, size));
}

// The Length stepper's bounds and step, in milliseconds.
constexpr double kShortestMs = 2000, kLongestMs = 30000, kStepMs = 1000;

// "Length 2 s" for 2500 ms: whole seconds, cut; a length past what an integer
// holds saturates instead of overflowing.
QString lengthLabel(double durationMs) {
  // A length that is not a number or is infinite counts as 0, so the label reads "Length 0 s".
  // Otherwise 2500 / 1000 = 2.5 is cut to 2.
  const double seconds = std::isfinite(durationMs) ? std::trunc(durationMs / 1000) : 0;
  // The clamp has to come before the cast, because converting a double that an int can't hold is
  // undefined in C++.
  const double held =
      std::clamp(seconds, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return QStringLiteral("Length ") + QString::number(static_cast<int>(held)) + QStringLiteral(" s");
}

// A window-modal sheet over the view, gone once closed.
QDialog* newSheet(QWidget* over, const char* name, const char* title) {
  // The sheet's parent is the view, but it deletes itself on closing, so a pointer returned by one
  // of the open functions is good only while the sheet is open. Connections that name the sheet as
  // their context end with it.
  auto* sheet = new QDialog(over);
  sheet->setObjectName(QString::fromUtf8(name));
  sheet->setWindowTitle(QString::fromUtf8(title));
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  return sheet;
}

// A sheet's column: its title in semibold, then its rows 12 apart inside 24 of margin.
QVBoxLayout* sheetColumn(QDialog* sheet, const char* title) {
  auto* layout = new QVBoxLayout(sheet);
  layout->setSpacing(12);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* heading = new QLabel(QString::fromUtf8(title));
  heading->setObjectName(QStringLiteral("sheetTitle"));
  QFont font = heading->font();
  font.setWeight(QFont::DemiBold);
  font.setPointSize(font.pointSize() + 2);
  heading->setFont(font);
  layout->addWidget(heading);
  return layout;
}

// The small, secondary text under a sheet's title.
QLabel* sheetHint(const QString& words) {
  auto* hint = new QLabel(words);
  hint->setWordWrap(true);
  QFont small = hint->font();
  // A font sized in pixels reports -1 as its point size, and Qt refuses sizes of zero or less, so
  // the result is held at 1 or more: -1 - 2 = -3 becomes 1.
  small.setPointSize(std::max(1, small.pointSize() - 2));
  hint->setFont(small);
  hint->setForegroundRole(QPalette::PlaceholderText);
  return hint;
}

// A chart without a title goes by its type's display name, so the gallery, the editor's header and
// the story's rows have something to show for it.
std::string chartName(const ChartSpec& spec) {
  return spec.title.empty() ? std::string(DataCharts::displayName(spec.type)) : spec.title;
}

}  // namespace

// The previews' work folder: each chart's page and its frames.
struct DataView::Work {
  // QTemporaryDir deletes its folder when it is destroyed, so the pages and frames last as long as
  // this object does.
  QTemporaryDir folder;
};

// Builds the widgets, then the timers, then the connections, and fills everything with one
// refresh() at the end. That call has to stay last: it touches the widgets made by the build
// functions as well as settle_ and player_. The model is used by reference throughout, so it must
// outlive the view.
DataView::DataView(DataModel& model, QWidget* parent) : QWidget(parent), model_(model), work_(new Work) {
  setObjectName(QStringLiteral("dataView"));
  auto* row = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  datasets_ = new QListWidget;
  datasets_->setObjectName(QStringLiteral("datasets"));
  datasets_->setMaximumWidth(240);
  left->addWidget(new QLabel(QStringLiteral("Datasets")));
  left->addWidget(datasets_, 1);
  auto* file = new QPushButton(QStringLiteral("Add a File\u2026"));
  file->setObjectName(QStringLiteral("addFile"));
  file->setToolTip(QStringLiteral("A CSV, TSV, JSON or Excel file; or drop one on the window"));
  left->addWidget(file);
  connect(file, &QPushButton::clicked, this, [this] { openFilePanel(); });
  auto* paste = new QPushButton(QStringLiteral("Paste a table"));
  paste->setObjectName(QStringLiteral("pasteTable"));
  left->addWidget(paste);
  auto* link = new QPushButton(QStringLiteral("Add data from a link"));
  link->setObjectName(QStringLiteral("addLink"));
  left->addWidget(link);
  connect(link, &QPushButton::clicked, this, [this] { openLinkSheet(); });
  auto* samples = new QToolButton;
  samples->setObjectName(QStringLiteral("samples"));
  samples->setText(QStringLiteral("Try a Sample"));
  samples->setToolTip(QStringLiteral("Made-up tables to try charts with"));
  samples->setPopupMode(QToolButton::InstantPopup);
  samples->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  samples->setMenu(new QMenu(samples));
  // The title is what the menu shows and the name is what the model is asked for. The name is
  // copied into the handler because the list from samples() is gone once this loop ends, long
  // before an entry is chosen.
  for (const auto& [title, name] : DataModel::samples())
    connect(samples->menu()->addAction(text(title)), &QAction::triggered, this,
            [this, sample = name] { model_.addSample(sample); });
  left->addWidget(samples);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setMaximumWidth(240);
  left->addWidget(status_);
  setAcceptDrops(true);
  row->addLayout(left);

  auto* charts = new QWidget;
  auto* chartsRow = new QHBoxLayout(charts);
  auto* middle = new QVBoxLayout;
  middle->addWidget(new QLabel(QStringLiteral("Charts")));
  gallery_ = new QListWidget;
  gallery_->setObjectName(QStringLiteral("gallery"));
  middle->addWidget(gallery_, 1);
  chartsRow->addLayout(middle, 1);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFixedWidth(480);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  // This label and the editor share one column, and refreshEditor() shows one or the other
  // depending on whether there is a chart to edit.
  empty_ = new QLabel(QStringLiteral("Pick a chart to edit it."));
  empty_->setObjectName(QStringLiteral("pickAChart"));
  empty_->setContentsMargins(24, 24, 24, 24);
  columnLayout->addWidget(empty_);
  editor_ = buildEditor();
  columnLayout->addWidget(editor_);
  columnLayout->addStretch(1);
  scroll->setWidget(column);
  chartsRow->addWidget(scroll);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("tabs"));
  // The tabs must be added in the order of DataModel::Tab, since a tab's index is cast to that
  // enum when the person switches and back from it in refreshTabs().
  tabs_->addTab(buildOverview(), QStringLiteral("Overview"));
  tabs_->addTab(buildAsk(), QStringLiteral("Ask"));
  tabs_->addTab(buildInsights(), QStringLiteral("Insights"));
  tabs_->addTab(charts, QStringLiteral("Charts"));
  row->addWidget(tabs_, 1);
  // Connected after the tabs are added, because adding the first one already changes the current
  // index and would set the model's tab. The refreshing_ check does the same for the index that
  // refreshTabs() sets.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
    if (!refreshing_) model_.setTab(static_cast<DataModel::Tab>(i));
  });

  // Typing a title makes a new chart each key; its pages are drawn once typing pauses.
  settle_ = new QTimer(this);
  // Starting a single-shot timer that is already running restarts it, so a row of quick changes
  // leads to one drawing, 250 ms after the last of them.
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  connect(settle_, &QTimer::timeout, this, [this] {
    // Checked again when the pause ends: by then the chart may have been closed, or changed back
    // to the one already drawn, and neither needs new pages.
    if (model_.editing() && rendered_ != model_.editing()) renderPreviews();
  });
  player_ = new QTimer(this);
  // The timer takes whole milliseconds, so it ticks every 33 while playedMs_ moves on by a full
  // frame of 33.33.
  player_->setInterval(static_cast<int>(kFrameMs));
  connect(player_, &QTimer::timeout, this, [this] {
    // There is nothing to show between the start of a drawing and the arrival of its frames;
    // without this check the index below would read an empty list.
    if (playback_.empty()) return;
    playedMs_ += kFrameMs;
    auto at = static_cast<std::size_t>(playedMs_ / kFrameMs);
    // Past the last picture the motion starts over. With 3 pictures the valid indexes are 0 to 2,
    // so an index of 3 sets both the clock and the index back to 0.
    if (at >= playback_.size()) playedMs_ = 0, at = 0;
    moving_->setPixmap(playback_[at]);
  });

  connect(datasets_, &QListWidget::currentRowChanged, this, [this](int i) {
    // Clearing and refilling the list moves its current row too, and refreshing_ keeps that from
    // selecting a dataset. A row of -1 means that nothing is current.
    if (refreshing_ || i < 0 || static_cast<std::size_t>(i) >= model_.datasets().size()) return;
    model_.select(model_.datasets()[static_cast<std::size_t>(i)].id);
  });
  connect(gallery_, &QListWidget::currentRowChanged, this, [this](int i) {
    // The gallery holds the suggestions first and the saved charts after them, in the order
    // refresh() adds them. With 4 suggestions, row 2 is the third suggestion and row 5 is saved
    // chart 5 - 4 = 1. A row beyond both lists does nothing.
    if (refreshing_ || i < 0) return;
    const auto& suggested = model_.suggestions();
    const auto k = static_cast<std::size_t>(i);
    if (k < suggested.size())
      model_.setEditing(suggested[k]);
    else if (k - suggested.size() < model_.saved().size())
      model_.setEditing(model_.saved()[k - suggested.size()].second);
  });
  connect(paste, &QPushButton::clicked, this, [this] { openPasteSheet(); });
  // The widgets hold no data of their own to keep in step: whatever changes in the model, the
  // whole view is filled again from it.
  connect(&model_, &DataModel::changed, this, &DataView::refresh);
  // Whether Replay is shown depends on this setting, so a change to it while the window is open
  // has to reach the editor. The lists and tables don't depend on it and are left alone.
  connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this] { refreshEditor(); });
  refresh();
}

// Defined after Work rather than in the header, so that Work is a complete type wherever the
// members' destruction needs it.
DataView::~DataView() = default;

namespace {

// Null becomes an empty cell, and a string is shown without the quotes that dump() would put round
// it. Other values appear as their JSON, so 12.5 reads 12.5 and true reads true.
QString cellText(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

// The cells can't be edited, since the tables only report what the model holds and the next
// refresh fills them anew.
QTableWidget* newTable(const char* name) {
  auto* table = new QTableWidget;
  table->setObjectName(QString::fromUtf8(name));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

}  // namespace

// Makes the empty summary line and table; refreshTabs() fills them. The seven headings here must
// stay in step with the seven cells it writes in a row.
QWidget* DataView::buildOverview() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  about_ = new QLabel;
  about_->setObjectName(QStringLiteral("about"));
  about_->setWordWrap(true);
  layout->addWidget(about_);
  columns_ = newTable("columns");
  columns_->setColumnCount(7);
  columns_->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Type"), QStringLiteral("Empty"),
                                       QStringLiteral("Distinct"), QStringLiteral("Range"), QStringLiteral("Mean"),
                                       QStringLiteral("Most common")});
  layout->addWidget(columns_, 1);
  return page;
}

QWidget* DataView::buildAsk() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("Ask the rows in SQL; the table is called data.")));
  auto* line = new QHBoxLayout;
  question_ = new QLineEdit;
  question_->setObjectName(QStringLiteral("question"));
  question_->setPlaceholderText(QStringLiteral("SELECT COUNT(*) FROM data"));
  run_ = new QPushButton(QStringLiteral("Ask"));
  run_->setObjectName(QStringLiteral("ask"));
  line->addWidget(question_, 1);
  line->addWidget(run_);
  layout->addLayout(line);
  answer_ = newTable("answer");
  layout->addWidget(answer_, 1);
  answerNote_ = new QLabel;
  answerNote_->setObjectName(QStringLiteral("answerNote"));
  answerNote_->setWordWrap(true);
  layout->addWidget(answerNote_);
  // The button and the Return key share this handler. The task that ask() returns is dropped,
  // because a QCoro task starts at once and runs on without its handle; the outcome is read from
  // the model in refreshTabs().
  const auto asked = [this] { model_.ask(question_->text().toStdString()); };
  connect(run_, &QPushButton::clicked, this, asked);
  connect(question_, &QLineEdit::returnPressed, this, asked);
  return page;
}

// Makes an empty list whose entries wrap, since refreshTabs() writes a finding and its detail into
// one entry on separate lines.
QWidget* DataView::buildInsights() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  findings_ = new QListWidget;
  findings_->setObjectName(QStringLiteral("findings"));
  findings_->setWordWrap(true);
  findings_->setSpacing(6);
  layout->addWidget(findings_, 1);
  return page;
}

// Fills the tabs other than Charts, and the status line, from the model. It relies on refresh()
// having set refreshing_, because setting the current tab sends the same signal as a click on it.
void DataView::refreshTabs() {
  // A problem takes precedence over work in progress, and with neither the line is emptied, so an
  // old message doesn't linger.
  status_->setText(text(model_.problem().value_or(model_.busy().value_or(""))));
  tabs_->setCurrentIndex(static_cast<int>(model_.tab()));
  tabs_->setEnabled(model_.selectedDataset().has_value());
  const std::optional<Json>& overview = model_.overview();
  // Emptied before the overview is looked at, so that a dataset whose description isn't there yet
  // doesn't show the columns of the one before.
  columns_->setRowCount(0);
  about_->clear();
  if (overview && overview->is_object()) {
    // A key missing from the description falls back to the default given beside it, so an
    // incomplete one still yields a sentence, for example with 0 rows.
    const std::string rows = std::to_string(overview->value("rows", 0));
    about_->setText(text(overview->value("name", std::string()) + ": " + rows + " rows from " +
                         overview->value("source", std::string()) +
                         (overview->value("rows_visible_to_ai", false) ? ". Your AI model may see rows."
                                                                       : ". Your AI model sees only summaries.")));
    const Json columns = overview->value("columns", Json::array());
    columns_->setRowCount(static_cast<int>(columns.size()));
    int r = 0;
    for (const Json& c : columns) {
      QString range;
      // One bound is enough for a range, and a missing one leaves its side blank. A min of 2 and a
      // max of 40 give "2 – 40", while a column with neither gets an empty cell.
      if (c.contains("min") || c.contains("max"))
        range = cellText(c.value("min", Json())) + QStringLiteral(" \u2013 ") + cellText(c.value("max", Json()));
      QStringList top;
      // Each common value is followed by its count in brackets, and the entries are joined below,
      // as in "Oslo (12), Rome (9)".
      for (const Json& t : c.value("top", Json::array()))
        top << cellText(t.value("value", Json())) + QStringLiteral(" (") + cellText(t.value("count", Json())) +
                   QStringLiteral(")");
      // The order must be that of the headings set in buildOverview(), as cell k goes under
      // heading k.
      const QString cells[] = {cellText(c.value("label", Json())),
                               cellText(c.value("type", Json())),
                               cellText(c.value("nulls", Json())),
                               cellText(c.value("distinct", Json())),
                               range,
                               cellText(c.value("mean", Json())),
                               top.join(QStringLiteral(", "))};
      for (int k = 0; k < 7; ++k) columns_->setItem(r, k, new QTableWidgetItem(cells[k]));
      ++r;
    }
    columns_->resizeColumnsToContents();
  }
  const std::optional<Json>& answer = model_.answer();
  // The columns go as well as the rows, because each answer brings its own set of them.
  answer_->setRowCount(0);
  answer_->setColumnCount(0);
  if (answer && answer->is_object()) {
    QStringList heads;
    for (const Json& h : answer->value("columns", Json::array())) heads << cellText(h);
    answer_->setColumnCount(static_cast<int>(heads.size()));
    answer_->setHorizontalHeaderLabels(heads);
    const Json rows = answer->value("rows", Json::array());
    // The size is set before the cells because QTableWidget takes items only at positions it
    // already has.
    answer_->setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (const Json& row : rows) {
      int k = 0;
      // A row may come as an array, read by position, or as an object, read by heading. Under the
      // headings name and total, ["Oslo", 12] and {"total": 12, "name": "Oslo"} fill the same two
      // cells. A key the object lacks leaves its cell empty.
      if (row.is_array())
        for (const Json& v : row) answer_->setItem(r, k++, new QTableWidgetItem(cellText(v)));
      else if (row.is_object())
        for (const QString& h : heads)
          answer_->setItem(r, k++, new QTableWidgetItem(cellText(row.value(h.toStdString(), Json()))));
      ++r;
    }
    answerNote_->setText(
        QString::number(rows.size()) + (rows.size() == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")) +
        (answer->value("truncated", false) ? QStringLiteral(", more not shown.") : QStringLiteral(".")));
  } else {
    // Without an answer the note says that one is on its way, or why there is none, or nothing if
    // no question was asked.
    answerNote_->setText(model_.asking() ? QStringLiteral("Asking\u2026") : text(model_.answerProblem().value_or("")));
  }
  run_->setEnabled(!model_.asking());
  findings_->clear();
  // No findings at all and an empty list of them are told apart: the first leaves the list blank,
  // while the second says that nothing stands out.
  if (model_.found() && model_.found()->is_array()) {
    for (const Json& f : *model_.found())
      findings_->addItem(text(f.value("finding", std::string()) + "\n" + f.value("detail", std::string())));
    if (model_.found()->empty()) findings_->addItem(QStringLiteral("Nothing stands out in these rows yet."));
  }
}

// Puts the editor together from top to bottom: preview, type buttons, form, actions.
// connectChartForm() must come after buildChartForm(), since it connects the fields that function
// creates.
QWidget* DataView::buildEditor() {
  auto* editor = new QWidget;
  editor->setObjectName(QStringLiteral("chartEditor"));
  auto* layout = new QVBoxLayout(editor);
  layout->setSpacing(10);
  layout->setContentsMargins(24, 24, 24, 24);
  buildPreview(*editor, *layout);
  layout->addLayout(buildTypePicker(*editor));
  layout->addLayout(buildChartForm());
  connectChartForm();
  buildEditorActions(*layout);
  return editor;
}

// The chart's title with its Replay, Still and Moving buttons, and the preview below.
void DataView::buildPreview(QWidget& editor, QVBoxLayout& layout) {
  head_ = new QWidget;
  head_->setObjectName(QStringLiteral("previewHeader"));
  auto* head = new QHBoxLayout(head_);
  head->setContentsMargins(0, 0, 0, 0);
  header_ = new QLabel;
  header_->setObjectName(QStringLiteral("chartTitle"));
  QFont bold = header_->font();
  bold.setPointSize(12);
  bold.setWeight(QFont::DemiBold);
  header_->setFont(bold);
  head->addWidget(header_, 1);
  replay_ = new QToolButton;
  replay_->setObjectName(QStringLiteral("replay"));
  replay_->setText(QStringLiteral("Replay"));
  replay_->setToolTip(QStringLiteral("Play the chart's motion again"));
  replay_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSymbol(replay_, "arrow.counterclockwise", 14);
  // Only the clock is set back; the pictures are kept, and the next tick of player_ carries on
  // from the beginning.
  connect(replay_, &QToolButton::clicked, this, [this] { playedMs_ = 0; });
  head->addWidget(replay_);
  mode_ = new QButtonGroup(&editor);
  for (const auto& [name, moving] : {std::pair{"Still", false}, std::pair{"Moving", true}}) {
    auto* button = new QToolButton;
    button->setText(QString::fromUtf8(name));
    button->setObjectName(QString::fromUtf8(name).toLower());
    button->setCheckable(true);
    button->setChecked(!moving);
    button->setToolTip(QStringLiteral("Moving plays the chart exactly as it will move in the video"));
    // The id, 0 for Still and 1 for Moving, is what refreshEditor() reads to learn the mode. The
    // group lets one button be down at a time, and Still starts as the one.
    mode_->addButton(button, moving ? 1 : 0);
    head->addWidget(button);
  }
  layout.addWidget(head_);
  shownSubtitle_ = new QLabel;
  shownSubtitle_->setObjectName(QStringLiteral("shownSubtitle"));
  shownSubtitle_->setWordWrap(true);
  QFont small = shownSubtitle_->font();
  small.setPointSize(std::max(1, small.pointSize() - 2));
  shownSubtitle_->setFont(small);
  shownSubtitle_->setForegroundRole(QPalette::PlaceholderText);
  layout.addWidget(shownSubtitle_);
  // A stack of three pages: the still, the moving picture, and the text shown when the chart has
  // no data. Its height of 220 leaves room for pictures up to kShownHeight, 214.
  previews_ = new QStackedWidget;
  previews_->setFixedHeight(220);
  still_ = new QLabel;
  still_->setObjectName(QStringLiteral("stillPreview"));
  moving_ = new QLabel;
  moving_->setObjectName(QStringLiteral("movingPreview"));
  previewProblem_ = new QLabel;
  previewProblem_->setObjectName(QStringLiteral("previewProblem"));
  previewProblem_->setWordWrap(true);
  for (QLabel* l : {still_, moving_, previewProblem_}) {
    l->setAlignment(Qt::AlignCenter);
    previews_->addWidget(l);
  }
  layout.addWidget(previews_);
  // Switching modes needs no new drawing, because renderPreviews() makes both the still and the
  // frames; the editor just turns to the other page and starts or stops the player.
  connect(mode_, &QButtonGroup::idClicked, this, [this](int) { refreshEditor(); });
}

// A button for each kind of chart, six a row.
QGridLayout* DataView::buildTypePicker(QWidget& editor) {
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  types_ = new QButtonGroup(&editor);
  for (int i = 0; i < static_cast<int>(std::size(kTypes)); ++i) {
    auto* button = new QToolButton;
    button->setText(text(std::string(DataCharts::displayName(kTypes[i]))));
    button->setObjectName(text("type-" + std::string(rawValue(kTypes[i]))));
    button->setToolTip(button->text());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setSymbol(button, DataCharts::symbolName(kTypes[i]), 22);
    button->setCheckable(true);
    button->setMinimumHeight(26);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The index in kTypes serves as the button's id, which the click handler below turns back into
    // a type. It also gives the place in the grid: index 7 goes to row 1, column 1.
    types_->addButton(button, i);
    grid->addWidget(button, i / 6, i % 6);
  }
  connect(types_, &QButtonGroup::idClicked, this, [this](int i) { edit([i](ChartSpec& s) { s.type = kTypes[i]; }); });
  return grid;
}

// The chart's fields, one a row.
QFormLayout* DataView::buildChartForm() {
  // Kept as a member because refreshEditor() needs the form to find a field's label, which it
  // hides with the field or, for X, rewords.
  form_ = new QFormLayout;
  title_ = new QLineEdit;
  title_->setObjectName(QStringLiteral("title"));
  subtitle_ = new QLineEdit;
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  x_ = new QComboBox;
  x_->setObjectName(QStringLiteral("x"));
  period_ = new QComboBox;
  period_->setObjectName(QStringLiteral("period"));
  value_ = new QComboBox;
  value_->setObjectName(QStringLiteral("value"));
  split_ = new QComboBox;
  split_->setObjectName(QStringLiteral("split"));
  colour_ = new QComboBox;
  colour_->setObjectName(QStringLiteral("colour"));
  colour_->addItems({QStringLiteral("Standard"), QStringLiteral("Brand accent")});
  motion_ = new QComboBox;
  motion_->setObjectName(QStringLiteral("motion"));
  // refreshEditor() picks the row by casting ChartSpec::Animation to a number, so these names must
  // follow that enum's order. The handler in connectChartForm() reads 1 as fade, 2 as none and the
  // rest as grow.
  motion_->addItems({QStringLiteral("Grow"), QStringLiteral("Fade"), QStringLiteral("None")});
  combine_ = new QComboBox;
  combine_->setObjectName(QStringLiteral("combine"));
  for (const char* name : kAggregateNames) combine_->addItem(QString::fromUtf8(name));
  look_ = new QComboBox;
  look_->setObjectName(QStringLiteral("look"));
  look_->addItems({QStringLiteral("Dark"), QStringLiteral("Light")});
  length_ = new QLabel;
  length_->setObjectName(QStringLiteral("length"));
  shorter_ = new QToolButton;
  shorter_->setObjectName(QStringLiteral("shorter"));
  shorter_->setToolTip(QStringLiteral("A second shorter"));
  setSymbol(shorter_, "minus", 14);
  longer_ = new QToolButton;
  longer_->setObjectName(QStringLiteral("longer"));
  longer_->setToolTip(QStringLiteral("A second longer"));
  setSymbol(longer_, "plus", 14);
  auto* stepper = new QHBoxLayout;
  stepper->addWidget(length_, 1);
  stepper->addWidget(shorter_);
  stepper->addWidget(longer_);
  form_->addRow(QStringLiteral("Title"), title_);
  form_->addRow(QStringLiteral("Subtitle"), subtitle_);
  form_->addRow(QStringLiteral("X"), x_);
  form_->addRow(QStringLiteral("Period"), period_);
  form_->addRow(QStringLiteral("Value"), value_);
  form_->addRow(QStringLiteral("Split by"), split_);
  form_->addRow(QStringLiteral("Combine"), combine_);
  form_->addRow(QStringLiteral("Video look"), look_);
  form_->addRow(QStringLiteral("Colour"), colour_);
  form_->addRow(QStringLiteral("Motion"), motion_);
  form_->addRow(stepper);
  return form_;
}

// Each field edits the chart as it changes.
void DataView::connectChartForm() {
  // textEdited is sent for typing but not for setText(), so the title that refreshEditor() writes
  // into the field doesn't come back as an edit. The subtitle works the same way.
  connect(title_, &QLineEdit::textEdited, this,
          [this](const QString& t) { edit([t](ChartSpec& s) { s.title = t.toStdString(); }); });
  connect(subtitle_, &QLineEdit::textEdited, this,
          [this](const QString& t) { edit([t](ChartSpec& s) { s.subtitle = t.toStdString(); }); });
  // Connects a box to one optional column of the chart, given as a pointer to the member, so that
  // X, Period and Split by share a single handler.
  const auto columnSetter = [this](QComboBox* box, std::optional<std::string> ChartSpec::*field) {
    connect(box, &QComboBox::activated, this, [this, box, field](int i) {
      // The item's data holds the column's name, while its text is the label shown to the person.
      // "None" carries an empty name, which clears the field instead of naming a column "".
      const std::string name = box->itemData(i).toString().toStdString();
      edit([name, field](ChartSpec& s) { s.*field = name.empty() ? std::nullopt : std::optional<std::string>(name); });
    });
  };
  columnSetter(x_, &ChartSpec::x);
  columnSetter(period_, &ChartSpec::time);
  columnSetter(split_, &ChartSpec::series);
  connect(colour_, &QComboBox::activated, this, [this](int i) {
    edit([i](ChartSpec& s) { s.palette = i == 1 ? ChartSpec::Palette::brand : ChartSpec::Palette::standard; });
  });
  connect(motion_, &QComboBox::activated, this, [this](int i) {
    edit([i](ChartSpec& s) {
      s.animation = i == 1   ? ChartSpec::Animation::fade
                    : i == 2 ? ChartSpec::Animation::none
                             : ChartSpec::Animation::grow;
    });
  });
  // A chart can hold several value columns but this box shows one, the first. Choosing here
  // replaces the whole list: y = {sales, cost} becomes {cost} when cost is picked, and "None"
  // leaves it empty.
  connect(value_, &QComboBox::activated, this, [this](int i) {
    const std::string name = value_->itemData(i).toString().toStdString();
    edit([name](ChartSpec& s) { s.y = name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name}; });
  });
  connect(combine_, &QComboBox::activated, this,
          [this](int i) { edit([i](ChartSpec& s) { s.aggregate = kAggregates[i]; }); });
  connect(look_, &QComboBox::activated, this, [this](int i) {
    edit([i](ChartSpec& s) { s.theme = i == 1 ? ChartSpec::Theme::light : ChartSpec::Theme::dark; });
  });
  connect(shorter_, &QToolButton::clicked, this, [this] {
    // The clamp holds the result within the stepper's bounds even when the length isn't a whole
    // number of steps: 2500 - 1000 = 1500 is raised to 2000.
    edit([](ChartSpec& s) { s.durationMs = std::clamp(s.durationMs - kStepMs, kShortestMs, kLongestMs); });
  });
  connect(longer_, &QToolButton::clicked, this, [this] {
    // The same at the upper end: 29500 + 1000 = 30500 is brought back to 30000.
    edit([](ChartSpec& s) { s.durationMs = std::clamp(s.durationMs + kStepMs, kShortestMs, kLongestMs); });
  });
}

// Add to Timeline, Save and Make a Data Video, and the note under them.
void DataView::buildEditorActions(QVBoxLayout& layout) {
  auto* actions = new QHBoxLayout;
  addMenu_ = new QToolButton;
  addMenu_->setObjectName(QStringLiteral("addToTimeline"));
  addMenu_->setText(QStringLiteral("Add to Timeline"));
  addMenu_->setToolTip(
      QStringLiteral("Adds it as an animated graphic at the playhead: bars grow, lines draw, numbers count"));
  addMenu_->setPopupMode(QToolButton::InstantPopup);
  addMenu_->setMenu(new QMenu(addMenu_));
  // The window's own project first, then the others, each once.
  connect(addMenu_->menu(), &QMenu::aboutToShow, this, [this] {
    // The menu is filled each time it opens, so it offers the projects as they are at that moment.
    // clear() also deletes the old entries, and their connections go with them.
    QMenu* menu = addMenu_->menu();
    menu->clear();
    // The path is copied into the handler, since the list it comes from is gone by the time an
    // entry is chosen. The chart is read at the click instead, so what gets placed is the one
    // being edited then.
    const auto adding = [this](QAction* action, const fs::path& project) {
      connect(action, &QAction::triggered, this, [this, project] {
        if (model_.editing()) model_.addToTimeline(*model_.editing(), project);
      });
    };
    if (const auto& own = model_.project()) {
      adding(menu->addAction(QStringLiteral("This Project (") + text(own->stem().string()) + QStringLiteral(")")),
             *own);
      menu->addSeparator();
    }
    // The window's own project already stands at the top, so it is passed over here. Without one,
    // the comparison with the empty optional leaves the whole list in.
    for (const auto& [name, path] : model_.projects())
      if (path != model_.project()) adding(menu->addAction(text(name)), path);
  });
  auto* save = new QPushButton(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("save"));
  connect(save, &QPushButton::clicked, this, [this] { model_.saveEditing(); });
  actions->addWidget(addMenu_);
  actions->addWidget(save);
  actions->addStretch(1);
  layout.addLayout(actions);
  auto* video = new QPushButton(QStringLiteral("Make a Data Video\u2026"));
  video->setObjectName(QStringLiteral("makeDataVideo"));
  video->setToolTip(QStringLiteral("A narrated explainer from these findings, each line with its chart"));
  setSymbol(video, "film.stack", 16);
  connect(video, &QPushButton::clicked, this, [this] { openStorySheet(); });
  layout.addWidget(video);
  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("note"));
  note_->setWordWrap(true);
  layout.addWidget(note_);
}

// The form's fields and the type buttons change the chart through here. The change is made on a
// copy and handed to setEditing(), because the model has to see it as a different chart to resolve
// its data. Calls made while the widgets are being filled are ignored, as is an edit with no chart
// open.
void DataView::edit(const std::function<void(ChartSpec&)>& change) {
  if (refreshing_ || !model_.editing()) return;
  ChartSpec chart = *model_.editing();
  change(chart);
  model_.setEditing(chart);
}

// Fills the whole view from the model. refreshing_ is up while the lists and tabs change, so the
// signals they send aren't taken for the person's choices. It is lowered before refreshEditor(),
// which raises and lowers it itself because it is also called on its own.
void DataView::refresh() {
  refreshing_ = true;
  datasets_->clear();
  // Stays -1, which means no current row, when the selected dataset isn't in the list.
  int selected = -1;
  for (std::size_t i = 0; i < model_.datasets().size(); ++i) {
    const Dataset& d = model_.datasets()[i];
    datasets_->addItem(text(d.name + " (" + std::to_string(d.rowCount) + " rows)"));
    if (model_.selectedID() == d.id) selected = static_cast<int>(i);
  }
  datasets_->setCurrentRow(selected);
  gallery_->clear();
  int editingRow = -1;
  for (const ChartSpec& spec : model_.suggestions()) {
    // The row is the count before the item is added. Charts are compared by their content, since
    // the one being edited is a separate copy; once it is changed it matches no entry and no row
    // is marked.
    if (model_.editing() == spec) editingRow = gallery_->count();
    gallery_->addItem(text(std::string(DataCharts::displayName(spec.type)) + ": " + chartName(spec)));
  }
  // A chart that is both suggested and saved is marked among the suggestions, so a saved row is
  // considered only while no other has matched.
  for (const auto& [id, spec] : model_.saved()) {
    if (editingRow < 0 && model_.editing() == spec) editingRow = gallery_->count();
    gallery_->addItem(text("Saved \u2022 " + chartName(spec)));
  }
  gallery_->setCurrentRow(editingRow);
  refreshTabs();
  refreshing_ = false;
  refreshEditor();
}

// Fills the editor from the chart being edited and decides what the preview shows. It runs after a
// full refresh, on a change of mode or of reduced motion, and when the frames are ready, so it
// must work at any stage of a drawing.
void DataView::refreshEditor() {
  refreshing_ = true;
  const auto dataset = model_.selectedDataset();
  const auto& chart = model_.editing();
  // The dataset is needed too, because the boxes below are filled from its columns.
  const bool shown = chart && dataset;
  empty_->setVisible(!shown);
  editor_->setVisible(shown);
  if (shown) {
    header_->setText(text(chartName(*chart)));
    for (int i = 0; i < static_cast<int>(std::size(kTypes)); ++i)
      types_->button(i)->setChecked(kTypes[i] == chart->type);
    // The text is set only when it differs, because setText() moves the cursor to the end. Without
    // the check, typing in the middle of a title would throw the cursor to its end with each
    // letter.
    if (title_->text().toStdString() != chart->title) title_->setText(text(chart->title));
    if (subtitle_->text().toStdString() != chart->subtitle) subtitle_->setText(text(chart->subtitle));
    // Refills a box with the dataset's columns and marks the current one, optionally with number
    // columns only. "None" is offered while nothing is set, or at all times if noneAlways is
    // given, so a Split by can be taken away again while an X once chosen can only be exchanged.
    const auto fill = [&](QComboBox* box, const std::optional<std::string>& current, bool numbersOnly,
                          bool noneAlways = false) {
      box->clear();
      if (!current || noneAlways) box->addItem(QStringLiteral("None"), QString());
      for (const auto& c : dataset->columns) {
        const bool number = c.type == ColumnType::integer || c.type == ColumnType::number;
        if (numbersOnly && !number) continue;
        box->addItem(text(c.label), text(c.name));
      }
      // findData() gives -1 for a column that isn't among the entries, and max() turns that into
      // the first entry so that the box isn't left blank.
      box->setCurrentIndex(std::max(0, box->findData(text(current.value_or("")))));
    };
    fill(x_, chart->x, false);
    fill(period_, chart->time, false);
    fill(value_, chart->y.empty() ? std::nullopt : std::optional<std::string>(chart->y.front()), true);
    fill(split_, chart->series, false, true);
    // A chart with its own SQL query hides the boxes for its columns and for combining them.
    const bool ownQuery = chart->sql.has_value();
    const bool splits =
        chart->type == ChartType::bar || chart->type == ChartType::line || chart->type == ChartType::area;
    const std::pair<QWidget*, bool> rows[] = {{x_, !ownQuery},
                                              {period_, !ownQuery && chart->type == ChartType::barRace},
                                              {value_, !ownQuery},
                                              {split_, !ownQuery && splits},
                                              {combine_, !ownQuery}};
    for (const auto& [w, shownRow] : rows) {
      // A form row's label is a widget of its own, so it has to be hidden along with the field or
      // it would stand there alone.
      w->setVisible(shownRow);
      if (QWidget* label = form_->labelForField(w)) label->setVisible(shownRow);
    }
    colour_->setCurrentIndex(chart->palette == ChartSpec::Palette::brand ? 1 : 0);
    motion_->setCurrentIndex(static_cast<int>(chart->animation));
    if (auto* label = qobject_cast<QLabel*>(form_->labelForField(x_)))
      label->setText(chart->type == ChartType::barRace   ? QStringLiteral("Who races")
                     : chart->type == ChartType::scatter ? QStringLiteral("X (number)")
                                                         : QStringLiteral("X"));
    combine_->setCurrentIndex(static_cast<int>(chart->aggregate));
    look_->setCurrentIndex(chart->theme == ChartSpec::Theme::light ? 1 : 0);
    length_->setText(lengthLabel(chart->durationMs));
    // At a bound the button is disabled, since the clamp in its handler would leave the length as
    // it is.
    shorter_->setEnabled(chart->durationMs > kShortestMs);
    longer_->setEnabled(chart->durationMs < kLongestMs);
    const bool moving = mode_->checkedId() == 1;
    // The title and the mode control show with the chart's data; until it comes
    // the mode is kept for it.
    const bool resolved = model_.preview(*chart) != nullptr;
    head_->setVisible(resolved);
    replay_->setVisible(moving && !ReduceMotion::isOn());
    shownSubtitle_->setText(text(chart->subtitle));
    // The subtitle line accompanies the still picture; it is hidden in Moving mode, without data,
    // and when there is no text for it.
    shownSubtitle_->setVisible(resolved && !moving && !chart->subtitle.empty());
    if (resolved) {
      previews_->setCurrentWidget(moving ? moving_ : still_);
      // rendered_ is the chart the last drawing was begun for. While it equals the current one,
      // refreshing again starts nothing, which is what lets the end of a drawing call this
      // function without setting off another.
      if (rendered_ != chart) {
        // What is shown is an earlier chart's until the new pages are drawn.
        stillReady_ = movingReady_ = false;
        // Pages are drawn only for a person looking at them.
        if (model_.tab() == DataModel::Tab::charts) settle_->start();
      }
    } else {
      // With no data there is either a reason to show or, while it is still being resolved, an
      // empty page.
      previewProblem_->setText(text(model_.editingProblem().value_or("")));
      previews_->setCurrentWidget(previewProblem_);
    }
    // The player runs only with Moving chosen and frames at hand. A person who switches to Moving
    // early sees it start when renderPreviews() finishes and calls this function again.
    if (moving && !playback_.empty())
      player_->start();
    else
      player_->stop();
    // With neither an own project nor a listed one the menu would open empty.
    addMenu_->setEnabled(model_.project() || !model_.projects().empty());
    note_->setText(text(model_.problem().value_or(model_.busy().value_or(model_.note().value_or("")))));
  }
  refreshing_ = false;
}

// Draws the chart's page twice in the background, first as a still and then as the frames of its
// motion, and shows each result as it arrives. It does nothing until the model has the chart's
// data. Each call gets a new number, and results carrying an older one are dropped.
void DataView::renderPreviews() {
  const auto& chart = model_.editing();
  const ChartData* drawn = chart ? model_.preview(*chart) : nullptr;
  if (!chart || !drawn) return;
  // Set at the start rather than at the end, so that refreshes during the drawing see the chart as
  // taken care of and don't begin it again.
  rendered_ = chart;
  stillReady_ = movingReady_ = false;
  // The frames of the previous chart are dropped at once, which also keeps player_ from putting
  // one of them over the text set below.
  playback_.clear();
  still_->setText(QStringLiteral("Drawing\u2026"));
  moving_->setText(QStringLiteral("Drawing\u2026"));
  // The number names this drawing's folder and also marks it as the latest. Two drawings that
  // overlap therefore write to different folders, such as chart-1 and chart-2.
  const int render = ++renders_;
  const fs::path work = fs::path(work_->folder.path().toStdString()) / ("chart-" + std::to_string(render));
  fs::create_directories(work);
  // The page must be on disk before run() starts, as both drawings read it from there.
  writeFileAtomically(work / "chart.html", DataCharts::page(*chart, *drawn));
  // A coroutine without captures: it outlives this function, and captures would live in the lambda
  // object, which is gone by then, whereas parameters are copied into the coroutine. QPointer
  // becomes null if the view is deleted in the meantime.
  const auto run = [](QPointer<DataView> self, fs::path folder, double durationMs, int n) -> QCoro::Task<> {
    // Runs off the main thread, so it works on its own copies of the folder and the length and
    // touches no widget.
    auto still = [folder, durationMs] {
      renderPageStill(folder / "chart.html", {}, durationMs / 1000, 1920, 1080, kPreviewWidth, kPreviewHeight,
                      folder / "still.png", PageRendering{}, 0.7);
      return true;
    };
    // Stays false if the drawing throws, and the label then says so. The moving picture is still
    // tried after that.
    bool pictured = false;
    try {
      QCoro::Task<bool> drawing = offMainThread(std::move(still));
      pictured = co_await std::move(drawing);
    } catch (const std::exception&) {
    }
    // The view may have been deleted, or a newer drawing begun, while this one was waiting. If
    // drawing 3 returns when renders_ is already 4, it stops here and leaves the labels to drawing
    // 4.
    if (!self || self->renders_ != n) co_return;
    self->stillReady_ = pictured;
    if (pictured)
      self->still_->setPixmap(QPixmap(QString::fromStdString((folder / "still.png").string()))
                                  .scaled(kShownWidth, kShownHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
      self->still_->setText(QStringLiteral("The preview couldn't be drawn."));
    // The page is wrapped as an item of a timeline, which is what the renderer of compositions
    // takes. Its file name is given relative to the folder passed along with it.
    TrackItem item;
    item.id = "preview";
    item.kind = TrackItem::Kind::composition;
    item.file = "chart.html";
    item.durationMs = durationMs;
    auto moving = [item, folder, durationMs] {
      const FrameSequence frames = renderCompositionItem(item, folder, {}, 1920, 1080, PageRendering{});
      // Several moments may share one frame file. The map keeps a file's scaled picture, and
      // because QImage shares its pixels between copies, a repeated frame adds next to no memory.
      std::map<fs::path, QImage> read;
      std::vector<QImage> pictures;
      // One picture for each step of 33.33 ms, so a chart of 2000 ms gives about 60.
      for (double t = 0; t < durationMs; t += kFrameMs) {
        const auto file = frames.frameURL(t);
        // A moment without a frame ends the sequence, and what was read up to there is what plays.
        if (!file) break;
        auto it = read.find(*file);
        if (it == read.end())
          it =
              read.emplace(*file, QImage(QString::fromStdString(file->string()))
                                      .scaled(kShownWidth, kShownHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                  .first;
        pictures.push_back(it->second);
      }
      return pictures;
    };
    std::vector<QImage> pictures;
    try {
      QCoro::Task<std::vector<QImage>> playing = offMainThread(std::move(moving));
      pictures = co_await std::move(playing);
    } catch (const std::exception&) {
    }
    // The same check as after the still, needed again because more time has passed on the other
    // thread.
    if (!self || self->renders_ != n) co_return;
    self->playback_.clear();
    // The other thread hands over QImage and the conversion happens here, because QPixmap belongs
    // to the main thread.
    for (const QImage& picture : pictures) self->playback_.push_back(QPixmap::fromImage(picture));
    self->movingReady_ = !self->playback_.empty();
    self->playedMs_ = 0;
    if (!self->movingReady_) self->moving_->setText(QStringLiteral("The preview couldn't be drawn."));
    // The refreshes during the drawing found playback_ empty and left the player stopped; this one
    // starts it if Moving is chosen.
    self->refreshEditor();
  };
  // The task is dropped on purpose: the coroutine has already started and runs on by itself,
  // guarded by the checks after each wait.
  run(QPointer(this), work, chart->durationMs, render);
}

// True once the current chart's still has arrived; it turns false when another chart takes its
// place or its drawing fails.
bool DataView::stillShown() const { return stillReady_; }
// Ready frames aren't enough here: the label gets its first picture from a tick of player_, so
// this stays false until Moving has begun to play.
bool DataView::movingShown() const { return movingReady_ && !moving_->pixmap().isNull(); }
// The position within the current round, which goes back to 0 when the motion starts over or is
// replayed.
double DataView::movingAtMs() const { return playedMs_; }

// Opens the sheet and returns at once; what is pasted reaches the model from the Add button's
// handler.
QDialog* DataView::openPasteSheet() {
  QDialog* sheet = newSheet(this, "pasteSheet", "Paste a table");
  QVBoxLayout* layout = sheetColumn(sheet, "Paste a table");
  layout->addWidget(
      sheetHint(QStringLiteral("From a spreadsheet, a Markdown table or CSV. The first row is the header.")));
  auto* box = new QPlainTextEdit;
  box->setObjectName(QStringLiteral("pastedText"));
  box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  box->setFixedHeight(220);
  layout->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  QPushButton* add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
  add->setObjectName(QStringLiteral("addPasted"));
  add->setDefault(true);
  // Only text with something to read in it is added; what was pasted goes as it is.
  const auto blank = [box] { return box->toPlainText().trimmed().isEmpty(); };
  // Set by hand because textChanged hasn't been sent for the empty box yet.
  add->setEnabled(false);
  connect(box, &QPlainTextEdit::textChanged, add, [add, blank] { add->setEnabled(!blank()); });
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  connect(add, &QPushButton::clicked, sheet, [this, sheet, box, blank] {
    // The rule is checked again at the click, so adding doesn't rest on the button's state alone.
    if (blank()) return;
    model_.addPasted(box->toPlainText().toStdString());
    sheet->accept();
  });
  sheet->setFixedWidth(520);
  sheet->open();
  return sheet;
}

// Works like the paste sheet, with a rule on how the link begins in place of the one on blank
// text.
QDialog* DataView::openLinkSheet() {
  QDialog* sheet = newSheet(this, "linkSheet", "Add data from a link");
  QVBoxLayout* layout = sheetColumn(sheet, "Add data from a link");
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("link"));
  field->setPlaceholderText(QStringLiteral("https://\u2026 (CSV, JSON, Excel, or a Google Sheet)"));
  layout->addWidget(field);
  layout->addWidget(
      sheetHint(QStringLiteral("Brevanto downloads the file once and keeps a copy on this computer. A Google Sheet "
                               "must be shared as \"anyone with the link\".")));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  QPushButton* add = buttons->addButton(QStringLiteral("Download"), QDialogButtonBox::AcceptRole);
  add->setObjectName(QStringLiteral("addLinked"));
  add->setDefault(true);
  // Only a secure link as typed: no leading space, the scheme in small letters.
  const auto secure = [field] { return field->text().startsWith(QStringLiteral("https://")); };
  add->setEnabled(false);
  connect(field, &QLineEdit::textChanged, add, [add, secure] { add->setEnabled(secure()); });
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  connect(add, &QPushButton::clicked, sheet, [this, sheet, field, secure] {
    if (!secure()) return;
    // The download goes on in the model after the sheet has closed; progress and problems show in
    // the view's status line.
    model_.addLink(field->text().toStdString());
    sheet->accept();
  });
  sheet->setFixedWidth(480);
  sheet->open();
  return sheet;
}

QDialog* DataView::openFilePanel() {
  auto* panel = new QFileDialog(this, QStringLiteral("Add a File"));
  panel->setObjectName(QStringLiteral("openPanel"));
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setOption(QFileDialog::DontUseNativeDialog);
  // The filter only narrows what is listed. "All files" lets other kinds through, so the model may
  // be handed a file it can't read.
  panel->setNameFilters({QStringLiteral("Data (*.csv *.tsv *.json *.xlsx)"), QStringLiteral("All files (*)")});
  connect(panel, &QFileDialog::fileSelected, this,
          [this](const QString& chosen) { model_.addFile(fs::path(chosen.toStdString())); });
  panel->open();
  return panel;
}

void DataView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // Decided by the first item alone: a drag that starts with a web link is turned away. Without
  // accepting here, Qt would not send the drop at all.
  if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().front().isLocalFile()) event->acceptProposedAction();
}

void DataView::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  // A drop may mix local files with links; the loop below takes the files and passes over the
  // rest.
  if (!mime->hasUrls()) return;
  // Each file dropped is added in turn; a refused one says why.
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) model_.addFile(fs::path(url.toLocalFile().toStdString()));
  event->acceptProposedAction();
}

namespace {

// A beat's row of the story sheet: its role, its line to edit and the chart it
// shows, which is not chosen here.
QWidget* storyBeatRow(const DataStory::Beat& beat, const std::vector<ChartSpec>& charts,
                      const std::function<void(const QString&)>& edited) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  QString role = text(beat.role);
  // An empty role has no first letter to raise, so it is checked first; "hook" becomes "Hook".
  if (!role.isEmpty()) role[0] = role[0].toUpper();
  auto* roleLabel = new QLabel(role);
  roleLabel->setObjectName(QStringLiteral("role"));
  roleLabel->setFixedWidth(64);
  line->addWidget(roleLabel);
  auto* field = new QLineEdit(text(beat.line));
  field->setObjectName(QStringLiteral("line"));
  field->setPlaceholderText(QStringLiteral("Line"));
  field->setCursorPosition(0);  // a line longer than the field shows its start
  line->addWidget(field, 1);
  // The script refers to its chart by index, which may be absent or out of range. With 3 charts, 0
  // to 2 are shown by name, while -1 or 3 reads "No chart" instead of reaching outside the list.
  const bool charted = beat.chart && *beat.chart >= 0 && static_cast<std::size_t>(*beat.chart) < charts.size();
  // The beat's chart, by its title and its type's symbol; it is not chosen here.
  auto* chartColumn = new QWidget;
  // The chart and role columns have fixed widths so that the line fields of all rows stand under
  // one another.
  chartColumn->setFixedWidth(170);
  auto* chartRow = new QHBoxLayout(chartColumn);
  chartRow->setContentsMargins(0, 0, 0, 0);
  chartRow->setSpacing(4);
  auto* chart =
      new QLabel(charted ? text(chartName(charts[static_cast<std::size_t>(*beat.chart)])) : QStringLiteral("No chart"));
  chart->setObjectName(QStringLiteral("beatChart"));
  chart->setForegroundRole(QPalette::PlaceholderText);
  if (charted) {
    const ChartType type = charts[static_cast<std::size_t>(*beat.chart)].type;
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("beatChartSymbol"));
    symbol->setPixmap(Symbols::pixmap(DataCharts::symbolName(type), 12,
                                      chart->palette().color(QPalette::PlaceholderText), chart->devicePixelRatioF()));
    symbol->setToolTip(text(std::string(DataCharts::displayName(type))));
    chartRow->addWidget(symbol);
  }
  chartRow->addWidget(chart, 1);
  line->addWidget(chartColumn);
  // The row is the connection's context, so the handler goes when the row is deleted for a new
  // script.
  QObject::connect(field, &QLineEdit::textEdited, row, [edited](const QString& t) { edited(t); });
  return row;
}

// Where the story sheet puts its video: a new film or one of the projects. A window
// of a project offers that project; one not listed is still the target.
QComboBox* storyTarget(const DataModel& model) {
  // The data behind each entry is the project's path, and an empty one stands for a new film; the
  // voice button's handler relies on that.
  auto* target = new QComboBox;
  target->setObjectName(QStringLiteral("target"));
  target->addItem(QStringLiteral("A new film"), QString());
  for (const auto& [name, path] : model.projects()) target->addItem(text(name), text(path.string()));
  if (const auto& own = model.project()) {
    const int listed = target->findData(text(own->string()));
    // projects() returns a limited number, so the window's own project may be missing from it. It
    // is added first so that the search on the next line finds it.
    if (listed < 0) target->addItem(text(own->stem().string()), text(own->string()));
    target->setCurrentIndex(target->findData(text(own->string())));
  }
  return target;
}

}  // namespace

// Builds the sheet for writing, editing and voicing the script. The story itself lives in the
// model: the buttons and fields change it there, and show() brings the sheet up to date whenever
// the model reports a change.
QDialog* DataView::openStorySheet() {
  QDialog* sheet = newSheet(this, "storySheet", "Make a data video");
  QVBoxLayout* layout = sheetColumn(sheet, "Make a data video");
  layout->addWidget(sheetHint(QStringLiteral(
      "A hook, three to five findings and a takeaway, each line paired with a chart that appears as it's spoken.")));
  auto* briefRow = new QHBoxLayout;
  auto* brief = new QLineEdit;
  brief->setObjectName(QStringLiteral("brief"));
  brief->setPlaceholderText(QStringLiteral("Who it's for, how long (optional)"));
  briefRow->addWidget(brief, 1);
  auto* write = new QPushButton(QStringLiteral("Write the Script"));
  write->setObjectName(QStringLiteral("writeScript"));
  briefRow->addWidget(write);
  layout->addLayout(briefRow);
  // One row a beat: its role, its line to edit and the chart it shows, so a line
  // emptied or rewritten never moves another line onto its chart.
  auto* script = new QScrollArea;
  script->setObjectName(QStringLiteral("script"));
  script->setWidgetResizable(true);
  script->setFixedHeight(220);
  script->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  script->setWidget(new QWidget);
  auto* rows = new QVBoxLayout(script->widget());
  rows->setSpacing(8);
  // The stretch stays the last item of the layout and keeps a short script at the top; rows are
  // put in before it.
  rows->addStretch(1);
  layout->addWidget(script);
  auto* target = storyTarget(model_);
  auto* targetRow = new QFormLayout;
  targetRow->addRow(QStringLiteral("Put it in"), target);
  layout->addLayout(targetRow);
  auto* voice = new QPushButton(QStringLiteral("Voice and Lay Out"));
  voice->setObjectName(QStringLiteral("voiceAndLayOut"));
  voice->setToolTip(
      QStringLiteral("Voiced with this computer's voice (free, offline); charts land on the timeline at their lines"));
  auto* working = new QProgressBar;
  working->setObjectName(QStringLiteral("storyWorking"));
  // A range from 0 to 0 makes QProgressBar show that something is going on without a measure of
  // how far it is.
  working->setRange(0, 0);
  working->setTextVisible(false);
  working->setMaximumWidth(120);
  auto* storyNote = new QLabel;
  storyNote->setObjectName(QStringLiteral("storyNote"));
  storyNote->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // With the action role the button doesn't close the sheet, so the progress and the note can be
  // followed there.
  buttons->addButton(voice, QDialogButtonBox::ActionRole);
  layout->addWidget(working);
  layout->addWidget(storyNote);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  // Writes one line back by its beat's position, leaving its role and chart as they are. The
  // bounds are checked because the script may have been replaced by a shorter one since the row
  // was made, and a line that didn't change isn't sent to the model.
  const auto lineEdited = [this](std::size_t beat, const QString& line) {
    if (!model_.story() || beat >= model_.story()->beats.size()) return;
    DataStory story = *model_.story();
    story.beats[beat].line = line.toStdString();
    if (story != *model_.story()) model_.setStory(std::move(story));
  };
  const auto show = [this, script, rows, working, storyNote, write, voice, lineEdited] {
    // The fields come back in the order their rows were added, which is the order of the beats, so
    // field i can be compared with beat i.
    const auto fields = script->widget()->findChildren<QLineEdit*>(QStringLiteral("line"));
    // Stands in for the beats when there is no story, so that the reference below has a list to
    // refer to without copying.
    const std::vector<DataStory::Beat> none;
    const auto& beats = model_.story() ? model_.story()->beats : none;
    // While the person types, the model already holds what the field shows, so this stays true and
    // the rows survive with their focus and cursor. A different number of beats or one differing
    // line makes it false.
    bool same = static_cast<std::size_t>(fields.size()) == beats.size();
    for (std::size_t i = 0; same && i < beats.size(); ++i)
      same = fields[static_cast<int>(i)]->text().toStdString() == beats[i].line;
    // Rows are laid anew only for a script written afresh: an edit already matches.
    if (!same) {
      // Stops at one item, the stretch. takeAt() hands over the layout item but doesn't delete the
      // widget in it, so both are deleted.
      while (rows->count() > 1) {
        QLayoutItem* item = rows->takeAt(0);
        delete item->widget();
        delete item;
      }
      const auto& charts = model_.storyCharts();
      for (std::size_t i = 0; i < beats.size(); ++i) {
        auto* row = storyBeatRow(beats[i], charts, [lineEdited, i](const QString& t) { lineEdited(i, t); });
        // Inserting at count() - 1 puts the row just before the stretch: with 2 rows and the
        // stretch there are 3 items, and the new row goes to index 2.
        rows->insertWidget(rows->count() - 1, row);
      }
    }
    script->setVisible(model_.story().has_value());
    working->setVisible(model_.storyBusy());
    storyNote->setText(text(model_.storyNote().value_or("")));
    storyNote->setVisible(model_.storyNote().has_value());
    write->setText(model_.story() ? QStringLiteral("Rewrite") : QStringLiteral("Write the Script"));
    write->setEnabled(!model_.storyBusy());
    // Voicing needs a script, and it waits while one is being written or voiced.
    voice->setEnabled(!model_.storyBusy() && model_.story().has_value());
  };
  // The sheet is the context, so the connection ends when the sheet is deleted, and show() can't
  // run with pointers to widgets that are gone.
  connect(&model_, &DataModel::changed, sheet, show);
  connect(write, &QPushButton::clicked, sheet, [this, brief] { model_.writeStory(brief->text().toStdString()); });
  connect(voice, &QPushButton::clicked, sheet, [this, target] {
    const QString path = target->currentData().toString();
    // An empty path is passed as no project at all, which the model takes as a request for a new
    // film.
    model_.voiceStory(path.isEmpty() ? std::nullopt : std::optional<fs::path>(path.toStdString()));
  });
  // Run once by hand, because the model may already hold a script from an earlier opening and no
  // change would announce it.
  show();
  sheet->setFixedWidth(640);
  sheet->resize(640, 520);
  sheet->open();
  return sheet;
}

}  // namespace brevanto
