/*
 * Runs one dialog as a stack that holds either the home page or a single flow page. Opening a page
 * first checks what it needs, then removes the old page, builds a new view over its model, and
 * lets `showPage` swap it in and resize the sheet; `showHome` reverses this. Views are thrown away
 * on each change, while the Voiceover and Remix models are reused and the form's model is replaced
 * by the next form. Callbacks from the environment are handed on to each page as it is built.
 */
#include "editor/GenerateSheet.h"

#include <algorithm>
#include <system_error>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "editor/VoiceoverView.h"
#include "generate/GenerateCenter.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/panel/FlowFormView.h"
#include "generatewindows/remixpage/RemixSteps.h"
#include "generatewindows/remixview/RemixView.h"
#include "voice/VoiceoverModel.h"

namespace brevanto {

// Builds only the home page; the others are made on demand. What it shows depends on which
// environment callbacks are set, and a supplied home replaces the title, the recipe row and the
// Close button.
GenerateSheet::GenerateSheet(Environment environment, QWidget* parent)
    : QDialog(parent), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("generateSheet"));
  setWindowTitle(QStringLiteral("Generate"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);
  homePage_ = new QWidget(pages_);
  pages_->addWidget(homePage_);
  auto* column = new QVBoxLayout(homePage_);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(10);
  if (environment_.home) {
    home_ = environment_.home([this] { reject(); }, environment_.openRecipe);
    // The home's flows open here.
    if (auto* flows = qobject_cast<GenerateHome*>(home_))
      flows->setOpenFlow([sheet = QPointer(this)](const std::string& id) {
        // The home keeps this callback, so it holds a guarded pointer and does nothing once the
        // sheet is gone.
        if (sheet) sheet->open(id);
      });
    // The home alone, at its own size, with its own close button.
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(home_);
  } else {
    auto* title = new QLabel(QStringLiteral("Generate"));
    title->setFont(DesignFont::headline());
    column->addWidget(title);
  }
  if (environment_.makeVoiceover) {
    voiceover_ = new QPushButton(QStringLiteral("Voiceover\u2026"));
    voiceover_->setObjectName(QStringLiteral("openVoiceover"));
    voiceover_->setToolTip(QStringLiteral("A script read in a natural voice, timed for captions."));
    connect(voiceover_, &QPushButton::clicked, this, [this] { openVoiceover(); });
    auto* row = new QHBoxLayout;
    // The column's margins were zeroed for the home, so the row brings back the same 20 at the
    // sides and 14 below for itself.
    if (home_) row->setContentsMargins(20, 0, 20, 14);
    row->addWidget(voiceover_);
    row->addStretch(1);
    column->addLayout(row);
  }
  // With the home, its recipes shelf offers them.
  if (environment_.openRecipe && !home_) {
    auto* recipes = new QLabel(QStringLiteral("Recording recipes"));
    recipes->setFont(DesignFont::headline());
    column->addWidget(recipes);
    auto* row = new QHBoxLayout;
    for (const RecordingRecipe recipe : RecordingRecipes::all()) {
      auto* button = new QPushButton(
          QString::fromUtf8(RecordingRecipes::title(recipe).data(), qsizetype(RecordingRecipes::title(recipe).size())) +
          QStringLiteral("\u2026"));
      button->setObjectName(QStringLiteral("recipe-") +
                            QString::fromUtf8(RecordingRecipes::rawValue(recipe).data(),
                                              qsizetype(RecordingRecipes::rawValue(recipe).size())));
      button->setToolTip(QString::fromUtf8(RecordingRecipes::summary(recipe).data(),
                                           qsizetype(RecordingRecipes::summary(recipe).size())));
      // The recipe is captured by value because the loop variable is gone by the time of a click.
      connect(button, &QPushButton::clicked, this, [this, recipe] { environment_.openRecipe(recipe); });
      row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
  }
  if (!home_) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
  }
  setMinimumWidth(420);
}

std::optional<GenerateSheet::Take> GenerateSheet::recordingTake(const ProjectSummary& project) {
  for (const char* name : {"camera.mov", "screen.mov"}) {
    const std::filesystem::path file = project.url / name;
    std::error_code error;
    // The error code overload does not throw: a missing or unreadable file counts as not regular,
    // and the next name is tried. A project with both files gives camera.mov.
    if (std::filesystem::is_regular_file(file, error)) return Take{project.displayName(), file};
  }
  return std::nullopt;
}

