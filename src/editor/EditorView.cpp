#include "editor/EditorView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/design/DesignTokens.h"
#include "editor/EditorModel.h"

namespace brevanto {

EditorView::EditorView(EditorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(QString::fromStdString(model.name()));
  title->setFont(DesignFont::title());
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  column->addStretch();
  column->addWidget(title);
  column->addStretch();
}

}  // namespace brevanto
