/*
 * Shows one of two views in a fixed-size dialog: choices with a plan while the kitchen is idle, or
 * the run's progress and outcome otherwise. The constructor builds the lasting widgets once, and
 * rebuild() then brings them in line with the model and the kitchen each time either one signals a
 * change. Editors and cards write only to the model and never touch the plan view directly. The
 * options row and the plan section are remade only when their recipe or plan version changes, so
 * typing and ticking are not interrupted. The run view is thrown away and made again on every
 * rebuild.
 */
#include "editor/RecordingRecipeSheet.h"

#include <cmath>
#include <cstdio>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/RecipeStrip.h"
#include "model/recipes/RecipePlacer.h"

namespace brevanto {

namespace {

// The length is passed along, so the view need not end in a zero byte.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The switch has no default, so compilers that check enum switches can point out a lane added
// later; the return after it covers values outside the enum.
const char* laneSymbol(RecipePlan::Lane lane) {
  switch (lane) {
    case RecipePlan::Lane::insert:
      return "film.stack";
    case RecipePlan::Lane::overlay:
      return "square.2.layers.3d";
    case RecipePlan::Lane::sfx:
      return "waveform";
    case RecipePlan::Lane::look:
      return "laptopcomputer";
  }
  return "film";
}

const char* laneWord(RecipePlan::Lane lane) {
  switch (lane) {
    case RecipePlan::Lane::insert:
      return "Inserted";
    case RecipePlan::Lane::overlay:
      return "Overlay";
    case RecipePlan::Lane::sfx:
      return "Sounds";
    case RecipePlan::Lane::look:
      return "Look";
  }
  return "";
}

// The label has no parent yet; it gets one when its layout is installed on a widget. Without a
// colour its palette is left alone, so it keeps following the one it inherits.
QLabel* label(const QString& s, const QFont& font, std::optional<QColor> color = std::nullopt, bool wrap = false) {
  auto* l = new QLabel(s);
  l->setFont(font);
  l->setWordWrap(wrap);
  if (color) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, *color);
    l->setPalette(p);
  }
  return l;
}

// A name that Symbols doesn't know falls back to a plain circle. The width stays at 18 whatever
// the size, so the titles in a column of rows start at the same place.
QLabel* icon(const char* symbol, const QColor& color, int size = 16) {
  auto* l = new QLabel;
  l->setPixmap(Symbols::pixmap(Symbols::exists(symbol) ? symbol : "circle", size, color));
  l->setFixedWidth(18);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// A step: its mark, title, detail and time.
QWidget* stepRow(QWidget* host, RecordingRecipeSheet::StepMark mark, const char* symbol, const QString& title,
                 const QString& detail, std::optional<double> ms) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 3, 0, 3);
  h->setSpacing(8);
  const QPalette& p = host->palette();
  using M = RecordingRecipeSheet::StepMark;
  // Only the symbol mark uses the caller's symbol; the four progress marks bring their own icon
  // and ignore it.
  switch (mark) {
    case M::waiting:
      h->addWidget(icon("circle", DesignColor::tertiary(p)));
      break;
    case M::working:
      h->addWidget(icon("circle.dotted", DesignColor::accent(p)));
      break;
    case M::finished:
      h->addWidget(icon("checkmark.circle.fill", DesignColor::success()));
      break;
    case M::problem:
      h->addWidget(icon("exclamationmark.circle.fill", DesignColor::warning()));
      break;
    case M::symbol:
      h->addWidget(icon(symbol, DesignColor::accent(p)));
      break;
  }
  h->addWidget(label(title, DesignFont::body()));
  h->addStretch(1);
  h->addSpacing(8);
  h->addWidget(label(detail, DesignFont::caption(), DesignColor::secondary(p)));
  // The fixed width lines up the times of different rows. A row without a time gets no empty cell,
  // so its detail runs to the right edge.
  if (ms) {
    auto* time =
        label(text(RecipePlacer::timeLabel(*ms)), DesignFont::digits(11, QFont::Normal), DesignColor::secondary(p));
    time->setFixedWidth(36);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(time);
  }
  return row;
}

