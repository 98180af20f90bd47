#include "home/HomeView.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "app/Dictation.h"
#include "assistant/IdeaSection.h"
#include "assistant/ToolRegistry.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ConversationView.h"
#include "design/DesignTokens.h"
#include "design/MaterialCard.h"
#include "design/MiniSpinner.h"
#include "design/Transitions.h"
#include "director/PlaceFinder.h"
#include "director/ShootSession.h"
#include "director/views/DirectorSheet.h"
#include "home/BriefRow.h"
#include "home/DirectorShelf.h"
#include "home/HomeCards.h"
#include "home/HomeModel.h"
#include "home/HomeSidebar.h"
#include "home/ImportVideoLine.h"
#include "home/RecordControls.h"
#include "home/ScriptCard.h"
#include "ideas/IdeaCatalog.h"
#include "ideas/views/IdeasButton.h"
#include "ideas/views/IdeasPanel.h"
#include "library/view/ProjectCards.h"
#include "library/view/RecentProjects.h"
#include "memory/MemoryStore.h"
#include "model/directions/CustomDirections.h"
#include "prompter/PrompterModel.h"
#include "recorder/RecorderStatus.h"
#include "recorder/RecorderView.h"
#include "recorderbar/RecorderBar.h"
#include "scripts/ScriptDrafts.h"
#include "scripts/ScriptLibrary.h"