// Works on its own copy of the list, so the caller's order is untouched. Projects created at the
// same moment keep the order they came in.
std::vector<GenerateSheet::Take> GenerateSheet::recordingTakes(std::vector<ProjectSummary> projects) {
  std::stable_sort(projects.begin(), projects.end(),
                   [](const ProjectSummary& a, const ProjectSummary& b) { return a.createdAt > b.createdAt; });
  // The cut comes before the search for recordings. With 15 projects, of which 2 of the newest 12
  // have no recording, the result is 10 takes; the 13th does not fill a gap.
  if (projects.size() > 12) projects.resize(12);
  std::vector<Take> takes;
  for (const ProjectSummary& project : projects)
    if (auto take = recordingTake(project)) takes.push_back(std::move(*take));
  return takes;
}

// The prefix is tested before the catalogue, so an id starting with it never opens as a form.
// Without a center or a matching flow it returns before `leavePage`, and the page on screen stays.
void GenerateSheet::open(const std::string& id) {
  if (id == flow_ids::voiceover) {
    openVoiceover();
    return;
  }
  if (id.starts_with(flow_ids::remixPrefix)) {
    openRemix(id);
    return;
  }
  if (!environment_.center) return;
  const std::optional<ComfyFlow> flow = environment_.center->catalog().flow(id);
  if (!flow) return;
  FlowFormModel::Services services;
  if (environment_.formServices) {
    services = environment_.formServices();
  } else {
    services.secrets = &SecretStore::shared();
  }
  // Must come before `formModel_` is replaced: the old view refers to the old model, which the
  // assignment destroys.
  leavePage();
  formModel_ = std::make_unique<FlowFormModel>(*environment_.center, *flow, environment_.project, std::move(services));
  FlowFormView::Environment form;
  form.addToTimeline = environment_.addToTimeline;
  // Going back deletes the form's view, so it waits for the event loop; done at once, it would
  // destroy the view while its own callback is still running.
  form.back = [this] { QTimer::singleShot(0, this, [this] { showHome(); }); };
  form.openSettings = environment_.openSettings;
  form.reveal = environment_.reveal;
  form.chooseFiles = environment_.chooseFiles;
  form.keys = environment_.keys;
  formView_ = new FlowFormView(*formModel_, std::move(form), pages_);
  page_ = Page::flow;
  showPage(formView_);
  formView_->setFocus();
}

RemixView* GenerateSheet::openRemix(const std::string& id) {
  if (!environment_.center) return nullptr;
  if (!remixModel_) {
    RemixModel::Services services;
    if (environment_.remixServices) {
      services = environment_.remixServices();
    } else {
      // The swap's settings and steps live as long as the program, like the center.
      static const std::unique_ptr<Settings> settings = Settings::standard();
      services.settings = settings.get();
      services.secrets = &SecretStore::shared();
      services = RemixSteps::withSteps(std::move(services), *environment_.center, RemixSteps::standard(settings.get()));
    }
    // Read before the services are moved into the model; later openings skip this block and take
    // the pointer from here.
    remixSecrets_ = services.secrets;
    remixModel_ = std::make_unique<RemixModel>(*environment_.center, environment_.project, std::move(services));
    RemixSteps::watch(*remixModel_, *environment_.center);
    // Only a newly made model takes its engine from the id. Later openings keep the engine the
    // model already has, whatever id they pass.
    if (id == RemixModel::flowID(RemixModel::Engine::scail)) remixModel_->setEngine(RemixModel::Engine::scail);
  }
  leavePage();
  RemixView::Environment page;
  for (const Take& take : environment_.takes) page.takes.push_back({take.name, take.url});
  page.addToTimeline = environment_.addToTimeline;
  page.close = [this] { QTimer::singleShot(0, this, [this] { reject(); }); };
  // Deferred like the form's way back, since `showHome` deletes this view.
  page.allFlows = [this] { QTimer::singleShot(0, this, [this] { showHome(); }); };
  page.secrets = remixSecrets_;
  page.chooseFiles = environment_.chooseFiles;
  page.chooseDestination = environment_.chooseDestination;
  // Assigned only when set, so otherwise the page keeps its own default.
  if (environment_.showGPUSetup) page.showSetup = environment_.showGPUSetup;
  remixView_ = new RemixView(*remixModel_, std::move(page), pages_);
  page_ = Page::remix;
  showPage(remixView_);
  remixView_->setFocus();
  return remixView_;
}