// The run view and the plan both use this row: the plan passes the symbol mark, the run passes the
// job's progress. Without a prepared recipe, or without a title for the flow, the flow's own id is
// shown.
QWidget* jobRow(QWidget* host, const PreparedRecipe* prepared, const RecipePlan::Job& job,
                RecordingRecipeSheet::StepMark mark) {
  std::string flow = job.flow;
  if (prepared)
    if (const auto it = prepared->flowTitles.find(job.flow); it != prepared->flowTitles.end()) flow = it->second;
  std::optional<double> time;
  // A look job shows no time; jobs in the other lanes show where they sit in the source.
  if (job.lane != RecipePlan::Lane::look) time = job.sourceMs;
  return stepRow(host, mark, laneSymbol(job.lane), text(job.title),
                 QString::fromUtf8(laneWord(job.lane)) + QStringLiteral(" \u00b7 ") + text(flow), time);
}

// Taking item 0 until none is left empties the layout, going into nested layouts first. Widgets go
// through deleteLater, so they are hidden at once; otherwise old and new content could show
// together until the event loop deletes them.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    if (QLayout* l = item->layout()) clear(l);
    delete item;
  }
}

}  // namespace

QString RecordingRecipeSheet::recipeTitle(RecordingRecipe recipe) { return text(RecordingRecipes::title(recipe)); }

QString RecordingRecipeSheet::estimateText(const PreparedRecipe& prepared) {
  if (prepared.plan.jobs.empty()) return QStringLiteral("Free \u00b7 runs on this computer");
  // Rounded up to whole minutes and never below one: 180 seconds gives 3, 20 seconds gives 1.
  const int minutes = std::max(1, int(std::ceil(prepared.estimateSeconds / 60)));
  char dollars[32];
  std::snprintf(dollars, sizeof dollars, "$%.2f", prepared.estimateDollars);
  return QStringLiteral("\u2248 %1 min \u00b7 ~%2 on your GPU").arg(minutes).arg(QString::fromLatin1(dollars));
}

// With nothing prepared yet the title is the GPU one. The title may come from a plan made for
// another recipe, but runEnabled keeps the button off in that case.
QString RecordingRecipeSheet::runTitle(const RecipeSheetModel& model) {
  return model.prepared() && model.prepared()->plan.jobs.empty() ? QStringLiteral("Apply")
                                                                 : QStringLiteral("Run on GPU");
}

// Running needs a plan that is up to date, made for the picked recipe, free of blocking reasons
// and not empty: at least one job or one shot. If it names licences, they must have been accepted
// too.
bool RecordingRecipeSheet::runEnabled(const RecipeSheetModel& model) {
  const auto& p = model.prepared();
  return p && model.preparedIsCurrent() && p->recipe == model.selected() && p->blocked.empty() &&
         (!p->plan.jobs.empty() || !p->plan.shots.empty()) && (p->licences.empty() || model.acceptLicence());
}

RecordingRecipeSheet::StepMark RecordingRecipeSheet::mark(const RecipeKitchen::Phase& phase, std::size_t i) {
  using K = RecipeKitchen::Phase::Kind;
  switch (phase.kind) {
    case K::running: {
      // The step counts from 1 and the job index from 0. With step 2, job 0 is finished (1 < 2),
      // job 1 is working (2 == 2) and job 2 is waiting. Step 0 or a negative step leaves every job
      // waiting.
      const auto s = std::size_t(std::max(0, phase.step));
      return i + 1 < s ? StepMark::finished : i + 1 == s ? StepMark::working : StepMark::waiting;
    }
    case K::done:
    // Placing starts after the jobs, so their rows all read as finished while the separate placing
    // row shows the work.
    case K::placing:
      return StepMark::finished;
    case K::failed:
    case K::idle:
      break;
  }
  return StepMark::waiting;
}