namespace brevanto {

namespace {

// The cut of a filmed shoot, built by the assistant's tool exactly as an agent asks
// for it; the answer goes back to the shooting view when the tool is done.
QCoro::Task<> callAssembleShoot(AppModel* model, Json arguments,
                                std::function<void(bool ok, const std::string& text)> answer) {
  const ToolResult result =
      co_await model->tools().call(std::string("assemble_shoot"), std::move(arguments), ToolCallContext::person());
  if (answer) answer(result.ok, result.text);
}

void assembleShoot(AppModel* model, const std::string& shootID,
                   std::function<void(bool ok, const std::string& text)> answer) {
  Json arguments = Json::object();
  arguments["shoot"] = shootID;
  callAssembleShoot(model, std::move(arguments), std::move(answer));  // runs on by itself
}

// The panel opens like things that appear and closes like things that leave; under
// Reduce Motion both are a short fade.
const MotionCurve& panelCurve(bool opening) {
  static constexpr MotionCurve reduced = MotionCurve::easeOut(0.15);
  if (ReduceMotion::isOn()) return reduced;
  return opening ? Motion::appear : Motion::dismiss;
}

}  // namespace

// The composer block, which the welcome and the conversation share: the ideas
// panel when open, then the box with its brief row.
void HomeView::buildComposer() {
  composerBlock_ = new QWidget;
  composerBlockLayout_ = new QVBoxLayout(composerBlock_);
  composerBlockLayout_->setContentsMargins(0, 0, 0, 0);
  composerBlockLayout_->setSpacing(8);
  auto* composer = new MaterialCard;
  composer->setObjectName(QStringLiteral("homeComposer"));
  composerLayout_ = new QVBoxLayout(composer);
  QVBoxLayout* composerLayout = composerLayout_;
  chips_ = new AttachmentChips(model_->chat(), composer);
  composerLayout->addWidget(chips_);
  auto* box = new ComposerBox;
  box_ = box;
  draft_ = box;
  draft_->setFrameShape(QFrame::NoFrame);
  draft_->setFont(DesignFont::body());
  draft_->setPlaceholderText(QString::fromUtf8(kDraftPlaceholder.data(), kDraftPlaceholder.size()));
  draft_->setFixedHeight(88);
  draft_->viewport()->setAutoFillBackground(false);
  draft_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  draft_->setPlainText(QString::fromStdString(model_->draft()));
  composerLayout->addWidget(draft_);
  briefRow_ = new BriefRow(*model_);
  ideasButton_ = briefRow_->ideasButton();
  stop_ = briefRow_->stopButton();
  composerLayout->addWidget(briefRow_);
  composerBlockLayout_->addWidget(composer);
}

// The welcome: the question, the composer, importing, the newest projects, the
// suggestions, the directions and the Director shelf, scrolling when they pass
// the window's height.
QWidget* HomeView::buildWelcome(AppModel& app) {
  welcome_ = new QScrollArea;
  welcome_->setObjectName(QStringLiteral("homeWelcome"));
  welcome_->setWidgetResizable(true);
  welcome_->setFrameShape(QFrame::NoFrame);
  welcome_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* welcomeContent = new QWidget;
  welcomeContent->setAutoFillBackground(false);
  welcome_->viewport()->setAutoFillBackground(false);
  welcomeColumn_ = centredColumn(welcomeContent, QMargins(24, 0, 24, 24));
  welcomeColumn_->setContentsMargins(0, 48, 0, 0);
  welcomeColumn_->setSpacing(24);
  welcome_->setWidget(welcomeContent);
  auto* header = new QLabel(QString::fromUtf8(kWelcomeTitle.data(), kWelcomeTitle.size()));
  header->setObjectName(QStringLiteral("homeWelcomeTitle"));
  header->setFont(DesignFont::title());
  header->setAlignment(Qt::AlignHCenter);
  welcomeColumn_->addWidget(header);
  welcomeColumn_->addWidget(composerBlock_);
  welcomeColumn_->addWidget(
      new ImportVideoLine(app, [model = model_.get()](const auto& videos) { model->importVideos(videos); }));
  // The newest projects under the box, opened with a click; hidden while there are none.
  recent_ = new RecentProjects(app.library(), [&app](const std::filesystem::path& project) {
    if (app.openProject) app.openProject(project);
  });
  welcomeColumn_->addWidget(recent_);
  connect(&recent_->cards(), &QAbstractItemModel::modelReset, this, &HomeView::showRecent);
  forYou_ = new QWidget;
  forYou_->setObjectName(QStringLiteral("homeForYou"));
  auto* forYouColumn = new QVBoxLayout(forYou_);
  forYouColumn->setContentsMargins(0, 0, 0, 0);
  forYouColumn->setSpacing(8);
  forYouColumn->addWidget(sectionHeading("For you"));
  suggestionGrid_ = new CardGrid(200);
  forYouColumn->addWidget(suggestionGrid_);
  welcomeColumn_->addWidget(forYou_);
  welcomeProblem_ = problemLine();
  welcomeColumn_->addWidget(welcomeProblem_);
  auto* scripts = new QWidget;
  auto* scriptsColumn = new QVBoxLayout(scripts);
  scriptsColumn->setContentsMargins(0, 0, 0, 0);
  scriptsColumn->setSpacing(8);
  scriptsColumn->addWidget(sectionHeading("Scripts"));
  directionGrid_ = new CardGrid(180);
  directionGrid_->setObjectName(QStringLiteral("directionGrid"));
  scriptsColumn->addWidget(directionGrid_);
  welcomeColumn_->addWidget(scripts);
  // The Director under the directions: its formats and the newest saved shoots.
  directorShelf_ = new DirectorShelf(
      app.director(), app.resourcesFolder().empty() ? std::filesystem::path() : app.resourcesFolder() / "director");
  welcomeColumn_->addWidget(directorShelf_);
  connect(directorShelf_, &DirectorShelf::presentedChanged, this, &HomeView::openDirectorSheet);
  welcomeColumn_->addStretch(1);
  return welcome_;
}

// A format card opens its questions in the Director sheet, a saved shoot's row its plan.
void HomeView::openDirectorSheet() {
  const auto& start = directorShelf_->presented();
  if (!start || directorSheet_) return;
  AppModel& model = *app_;
  ShootPlanView::Services services{&model.director(), &model.prompter(), ScriptLibrary::folderIn(model.videosFolder()),
                                   [&model] {
                                     const QWindow* window = model.mainWindow();
                                     return window && (window->windowStates() & Qt::WindowFullScreen);
                                   }};
  services.shooting = &model.shooting();
  services.shootPorts = &model.shootPorts();
  services.placeSearch = placeSearch(&model.settings());
  services.openProject = [&model](const std::filesystem::path& take) {
    if (model.openProject) model.openProject(take);
  };
  services.assembleCut = [&model](const std::string& shootID,
                                  std::function<void(bool ok, const std::string& text)> answer) {
    assembleShoot(&model, shootID, std::move(answer));
  };
  ShootQuestionnaire::Services questions{
      &model.director(), [&model] { return model.memory().memory().preferences.brand; },
      model.resourcesFolder().empty() ? std::filesystem::path() : model.resourcesFolder() / "director",
      [this]() -> std::optional<std::filesystem::path> {
        const QString file =
            QFileDialog::getOpenFileName(directorSheet_, QStringLiteral("Choose an image"), QString(),
                                         QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.gif *.webp *.svg)"));
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(file.toStdString());
      }};
  directorSheet_ = new DirectorSheet(
      *start, std::move(services), std::move(questions), [this] { directorShelf_->close(); }, this);
  directorSheet_->setAttribute(Qt::WA_DeleteOnClose);
  connect(directorSheet_, &QDialog::finished, directorShelf_, &DirectorShelf::close);
  directorSheet_->open();
}

// The conversation: the chat's rows with the script card under them, and the
// composer pinned at the bottom.
QWidget* HomeView::buildTalk() {
  talk_ = new QWidget;
  talk_->setObjectName(QStringLiteral("homeTalk"));
  column_ = centredColumn(talk_, QMargins(24, 8, 24, 16));
  column_->setSpacing(8);
  conversation_ = new ConversationList(model_->chat());
  conversation_->setObjectName(QStringLiteral("homeConversation"));
  column_->addWidget(conversation_, 1);
  ScriptCard::Actions actions;
  actions.use = [model = model_.get()] { model->useScript(); };
  actions.draftVideo = [model = model_.get()] { model->makeDraft(); };
  actions.edit = [this] { editScript(); };
  actions.regenerate = [model = model_.get()] { model->regenerateScript(); };
  actions.discard = [model = model_.get()] { model->discardScript(); };
  scriptCard_ = new ScriptCard(std::move(actions));
  scriptCardArea_ = new QScrollArea;
  scriptCardArea_->setObjectName(QStringLiteral("scriptCardArea"));
  scriptCardArea_->setWidgetResizable(true);
  scriptCardArea_->setFrameShape(QFrame::NoFrame);
  scriptCardArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scriptCardArea_->viewport()->setAutoFillBackground(false);
  scriptCardArea_->setWidget(scriptCard_);
  column_->addWidget(scriptCardArea_);
  // Without a conversation the card sits at the top, the composer at the bottom.
  talkSpacer_ = new QWidget;
  talkSpacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  column_->addWidget(talkSpacer_, 1);
  spinner_ = new MiniSpinner(14);
  column_->addWidget(spinner_, 0, Qt::AlignLeft);
  talkProblem_ = problemLine();
  column_->addWidget(talkProblem_);
  return talk_;
}

// The composer and the pages follow the start screen's model.
void HomeView::followModel() {
  connect(draft_, &QPlainTextEdit::textChanged, this,
          [this] { model_->setDraft(draft_->toPlainText().toStdString()); });
  connect(model_.get(), &HomeModel::draftChanged, this, [this] {
    const QString text = QString::fromStdString(model_->draft());
    if (draft_->toPlainText() != text) {
      draft_->setPlainText(text);
      draft_->moveCursor(QTextCursor::End);
    }
  });
  // Return sends, Shift+Return starts a new line; dropped files become chips (the
  // start screen's chat then says a project must be open to attach them).
  connect(box_, &ComposerBox::sendRequested, model_.get(), &HomeModel::sendDraft);
  // Another saved chat opened, or a new one begun: the views follow the new chat.
  connect(model_.get(), &HomeModel::chatChanged, this, &HomeView::replaceChatViews);
  connect(&app_->scriptDrafts(), &ScriptDrafts::changed, this, &HomeView::showPage);
  connect(model_.get(), &HomeModel::problemChanged, this, &HomeView::showProblem);
  connect(model_.get(), &HomeModel::directorRequested, this, [this] {
    // Plans made since the shelf last showed (by the assistant or an agent) are read
    // now: a shelf already in view is not shown again.
    directorShelf_->reload();
    showPage();
    // Once the page is laid out, the shelf's top is brought near the top of the view.
    QTimer::singleShot(0, this, [this] {
      const int top = directorShelf_->mapTo(welcome_->widget(), QPoint(0, 0)).y();
      welcome_->verticalScrollBar()->setValue(top - 24);
    });
  });
  connect(model_.get(), &HomeModel::isMakingDraftChanged, this, &HomeView::showScriptCard);
  connect(model_.get(), &HomeModel::briefChanged, this, &HomeView::markPickedDirection);
  followChat();
  connect(model_.get(), &HomeModel::focusDraftRequested, this, [this] { draft_->setFocus(Qt::OtherFocusReason); });
  connect(ideasButton_, &IdeasButton::toggleRequested, model_.get(), &HomeModel::setIdeasOpen);
  connect(model_.get(), &HomeModel::ideasOpenChanged, this, &HomeView::showIdeas);
  if (model_->ideasOpen()) showIdeas(true);
  showProblem();
  // While dictation listens, the empty box says so.
  connect(&model_->dictation(), &Dictation::listeningChanged, this, [this](bool listening) {
    const std::string_view text = listening ? kListeningPlaceholder : kDraftPlaceholder;
    draft_->setPlaceholderText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  });
}

void HomeView::buildRecorderPage(AppModel& app, const OpenWindow& openWindow) {
  recorderPage_ = new RecorderView(app, openWindow, stage_);
  auto bar = RecorderBarModel::fromApp(app, openWindow);
  bar.privacyFace = [&app] {
    const auto face = privacyButtonFace(app.settings(), app.recorder().phase());
    return ControlFace{face.symbol, {}, face.tooltip, face.active, face.enabled, std::nullopt};
  };
  recorderPage_->setBar(new RecorderBar(std::move(bar)));
  connect(recorderPage_, &RecorderView::newRecordingRequested, model_.get(), &HomeModel::stageRecorder);
  connect(recorderPage_, &RecorderView::backToChatRequested, model_.get(), &HomeModel::resetRecorderStage);
  RecorderModel& recorder = app.recorder();
  const auto follow = [this] { updateRecorderPage(true); };
  connect(&recorder, &RecorderModel::phaseChanged, this, follow);
  connect(&recorder, &RecorderModel::lastRecordingChanged, this, follow);
  connect(&recorder, &RecorderModel::errorMessageChanged, this, follow);
  connect(&app, &AppModel::recorderStagedChanged, this, follow);
  updateRecorderPage(false);
}

HomeView::HomeView(AppModel& app, QWidget* parent, OpenWindow windows) : QWidget(parent), app_(&app) {
  model_ = HomeModel::of(app);

  // The sidebar and the detail area side by side; the detail area's toolbar row
  // above the stage that the chat or the recorder page fills.
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("homeSplitter"));
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(1);
  whole->addWidget(splitter_);
  auto* detail = new QWidget;
  auto* detailColumn = new QVBoxLayout(detail);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(0);
  toolbar_ = new QWidget;
  toolbar_->setObjectName(QStringLiteral("homeToolbar"));
  auto* toolbarRow = new QHBoxLayout(toolbar_);
  toolbarRow->setContentsMargins(12, 10, 16, 0);
  toolbarRow->addStretch();
  detailColumn->addWidget(toolbar_);
  stage_ = new QWidget;
  stage_->installEventFilter(this);
  detailColumn->addWidget(stage_, 1);
  chat_ = new QWidget(stage_);
  auto* stageLayout = new QVBoxLayout(stage_);
  stageLayout->setContentsMargins(0, 0, 0, 0);
  stageLayout->addWidget(chat_);
  auto* pages = new QVBoxLayout(chat_);
  pages->setContentsMargins(0, 0, 0, 0);
  pages->setSpacing(0);