// Safe to call with no page open, as each view is checked and its pointer cleared. It leaves
// `page_` alone; the caller sets that.
void GenerateSheet::leavePage() {
  if (remixView_) {
    // The page goes; its model stays with the sheet.
    pages_->removeWidget(remixView_);
    remixView_->hide();
    delete remixView_;
    remixView_ = nullptr;
  }
  if (voiceoverView_) {
    // The page's flags start afresh next time; its model stays with the sheet.
    pages_->removeWidget(voiceoverView_);
    // Deleted later, not at once, because the page's back callback calls `showHome` directly and
    // is still running here.
    voiceoverView_->deleteLater();
    voiceoverView_ = nullptr;
  }
  if (formView_) {
    pages_->removeWidget(formView_);
    formView_->hide();
    // The view goes before its model: a form keeps its model only until the next flow.
    delete formView_;
    formView_ = nullptr;
  }
}

void GenerateSheet::showPage(QWidget* page) {
  pages_->addWidget(page);
  pages_->setCurrentWidget(page);
  // The sheet takes the page's own size: the home, whose flows have a fixed size,
  // leaves the stack while the page shows.
  pages_->removeWidget(homePage_);
  // A widget taken out of the stack remains its child, so it has to be hidden explicitly.
  homePage_->hide();
  // Lifts the home's minimum width of 420, which would otherwise hold a narrower page wide;
  // `showHome` sets it again.
  setMinimumSize(0, 0);
  layout()->activate();
  // A fixed page (the form) gets its whole size, even on a small screen.
  if (page->minimumSize() == page->maximumSize() && !page->minimumSize().isEmpty()) {
    // `adjustSize` limits a window to two thirds of the screen, about 910 by 512 on a 1366 by 768
    // one, and would cut a taller form; an explicit resize has no such limit.
    resize(sizeHint().expandedTo(minimumSizeHint()));
    // Once the page's layout has settled too.
    QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(page)] {
      // By now another page may have been opened or this one deleted, and the sheet must not be
      // resized for it.
      if (shown && pages_->currentWidget() == shown) resize(sizeHint().expandedTo(minimumSizeHint()));
    });
  } else {
    adjustSize();
  }
}

VoiceoverView* GenerateSheet::openVoiceover() {
  if (!environment_.makeVoiceover) return nullptr;
  if (!voiceoverModel_) voiceoverModel_ = environment_.makeVoiceover();
  // A maker may return nothing; the current page then stays, and the next opening asks again.
  if (!voiceoverModel_) return nullptr;
  leavePage();
  VoiceoverView::Host host;
  // Wrapped only when there is a callback, so the host's stays empty otherwise. The timeline takes
  // just the audio file of the result.
  if (environment_.addToTimeline)
    host.addToTimeline = [add = environment_.addToTimeline](VoiceoverResult result) { return add(result.audio); };
  host.makeFilm = environment_.makeFilm;
  if (environment_.keys) host.makeKeys = environment_.keys(VoiceoverView::kMakeCommand);
  host.back = [this] { showHome(); };
  host.openSettings = environment_.openSettings;
  if (environment_.showGPUSetup) host.showGPUSetup = [this] { environment_.showGPUSetup(this); };
  host.reveal = environment_.reveal;
  voiceoverView_ = new VoiceoverView(voiceoverModel_, std::move(host), pages_);
  page_ = Page::voiceover;
  showPage(voiceoverView_);
  voiceoverView_->setFocus();
  return voiceoverView_;
}

void GenerateSheet::showHome() {
  // The home is missing from the stack only after `showPage` removed it. It goes back in and
  // becomes current before `leavePage` takes the old page out, so the stack always has a page to
  // show.
  if (pages_->indexOf(homePage_) < 0) pages_->insertWidget(0, homePage_);
  homePage_->show();
  pages_->setCurrentWidget(homePage_);
  leavePage();
  page_ = Page::home;
  setMinimumWidth(420);
  layout()->activate();
  adjustSize();
}

}  // namespace brevanto