// guard_ is set from inputs_, not from the moved-from parameter, so inputs_ has to stay declared
// before guard_ in the class.
RecordingRecipeSheet::RecordingRecipeSheet(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)), guard_(inputs_.model) {
  setObjectName(QStringLiteral("recordingRecipeSheet"));
  setWindowTitle(QStringLiteral("Recipes"));
  setFixedSize(680, 660);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 12, 24, 12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(label(QStringLiteral("Recipes"), DesignFont::headline()));
  titles->addWidget(label(QString::fromUtf8(kSubtitle), DesignFont::caption(), DesignColor::secondary(palette())));
  header->addLayout(titles);
  header->addStretch(1);
  auto* closeButton = new QPushButton;
  closeButton->setObjectName(QStringLiteral("close"));
  closeButton->setFlat(true);
  closeButton->setIcon(QIcon(Symbols::pixmap("xmark", 13, DesignColor::secondary(palette()), devicePixelRatioF())));
  closeButton->setToolTip(QStringLiteral("Close (Esc)"));
  closeButton->setAccessibleName(QStringLiteral("Close"));
  connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(closeButton);
  column->addLayout(header);
  // Adds the line at the end of the column as it stands, so where this is called decides where the
  // line appears.
  auto divider = [column] {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    column->addWidget(line);
  };
  divider();

  // Body: the choices while the kitchen is idle, else the run.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("choices"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  choice_ = scroll;
  auto* inner = new QWidget;
  choiceColumn_ = new QVBoxLayout(inner);
  choiceColumn_->setContentsMargins(24, 24, 24, 24);
  choiceColumn_->setSpacing(24);
  auto* cardRow = new QHBoxLayout;
  cardRow->setSpacing(12);
  // Cards are made once, from the suggestions present now. A later change to the list adds no
  // card; rebuild only updates the check marks of those that exist.
  for (const auto& suggestion : inputs_.model->suggestions()) {
    auto* card = new RecipeCard(suggestion);
    card->setObjectName(QStringLiteral("card-") + text(RecordingRecipes::rawValue(suggestion.recipe)));
    const RecordingRecipe recipe = suggestion.recipe;
    connect(card, &QAbstractButton::clicked, this, [this, recipe] {
      inputs_.model->setSelected(recipe);
      // Acceptance belongs to the recipe it was given for, so picking a card clears it and a tick
      // for one recipe can't carry over to the next.
      inputs_.model->setAcceptLicence(false);
      rebuild();
    });
    cardRow->addWidget(card, 1, Qt::AlignTop);
  }
  choiceColumn_->addLayout(cardRow);
  error_ = label({}, DesignFont::body(), DesignColor::warning(), true);
  error_->setObjectName(QStringLiteral("recipeError"));
  choiceColumn_->addWidget(error_);
  // Left without a layout here; rebuildOptions installs one suited to the picked recipe.
  optionsRow_ = new QWidget;
  optionsRow_->setObjectName(QStringLiteral("recipeOptions"));
  choiceColumn_->addWidget(optionsRow_);
  // Besides showing that preparation is under way, this row marks the plan's place: rebuild
  // inserts the plan section right after it, even while the row is hidden.
  reading_ = new QWidget;
  auto* readingRow = new QHBoxLayout(reading_);
  readingRow->setContentsMargins(0, 0, 0, 0);
  readingRow->setSpacing(8);
  readingRow->addWidget(icon("circle.dotted", DesignColor::secondary(palette())));
  readingRow->addWidget(label(QString::fromUtf8(kReading), DesignFont::body(), DesignColor::secondary(palette())));
  readingRow->addStretch(1);
  choiceColumn_->addWidget(reading_);
  choiceColumn_->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  kitchenView_ = new QWidget;
  kitchenView_->setObjectName(QStringLiteral("kitchen"));
  kitchenColumn_ = new QVBoxLayout(kitchenView_);
  kitchenColumn_->setContentsMargins(24, 24, 24, 24);
  kitchenColumn_->setSpacing(16);
  column->addWidget(kitchenView_, 1);
  divider();

  // Footer.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 12, 24, 12);
  footer->setSpacing(12);
  estimate_ = label({}, DesignFont::system(13, QFont::Medium), DesignColor::secondary(palette()));
  estimate_->setObjectName(QStringLiteral("estimate"));
  footer->addWidget(estimate_);
  footer->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  run_ = new QPushButton;
  run_->setDefault(true);
  stop_ = new QPushButton(QStringLiteral("Stop"));
  done_ = new QPushButton(QStringLiteral("Done"));
  // All four buttons sit in the footer for good, and rebuild shows the ones that fit the kitchen's
  // phase.
  for (auto* b : {cancel_, run_, stop_, done_}) footer->addWidget(b);
  column->addLayout(footer);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(done_, &QPushButton::clicked, this, &QDialog::reject);
  // Stopping leaves the sheet open; the view changes only when the kitchen reports a new phase.
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (inputs_.stop) inputs_.stop();
  });
  connect(run_, &QPushButton::clicked, this, [this] { inputs_.model->runPrepared(); });

  connect(inputs_.model, &RecipeSheetModel::changed, this, &RecordingRecipeSheet::rebuild);
  // The kitchen is optional. Without one the sheet counts as idle and stays on the choices.
  if (inputs_.kitchen) connect(inputs_.kitchen, &RecipeKitchen::phaseChanged, this, &RecordingRecipeSheet::rebuild);
  // The GPU's status line follows the machine while a run goes on.
  auto* ticker = new QTimer(this);
  connect(ticker, &QTimer::timeout, this, &RecordingRecipeSheet::refreshStatus);
  ticker->start(1000);
  // This has to follow the creation of all the widgets above, since rebuild uses them without null
  // checks.
  rebuild();
  // The model gets a way to ask whether the kitchen is idle. The QPointer turns null if the
  // kitchen is destroyed, and a kitchen that is gone or was never given counts as idle.
  inputs_.model->startPreparing([kitchen = QPointer(inputs_.kitchen)] {
    return !kitchen || kitchen->phase().kind == RecipeKitchen::Phase::Kind::idle;
  });
}