  buildComposer();
  pages->addWidget(buildWelcome(app));
  pages->addWidget(buildTalk());
  talk_->installEventFilter(this);
  acceptStartScreenDrops(this, *model_);
  followModel();

  // Over the chat, filling the screen; the chat is hidden while it shows.
  const OpenWindow openWindow = [&app, windows](std::string_view scene,
                                                const std::optional<std::filesystem::path>& file) {
    if (scene == SceneID::editor) {
      if (file && app.openProject) app.openProject(*file);
    } else if (windows) {
      windows(scene, file);
    }
  };
  controls_ = new RecordControls(app, openWindow);
  toolbarRow->addWidget(controls_);
  chats_ = homeSidebarChats(*model_);
  sidebar_ = new HomeSidebar(std::make_unique<HomeSidebarModel>(*model_, openWindow, chats_.get()));
  sidebar_->setMinimumWidth(kSidebarMinimum);
  sidebar_->setMaximumWidth(kSidebarMaximum);
  splitter_->addWidget(sidebar_);
  splitter_->addWidget(detail);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kSidebarIdeal, 10000});

  buildRecorderPage(app, openWindow);

  // The displays and windows a take can record, listed again each time the person
  // comes back to the program.
  app.recorder().refreshSources();
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [&app](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) app.recorder().refreshSources();
  });
}

