#include "settings/AISettingsView.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "assistant/pi/PiRunner.h"
#include "generate/ModelCatalog.h"
#include "settings/AIBrainSections.h"
#include "settings/AISettingsSection.h"
#include "settings/AssistantModelSection.h"
#include "settings/ComfyUISection.h"
#include "settings/GenerationFlowsSection.h"
#include "settings/KeyRow.h"
#include "settings/MediaLibrarySection.h"
#include "settings/QuickDecisionsSection.h"
#include "settings/ThumbnailKeysSection.h"
#include "settings/VoiceKeysSection.h"

namespace brevanto {

AISettingsView::AISettingsView(AppModel& app, QWidget* parent) : AISettingsView(app, Environment{}, parent) {}

AISettingsView::AISettingsView(AppModel& app, Environment environment, QWidget* parent)
    : QWidget(parent), app_(app), environment_(std::move(environment)) {
  if (!environment_.refreshCatalog)
    environment_.refreshCatalog = [this] { return ModelCatalog::refresh({&app_.settings(), {}}); };
  if (!environment_.locatePi) environment_.locatePi = [] { return PiRunner::locate(); };
  if (environment_.tools == nullptr) environment_.tools = &app_.tools();
  setObjectName(QStringLiteral("aiSettings"));
  saveFailures_ = new KeyFailures(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("aiSettingsScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("aiSettingsPage"));
  column_ = new QVBoxLayout(page);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(18);
  column_->addStretch(1);
  scroll->setWidget(page);
  outer->addWidget(scroll);

  // The sections, top to bottom.
  add(new InstantVersionsSection(app_, page));
  add(new CreatorBrainSection(app_, *environment_.tools, environment_.locatePi, page));
  auto* assistant = new AssistantModelSection(app_, *saveFailures_, environment_.testLimit, page);
  connect(this, &AISettingsView::catalogRefreshed, assistant, &AssistantModelSection::rebuildModelMenu);
  add(assistant);
  // Quick decisions, media library, generation flows, ComfyUI, voice.
  add(new QuickDecisionsSection(app_, *saveFailures_, page));
  add(new MediaLibrarySection(app_, *saveFailures_, page));
  add(new ThumbnailKeysSection(app_, *saveFailures_, page));
  add(new GenerationFlowsSection(app_, *saveFailures_, page));
  add(new ComfyUISection(app_, *saveFailures_, page));
  add(new VoiceKeysSection(app_, *saveFailures_, page));
}

void AISettingsView::add(AISettingsSection* section) {
  column_->insertWidget(column_->count() - 1, section);
  sections_.push_back(section);
}

void AISettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  for (AISettingsSection* section : sections_) section->appeared();
  refreshCatalog(QPointer<AISettingsView>(this), environment_.refreshCatalog, ++appearance_);
}

void AISettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The tab's own task ends with the tab: a refresh that ends later changes nothing.
  ++appearance_;
}

QCoro::Task<> AISettingsView::refreshCatalog(QPointer<AISettingsView> self, std::function<QCoro::Task<>()> refresh,
                                             int appearance) {
  try {
    co_await refresh();
  } catch (const std::exception&) {
    // The refresh tells nothing back: the menu shows whatever lists there are.
  }
  if (self.isNull() || self->appearance_ != appearance) co_return;
  self->catalogLoaded_ = true;
  emit self->catalogRefreshed();
}

}  // namespace brevanto