// Covers a sheet that is destroyed without being closed. After a normal close, reject has already
// made this call, so stopPreparing may run twice.
RecordingRecipeSheet::~RecordingRecipeSheet() {
  if (guard_) guard_->stopPreparing();
}

// Cancel, Done, the close button and Esc all end here. closing_ stops a second pass if the close
// callback or a finished handler closes the sheet again; it is never reset, so one instance serves
// one showing. Closing ends the preparation but doesn't call inputs_.stop, so it doesn't ask a run
// to end.
void RecordingRecipeSheet::reject() {
  if (closing_) return;
  closing_ = true;
  if (guard_) guard_->stopPreparing();
  QDialog::reject();
  if (inputs_.close) inputs_.close();
}

// Looks the card up by the object name the constructor gave it, so both places must build the name
// alike. Returns null for a recipe that was not suggested when the sheet was made.
QAbstractButton* RecordingRecipeSheet::card(RecordingRecipe recipe) const {
  return findChild<RecipeCard*>(QStringLiteral("card-") + text(RecordingRecipes::rawValue(recipe)));
}

void RecordingRecipeSheet::rebuildOptions() {
  RecipeSheetModel& model = *inputs_.model;
  // Remembers which recipe the row is for. rebuild compares it with the selection and comes here
  // only when they differ, which keeps the focus and cursor in a field while its edits change the
  // model.
  optionsFor_ = model.selected();
  // A widget takes a new layout only once the old one is gone, and deleting a layout leaves its
  // widgets alive, hence the second step. They are deleted at once, not later, so that a search by
  // object name can't find an old editor; this must therefore not run inside a signal from one of
  // them.
  delete optionsRow_->layout();
  qDeleteAll(optionsRow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  auto* row = new QHBoxLayout(optionsRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  // Each editor writes its one option.
  auto edit = [&model](auto change) {
    RecipePlanner::Options o = model.options();
    change(o);
    model.setOptions(std::move(o));
  };
  const RecipePlanner::Options& now = model.options();
  switch (model.selected()) {
    case RecordingRecipe::deviceMockup: {
      // The captures by reference serve only while the row is being built. The connected handler
      // outlives that, so it takes its own copies of edit and set.
      auto picker = [&](const QString& name, QStringList items, const std::string& value, auto set) {
        row->addWidget(new QLabel(name));
        auto* box = new QComboBox;
        box->setObjectName(name.toLower());
        box->addItems(items);
        // Set before the connection below, so showing the stored value doesn't write it back. A
        // value missing from the items leaves the first item showing and the option unchanged.
        box->setCurrentText(text(value));
        connect(box, &QComboBox::currentTextChanged, this,
                [edit, set](const QString& t) { edit([&](RecipePlanner::Options& o) { set(o, t.toStdString()); }); });
        row->addWidget(box);
      };
      // The item texts are also the values stored in the options, so rewording one changes what
      // the planner receives.
      picker(QStringLiteral("Device"), {"Laptop", "Phone", "Tablet", "Monitor"}, now.device,
             [](RecipePlanner::Options& o, std::string v) { o.device = std::move(v); });
      picker(QStringLiteral("Place"),
             {"Desk by a window", "Studio", "Dark setup", QString::fromUtf8("Caf\u00e9"), "Living room"}, now.place,
             [](RecipePlanner::Options& o, std::string v) { o.place = std::move(v); });
      auto* all = new QCheckBox(QStringLiteral("Whole video"));
      all->setChecked(now.mockupAll);
      connect(all, &QCheckBox::toggled, this,
              [edit](bool on) { edit([on](RecipePlanner::Options& o) { o.mockupAll = on; }); });
      row->addWidget(all);
      break;
    }
    case RecordingRecipe::unboxingPolish: {
      row->addWidget(new QLabel(QStringLiteral("Product")));
      auto* product = new QLineEdit(text(now.product));
      product->setObjectName(QStringLiteral("product"));
      product->setPlaceholderText(QStringLiteral("What's in the box"));
      product->setFixedWidth(200);
      connect(product, &QLineEdit::textEdited, this,
              [edit](const QString& t) { edit([&](RecipePlanner::Options& o) { o.product = t.toStdString(); }); });
      row->addWidget(product);
      // Left empty here; rebuild finds the label by name and writes the time after each change to
      // the model.
      auto* reveal = label({}, DesignFont::digits(13, QFont::Medium));
      reveal->setObjectName(QStringLiteral("reveal"));
      row->addWidget(reveal);
      auto* playhead = new QPushButton(QStringLiteral("Use the playhead"));
      playhead->setObjectName(QStringLiteral("usePlayhead"));
      playhead->setToolTip(QStringLiteral("Put the reveal where the playhead is"));
      // The playhead is read at the click, not when the row is made, so it can move while the
      // sheet is open.
      connect(playhead, &QPushButton::clicked, this,
              [edit, &model] { edit([&model](RecipePlanner::Options& o) { o.revealMs = model.playheadSourceMs(); }); });
      row->addWidget(playhead);
      auto* sound = new QCheckBox(QStringLiteral("Sound"));
      sound->setChecked(now.withSound);
      connect(sound, &QCheckBox::toggled, this,
              [edit](bool on) { edit([on](RecipePlanner::Options& o) { o.withSound = on; }); });
      row->addWidget(sound);
      break;
    }
    case RecordingRecipe::podcastMulticam: {
      auto* topics = new QSpinBox;
      topics->setObjectName(QStringLiteral("topics"));
      topics->setPrefix(QStringLiteral("Topic B-roll: "));
      // The range comes before the value, which the spin box clamps to it: a stored 9 would show
      // as 6. The handler is connected afterwards, so the clamping writes nothing back.
      topics->setRange(0, 6);
      topics->setValue(now.topics);
      connect(topics, &QSpinBox::valueChanged, this,
              [edit](int n) { edit([n](RecipePlanner::Options& o) { o.topics = n; }); });
      row->addWidget(topics);
      break;
    }
    case RecordingRecipe::hookIntro: {
      row->addWidget(new QLabel(QStringLiteral("About")));
      auto* about = new QLineEdit(text(now.about.value_or("")));
      about->setObjectName(QStringLiteral("about"));
      about->setPlaceholderText(
          QStringLiteral("What the video is about, in a sentence (or leave it to the transcript)"));
      connect(about, &QLineEdit::textEdited, this,
              [edit](const QString& t) { edit([&](RecipePlanner::Options& o) { o.about = t.toStdString(); }); });
      row->addWidget(about, 1);
      break;
    }
  }
  // The hook intro's text field takes the spare width itself; the other rows need a stretch to
  // keep their editors packed to the left.
  if (model.selected() != RecordingRecipe::hookIntro) row->addStretch(1);
}

// Returns a section without a parent, which rebuild puts into the choices column. It is a snapshot
// of one prepared version, apart from the licence tick, which rebuild keeps in step.
QWidget* RecordingRecipeSheet::planSection(const PreparedRecipe& prepared) {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("plan"));
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(16);
  auto* map = new QVBoxLayout;
  map->setSpacing(8);
  map->addWidget(label(QStringLiteral("What goes where"), DesignFont::headline()));
  map->addWidget(new RecipeStrip(prepared));
  v->addLayout(map);
  auto* where = new QVBoxLayout;
  where->setSpacing(4);
  for (const auto& job : prepared.plan.jobs) where->addWidget(jobRow(this, &prepared, job, StepMark::symbol));
  if (!prepared.plan.shots.empty()) {
    int named = 0;
    std::set<int> speakers;
    for (const auto& shot : prepared.plan.shots)
      if (shot.speaker) ++named;
    QStringList faces;
    // Speakers count from 0 while the fallback label counts from 1, so speaker 2 without a name
    // appears as "Speaker 3".
    for (const auto& [speaker, face] : prepared.faces)
      faces << (speaker >= 0 && std::size_t(speaker) < prepared.speakerNames.size()
                    ? text(prepared.speakerNames[std::size_t(speaker)])
                    : QStringLiteral("Speaker %1").arg(speaker + 1));
    const QString title = faces.isEmpty() ? QStringLiteral("Close-ups: no faces found yet")
                                          : QStringLiteral("%1 close-ups: %2").arg(named).arg(faces.join(", "));
    where->addWidget(stepRow(this, StepMark::symbol, "person.crop.rectangle", title, QStringLiteral("On this computer"),
                             std::nullopt));
  }
  v->addLayout(where);
  auto* notes = new QVBoxLayout;
  notes->setSpacing(4);
  for (const auto& note : prepared.plan.notes)
    notes->addWidget(label(text(note), DesignFont::caption(), DesignColor::secondary(palette()), true));
  // These lines look like the notes above, but any one of them also keeps the run button off
  // through runEnabled.
  for (const auto& reason : prepared.blocked) {
    auto* line = label(text(reason), DesignFont::caption(), DesignColor::secondary(palette()), true);
    line->setObjectName(QStringLiteral("blocked"));
    notes->addWidget(line);
  }
  v->addLayout(notes);
  if (!prepared.licences.empty()) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("licences"));
    box->setStyleSheet(QStringLiteral("#licences { background: rgba(128,128,128,10); border-radius: 8px; }"));
    auto* lv = new QVBoxLayout(box);
    lv->setContentsMargins(12, 12, 12, 12);
    lv->setSpacing(4);
    QStringList names;
    for (const auto& l : prepared.licences) names << text(l.name);
    auto* accept = new QCheckBox(QStringLiteral("I accept the ") + names.join(" and ") + QStringLiteral(" licence"));
    accept->setObjectName(QStringLiteral("acceptLicence"));
    accept->setFont(DesignFont::system(13, QFont::Medium));
    // Taken from the model, so a section remade for a new plan version shows the acceptance as it
    // stands. Connecting after this keeps the first value from being sent back.
    accept->setChecked(inputs_.model->acceptLicence());
    connect(accept, &QCheckBox::toggled, inputs_.model, &RecipeSheetModel::setAcceptLicence);
    lv->addWidget(accept);
    for (const auto& l : prepared.licences)
      lv->addWidget(
          label(text(l.flow + ": " + l.note), DesignFont::caption(), DesignColor::secondary(palette()), true));
    v->addWidget(box);
  }
  return section;
}