HomeView::~HomeView() {
  delete sidebar_;  // before the chats it lists
}

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stage_ && event->type() == QEvent::Resize) recorderPage_->setGeometry(stage_->rect());
  if (watched == talk_ && event->type() == QEvent::Resize) fitScriptCard();
  return QWidget::eventFilter(watched, event);
}

bool HomeView::showsRecorder() const {
  const RecorderModel& recorder = app_->recorder();
  return showsRecorderPage(recorder.phase(), recorder.lastRecording().has_value(), app_->recorderStaged(),
                           recorder.errorMessage().has_value());
}

// The chat's own signals: the stop button, the room the conversation takes and the
// newest projects under the box.
void HomeView::followChat() {
  for (const QMetaObject::Connection& link : chatLinks_) disconnect(link);
  chatLinks_.clear();
  ChatModel& chat = model_->chat();
  chatLinks_.push_back(connect(box_, &ComposerBox::filesDropped, chips_, &AttachmentChips::addFiles));
  chatLinks_.push_back(connect(&chat, &ChatModel::isWorkingChanged, this, &HomeView::showScriptCard));
  chatLinks_.push_back(connect(&chat, &ChatModel::composerAttachmentsChanged, briefRow_, &BriefRow::refresh));
  for (auto signal : {&ChatModel::itemInserted, &ChatModel::itemRemoved})
    chatLinks_.push_back(connect(&chat, signal, this, &HomeView::showPage));
  showPage();
}

