#include "home/HomeView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "assistant/IdeaSection.h"
#include "assistant/chat/ChatModel.h"
#include "chatpanel/ConversationView.h"
#include "design/DesignTokens.h"
#include "design/MaterialCard.h"
#include "design/Transitions.h"
#include "home/HomeModel.h"
#include "home/ImportVideoLine.h"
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

  chat_ = new QWidget(this);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->addWidget(chat_);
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
  auto* composerLayout = new QVBoxLayout(composer);
  chips_ = new AttachmentChips(model_->chat(), composer);
  composerLayout->addWidget(chips_);
  auto* box = new ComposerBox;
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
  const auto showRecent = [this] {
    recent_->setVisible(recent_->cards().rowCount() > 0 && model_->chat().items().empty());
  };
  connect(&recent_->cards(), &QAbstractItemModel::modelReset, this, showRecent);
  connect(&model_->chat(), &ChatModel::itemInserted, this, showRecent);
  connect(&model_->chat(), &ChatModel::itemRemoved, this, showRecent);
  showRecent();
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
  connect(box, &ComposerBox::filesDropped, chips_, &AttachmentChips::addFiles);
  ChatModel& chat = model_->chat();
  connect(stop_, &QPushButton::clicked, &chat, &ChatModel::stop);
  connect(&chat, &ChatModel::isWorkingChanged, this, [this] { stop_->setVisible(model_->chat().isWorking()); });
  stop_->setVisible(chat.isWorking());
  // Once there is a conversation it takes the room above the box, which moves down.
  const auto fit = [this] {
    const bool talking = !model_->chat().items().empty();
    column_->setStretchFactor(conversation_, talking ? 1 : 3);
    column_->setStretch(column_->count() - 1, talking ? 0 : 4);
  };
  connect(&chat, &ChatModel::itemInserted, this, fit);
  connect(&chat, &ChatModel::itemRemoved, this, fit);
  fit();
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
  recorderPage_ = new RecorderView(app, openWindow, this);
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

HomeView::~HomeView() = default;

void HomeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  recorderPage_->setGeometry(rect());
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
  const RecorderModel& recorder = app_->recorder();
  const bool page = showsRecorderPage(recorder.phase(), recorder.lastRecording().has_value(), app_->recorderStaged(),
                                      recorder.errorMessage().has_value());
  if (pageShown_ == page) return;
  pageShown_ = page;
  QWidget* arriving = page ? static_cast<QWidget*>(recorderPage_) : chat_;
  QWidget* leaving = page ? chat_ : static_cast<QWidget*>(recorderPage_);
  recorderPage_->setGeometry(rect());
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