// Needs a kitchen. rebuild calls this only for a phase other than idle, which can't occur without
// one.
QWidget* RecordingRecipeSheet::kitchenSection() {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(16);
  const RecipeKitchen& kitchen = *inputs_.kitchen;
  const auto& phase = kitchen.phase();
  // If the kitchen names no recipe, the title falls back to the one picked in the model.
  v->addWidget(label(recipeTitle(kitchen.recipe().value_or(inputs_.model->selected())), DesignFont::title()));
  using K = RecipeKitchen::Phase::Kind;
  if (phase.kind == K::failed) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(icon("exclamationmark.triangle.fill", DesignColor::warning()));
    auto* message = label(text(phase.message), DesignFont::body(), DesignColor::warning(), true);
    message->setObjectName(QStringLiteral("kitchenFailure"));
    row->addWidget(message, 1);
    v->addLayout(row);
  } else if (phase.kind == K::done) {
    auto* done = new QVBoxLayout;
    done->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(icon("checkmark.circle.fill", DesignColor::success()));
    heading->addWidget(label(QStringLiteral("On your timeline"), DesignFont::headline(), DesignColor::success()));
    heading->addStretch(1);
    done->addLayout(heading);
    // A run can end with both kinds of line: what was placed comes first, then what failed, in the
    // warning colour.
    for (const auto& line : phase.placed) done->addWidget(label(text(line), DesignFont::body(), std::nullopt, true));
    for (const auto& line : phase.failedLines)
      done->addWidget(label(text(line), DesignFont::body(), DesignColor::warning(), true));
    done->addWidget(
        label(QStringLiteral("Ctrl+Z undoes all of it."), DesignFont::caption(), DesignColor::secondary(palette())));
    v->addLayout(done);
  } else {
    // Running and placing share this branch, as failed and done are handled above and idle never
    // gets here.
    auto* progress = new QVBoxLayout;
    progress->setSpacing(4);
    // The rows come from the model's prepared plan and are matched to the phase by position, so
    // the marks fit only while that is the plan being run. With nothing prepared there are no job
    // rows.
    const auto* prepared = inputs_.model->prepared() ? &*inputs_.model->prepared() : nullptr;
    if (prepared)
      for (std::size_t i = 0; i < prepared->plan.jobs.size(); ++i)
        progress->addWidget(jobRow(this, prepared, prepared->plan.jobs[i], mark(phase, i)));
    if (phase.kind == K::placing)
      progress->addWidget(stepRow(this, StepMark::working, "timeline.selection",
                                  QStringLiteral("Placing on the timeline"), {}, std::nullopt));
    // Made only in this branch, so status_ stays null in the other views and refreshStatus does
    // nothing there. The text is filled in by the refreshStatus call that follows in rebuild.
    status_ = label({}, DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette()), true);
    status_->setObjectName(QStringLiteral("gpuStatus"));
    progress->addWidget(status_);
    progress->addWidget(
        label(QString::fromUtf8(kKeepEditing), DesignFont::caption(), DesignColor::secondary(palette())));
    v->addLayout(progress);
  }
  v->addStretch(1);
  return section;
}