void HomeView::replaceChatViews() {
  briefRow_->followChat();
  auto* conversation = new ConversationList(model_->chat());
  conversation->setObjectName(QStringLiteral("homeConversation"));
  delete column_->replaceWidget(conversation_, conversation);
  delete conversation_;
  conversation_ = conversation;
  auto* chips = new AttachmentChips(model_->chat(), chips_->parentWidget());
  delete composerLayout_->replaceWidget(chips_, chips);
  delete chips_;
  chips_ = chips;
  followChat();
}

void HomeView::showRecent() { recent_->setVisible(recent_->cards().rowCount() > 0); }

QVBoxLayout* HomeView::centredColumn(QWidget* area, const QMargins& margins) {
  // A column at most kColumnWidth wide, centred in the whole width of the area.
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(margins);
  auto* host = new QWidget;
  host->setMaximumWidth(kColumnWidth);
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  row->addStretch();
  row->addWidget(host, 1);
  row->addStretch();
  return column;
}

QLabel* HomeView::sectionHeading(std::string_view title) {
  auto* heading = new QLabel(QString::fromUtf8(title.data(), qsizetype(title.size())));
  heading->setFont(DesignFont::system(11, QFont::DemiBold));
  QPalette pal = heading->palette();
  pal.setColor(QPalette::WindowText, DesignColor::secondary(pal));
  heading->setPalette(pal);
  return heading;
}

