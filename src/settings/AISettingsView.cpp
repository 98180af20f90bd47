#include "settings/AISettingsView.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "settings/AISettingsSection.h"
#include "settings/GenerationFlowsSection.h"
#include "settings/KeyRow.h"
#include "settings/MediaLibrarySection.h"
#include "settings/QuickDecisionsSection.h"
#include "settings/VoiceKeysSection.h"

namespace brevanto {

AISettingsView::AISettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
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
  (void)app_;
  // Quick decisions, media library, generation flows, voice.
  add(new QuickDecisionsSection(app_, *saveFailures_, page));
  add(new MediaLibrarySection(app_, *saveFailures_, page));
  add(new GenerationFlowsSection(app_, *saveFailures_, page));
  add(new VoiceKeysSection(app_, *saveFailures_, page));
}

void AISettingsView::add(AISettingsSection* section) {
  column_->insertWidget(column_->count() - 1, section);
  sections_.push_back(section);
}

void AISettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  for (AISettingsSection* section : sections_) section->appeared();
}

}  // namespace brevanto
