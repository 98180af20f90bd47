/*
 * Stacks a settings section from an optional header, a form for the rows and a footer column below
 * it, which grows downward in the order its lines are added.
 */
#include "settings/AISettingsSection.h"

#include <QLabel>
#include <QVBoxLayout>

#include "settings/KeyRow.h"
#include "settings/SettingsForm.h"

namespace brevanto {

AISettingsSection::AISettingsSection(const QString& header, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // Without a header no widget is added, so the form starts at the top edge with no spacing above
  // it.
  if (!header.isEmpty()) column->addWidget(SettingsForm::header(header, this));
  form_ = new SettingsForm(this);
  column->addWidget(form_);
  footer_ = new QVBoxLayout;
  footer_->setContentsMargins(6, 0, 6, 0);
  footer_->setSpacing(8);
  column->addLayout(footer_);
}

QLabel* AISettingsSection::addUsedBy(const QStringList& features) {
  QLabel* line = usedByLabel(features, this);
  footer_->addWidget(line);
  return line;
}

QLabel* AISettingsSection::addNote(const QString& note) {
  QLabel* line = SettingsForm::caption(note, this);
  line->setObjectName(QStringLiteral("sectionNote"));
  footer_->addWidget(line);
  return line;
}

// The layout makes the widget a child of this section, which then owns it.
void AISettingsSection::addFooterWidget(QWidget* widget) { footer_->addWidget(widget); }

}  // namespace brevanto
