#include "home/HomeView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "assistant/IdeaSection.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ConversationView.h"
#include "design/DesignTokens.h"
#include "design/MaterialCard.h"
#include "design/Transitions.h"
#include "home/HomeModel.h"
#include "home/HomeSidebar.h"
#include "home/ImportVideoLine.h"
#include "home/RecordControls.h"
#include "ideas/IdeaCatalog.h"
#include "ideas/IdeasButton.h"
#include "ideas/IdeasPanel.h"
#include "library/view/ProjectCards.h"
#include "library/view/RecentProjects.h"
#include "recorder/RecorderStatus.h"
#include "recorder/RecorderView.h"
#include "recorderbar/RecorderBar.h"

namespace brevanto {

namespace {

// The panel opens like things that appear and closes like things that leave; under
// Reduce Motion both are a short fade.
const MotionCurve& panelCurve(bool opening) {
  static constexpr MotionCurve reduced = MotionCurve::easeOut(0.15);
  if (ReduceMotion::isOn()) return reduced;
  return opening ? Motion::appear : Motion::dismiss;
}

}  // namespace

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
  auto* outer = new QHBoxLayout(chat_);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* columnHost = new QWidget;
  columnHost->setMaximumWidth(kColumnWidth);
  column_ = new QVBoxLayout(columnHost);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(10);
  outer->addStretch();
  outer->addWidget(columnHost, 1);
  outer->addStretch();

  conversation_ = new ConversationList(model_->chat());
  conversation_->setObjectName(QStringLiteral("homeConversation"));
  column_->addWidget(conversation_, 3);
  auto* composer = new MaterialCard;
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
  auto* chips = new QHBoxLayout;
  ideasButton_ = new IdeasButton(true);
  chips->addWidget(ideasButton_);
  chips->addStretch();
  stop_ = new QPushButton(QStringLiteral("Stop"));
  stop_->setObjectName(QStringLiteral("stop"));
  chips->addWidget(stop_);
  composerLayout->addLayout(chips);
  column_->addWidget(composer);
  column_->addWidget(
      new ImportVideoLine(app, [model = model_.get()](const auto& videos) { model->importVideos(videos); }));
  acceptStartScreenDrops(this, *model_);
  // The newest projects under the box, opened with a click; hidden while there are
  // none, and once a conversation needs the room.
  recent_ = new RecentProjects(app.library(), [&app](const std::filesystem::path& project) {
    if (app.openProject) app.openProject(project);
  });
  column_->addWidget(recent_);
  connect(&recent_->cards(), &QAbstractItemModel::modelReset, this, &HomeView::showRecent);
  column_->addStretch(4);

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
  connect(box, &ComposerBox::sendRequested, model_.get(), &HomeModel::sendDraft);
  connect(stop_, &QPushButton::clicked, this, [this] { model_->chat().stop(); });
  // Another saved chat opened, or a new one begun: the views follow the new chat.
  connect(model_.get(), &HomeModel::chatChanged, this, &HomeView::replaceChatViews);
  followChat();
  connect(model_.get(), &HomeModel::focusDraftRequested, this, [this] { draft_->setFocus(Qt::OtherFocusReason); });
  connect(ideasButton_, &IdeasButton::toggleRequested, model_.get(), &HomeModel::setIdeasOpen);
  connect(model_.get(), &HomeModel::ideasOpenChanged, this, &HomeView::showIdeas);
  if (model_->ideasOpen()) showIdeas(true);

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
  connect(box_, &ComposerBox::filesDropped, chips_, &AttachmentChips::addFiles);
  chatLinks_.push_back(
      connect(&chat, &ChatModel::isWorkingChanged, this, [this] { stop_->setVisible(model_->chat().isWorking()); }));
  for (auto signal : {&ChatModel::itemInserted, &ChatModel::itemRemoved}) {
    chatLinks_.push_back(connect(&chat, signal, this, &HomeView::fitConversation));
    chatLinks_.push_back(connect(&chat, signal, this, &HomeView::showRecent));
  }
  stop_->setVisible(chat.isWorking());
  fitConversation();
  showRecent();
}

void HomeView::replaceChatViews() {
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

// Once there is a conversation it takes the room above the box, which moves down.
void HomeView::fitConversation() {
  const bool talking = !model_->chat().items().empty();
  column_->setStretchFactor(conversation_, talking ? 1 : 3);
  column_->setStretch(column_->count() - 1, talking ? 0 : 4);
}

void HomeView::showRecent() { recent_->setVisible(recent_->cards().rowCount() > 0 && model_->chat().items().empty()); }

void HomeView::showIdeas(bool open) {
  ideasButton_->setOpen(open);
  if (open) {
    if (panel_) return;
    auto* panelModel = new IdeasPanelModel(
        homeIdeaSections(), false, [model = model_](const std::string& request) { model->pickIdea(request); },
        [model = model_] { model->setIdeasOpen(false); });
    panel_ = new IdeasPanel(*panelModel);
    panelModel->setParent(panel_);  // they go together
    // Above the composer, in the column's upper space.
    column_->insertWidget(1, panel_);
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