QLabel* HomeView::problemLine() {
  auto* line = new QLabel;
  line->setObjectName(QStringLiteral("homeProblem"));
  line->setFont(DesignFont::caption());
  line->setWordWrap(true);
  line->setStyleSheet(QStringLiteral("QLabel { color: #E67E22; }"));
  line->hide();
  return line;
}

void HomeView::showProblem() {
  const auto& problem = model_->problem();
  for (QLabel* line : {welcomeProblem_, talkProblem_}) {
    line->setText(problem ? QStringLiteral("\u26A0 ") + QString::fromStdString(*problem) : QString());
    line->setVisible(problem.has_value());
  }
}

ScriptEditor* HomeView::scriptEditor() const { return editor_.data(); }

bool HomeView::showsWelcome() const { return model_->showsWelcome(); }

// The welcome while there is no conversation and no draft; the conversation from
// its first row or a draft on.
void HomeView::showPage() {
  const bool welcome = model_->showsWelcome();
  // The box keeps the keyboard as it moves to the other layout.
  QWidget* focused = QApplication::focusWidget();
  const bool typing = focused && composerBlock_->isAncestorOf(focused);
  QVBoxLayout* home = welcome ? welcomeColumn_ : column_;
  const bool moved = composerBlock_->parentWidget() != home->parentWidget();
  if (moved) {
    if (welcome)
      welcomeColumn_->insertWidget(1, composerBlock_);
    else
      column_->addWidget(composerBlock_);
    composerBlock_->show();
  }
  if (welcomeShown_ != welcome) {
    welcomeShown_ = welcome;
    welcome_->setVisible(welcome);
    talk_->setVisible(!welcome);
    if (welcome) {
      loadSuggestions();
      loadDirections();
    }
  }
  if (moved && typing) focused->setFocus(Qt::OtherFocusReason);
  showRecent();
  showScriptCard();
}

void HomeView::showScriptCard() {
  ScriptDrafts& drafts = app_->scriptDrafts();
  const bool has = drafts.current().has_value();
  const bool talking = !model_->chat().items().empty();
  scriptCardArea_->setVisible(has);
  conversation_->setVisible(talking || !has);
  talkSpacer_->setVisible(!talking && has);
  if (has) {
    scriptCard_->showDraft(*drafts.current(), drafts.report(), model_->chat().isWorking(), model_->isMakingDraft());
    fitScriptCard();
    // Once the new rows are laid out, again.
    QTimer::singleShot(0, this, &HomeView::fitScriptCard);
  }
  spinner_->setVisible(model_->chat().isWorking() && !model_->chat().pendingConfirmation());
}

// Under a conversation the card takes at most 60% of the height and scrolls; alone
// it takes what it needs of all the room above the composer.
void HomeView::fitScriptCard() {
  if (!scriptCardArea_->isVisibleTo(this)) return;
  QLayout* layout = scriptCard_->layout();
  layout->activate();
  const int width = std::max(200, scriptCardArea_->viewport()->width());
  const int needed =
      layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
  const bool talking = !model_->chat().items().empty();
  const int room = talking ? talk_->height() * 3 / 5 : talk_->height() - composerBlock_->height() - 48;
  scriptCardArea_->setFixedHeight(std::max(120, std::min(needed + 2, room)));
}