// Runs on each timer tick and at each rebuild. A missing callback, no line and an empty line all
// hide the label, so it takes up no room.
void RecordingRecipeSheet::refreshStatus() {
  if (!status_) return;
  const auto line = inputs_.status ? inputs_.status() : std::nullopt;
  status_->setText(line.value_or(QString()));
  status_->setVisible(line.has_value() && !line->isEmpty());
}

void RecordingRecipeSheet::rebuild() {
  const RecipeSheetModel& model = *inputs_.model;
  using K = RecipeKitchen::Phase::Kind;
  const K phase = inputs_.kitchen ? inputs_.kitchen->phase().kind : K::idle;
  const bool idle = phase == K::idle;
  choice_->setVisible(idle);
  kitchenView_->setVisible(!idle);
  // The label is about to be deleted with the rest of the run view, so the pointer is dropped
  // first; otherwise a later timer tick could use a dead label.
  status_ = nullptr;
  clear(kitchenColumn_);
  if (!idle) kitchenColumn_->addWidget(kitchenSection());
  refreshStatus();

  // A suggestion that came after the cards were made has no card, hence the null check.
  for (const auto& suggestion : model.suggestions())
    if (auto* c = card(suggestion.recipe)) c->setChecked(suggestion.recipe == model.selected());
  error_->setText(model.error() ? QStringLiteral("\u26a0 ") + text(*model.error()) : QString());
  error_->setVisible(model.error().has_value());
  if (optionsFor_ != model.selected()) rebuildOptions();
  // Only the unboxing options have this label, so the search must come after the row is remade.
  // With no reveal set, it shows the time label for 0.
  if (auto* reveal = optionsRow_->findChild<QLabel*>(QStringLiteral("reveal")))
    reveal->setText(QStringLiteral("Reveal at ") + text(RecipePlacer::timeLabel(model.options().revealMs.value_or(0))));
  const bool planned = model.preparedForSelected();
  optionsRow_->setVisible(planned);
  reading_->setVisible(!planned && model.preparing());
  // The plan's version serves as its key, and an empty string means no plan. A version's text is
  // never empty, so the first plan always differs from the initial key and gets built.
  const std::string shown = planned ? std::to_string(model.preparedVersion()) : std::string();
  if (!planned || shown != planKey_) {
    // Deleted later rather than at once, because a rebuild may have been started by a signal from
    // a widget inside the section.
    if (plan_) plan_->deleteLater();
    plan_ = nullptr;
    planKey_ = shown;
    if (planned) {
      plan_ = planSection(*model.prepared());
      choiceColumn_->insertWidget(choiceColumn_->indexOf(reading_) + 1, plan_);
    }
  } else if (auto* accept = plan_->findChild<QCheckBox*>(QStringLiteral("acceptLicence"))) {
    // The plan is unchanged, so only the tick is brought in line. setChecked emits toggled only on
    // a real change, which keeps this from looping back through the model.
    accept->setChecked(model.acceptLicence());
  }

  estimate_->setVisible(idle && planned);
  if (idle && planned) estimate_->setText(estimateText(*model.prepared()));
  cancel_->setVisible(idle);
  run_->setVisible(idle);
  run_->setText(runTitle(model));
  run_->setEnabled(runEnabled(model));
  // Stop stays available while results are being placed, not just while jobs run.
  stop_->setVisible(phase == K::running || phase == K::placing);
  done_->setVisible(phase == K::done || phase == K::failed);
  // Once the run has ended, well or badly, Enter presses Done; the run button is hidden by then.
  done_->setDefault(phase == K::done || phase == K::failed);
}

}  // namespace brevanto