void HomeView::loadSuggestions() {
  std::vector<QWidget*> cards;
  for (auto& suggestion : model_->suggestions()) {
    auto* card = new SuggestionCard(suggestion);
    connect(card, &QAbstractButton::clicked, this, [this, prompt = suggestion.prompt] {
      model_->setDraft(prompt);
      draft_->setFocus(Qt::OtherFocusReason);
    });
    cards.push_back(card);
  }
  forYou_->setVisible(!cards.empty());
  suggestionGrid_->setCards(std::move(cards));
}

void HomeView::loadDirections() {
  std::vector<QWidget*> cards;
  const auto& chosen = model_->brief().direction;
  for (auto& direction : ReferenceAnalyzer::cardDirections(model_->directionsFile())) {
    const bool picked = chosen && chosen->id == direction.id;
    auto* card = new DirectionCard(direction, picked);
    connect(card, &QAbstractButton::clicked, this, [this, direction] {
      model_->pickDirection(direction);
      draft_->setFocus(Qt::OtherFocusReason);
      draft_->moveCursor(QTextCursor::End);
    });
    cards.push_back(card);
  }
  directionGrid_->setCards(std::move(cards));
}

void HomeView::markPickedDirection() {
  const auto& chosen = model_->brief().direction;
  for (QWidget* widget : directionGrid_->cards())
    if (auto* card = qobject_cast<DirectionCard*>(widget))
      card->setPicked(chosen && chosen->id == card->direction().id);
}

void HomeView::editScript() {
  const auto& current = app_->scriptDrafts().current();
  if (!current || editor_) return;
  editor_ = new ScriptEditor(
      current->markdown, [model = model_](std::string markdown) { model->setDraftMarkdown(std::move(markdown)); },
      this);
  editor_->setAttribute(Qt::WA_DeleteOnClose);
  editor_->open();
}

void HomeView::showIdeas(bool open) {
  ideasButton_->setOpen(open);
  if (open) {
    if (panel_) return;
    auto* panelModel = new IdeasPanelModel(
        homeIdeaSections(), false, [model = model_](const std::string& request) { model->pickIdea(request); },
        [model = model_] { model->setIdeasOpen(false); });
    panel_ = new IdeasPanel(*panelModel);
    panelModel->setParent(panel_);  // they go together
    // Above the composer, in its block.
    composerBlockLayout_->insertWidget(0, panel_);
    fadeIn(panel_, panelCurve(true));
    panel_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!panel_) return;
  IdeasPanel* closing = std::exchange(panel_, nullptr);
  fadeOut(closing, panelCurve(false), [closing] { closing->deleteLater(); });
}

// The page comes with the kit's spring, the chat with its ease-out.
void HomeView::updateRecorderPage(bool animated) {
  const bool page = showsRecorder();
  if (pageShown_ == page) return;
  pageShown_ = page;
  toolbar_->setVisible(!page);
  if (page) controls_->setShowsOptions(false);
  QWidget* arriving = page ? static_cast<QWidget*>(recorderPage_) : chat_;
  QWidget* leaving = page ? chat_ : static_cast<QWidget*>(recorderPage_);
  recorderPage_->setGeometry(stage_->rect());
  if (!animated) {
    leaving->hide();
    arriving->show();
  } else {
    // Hidden at the end unless the rule has turned back meanwhile.
    fadeOut(leaving, Motion::dismiss, [this, leaving] {
      if (leaving == (*pageShown_ ? chat_ : static_cast<QWidget*>(recorderPage_))) leaving->hide();
    });
    fadeIn(arriving, page ? Motion::appear : Motion::dismiss);
  }
  arriving->raise();
}

}  // namespace brevanto
