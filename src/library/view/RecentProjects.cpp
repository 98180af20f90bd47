/*
 * Lays a heading over a single row of cards and opens the one that is chosen. The model is limited
 * to kCount rows, and the delegate's card size fixes the cells and the height of the list. A mouse
 * click and Return take different routes, a signal and an event filter, but both end in openRow(),
 * which passes the project's folder and the stored callback on to openIfProject().
 */
#include "library/view/RecentProjects.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "library/view/ProjectCardDelegate.h"
#include "library/view/ProjectCards.h"

namespace brevanto {

RecentProjects::RecentProjects(LibraryModel& library, OpenProject open, QWidget* parent)
    : QWidget(parent), library_(library), open_(std::move(open)) {
  cards_ = new ProjectCards(library_, kCount, this);
  auto* delegate = new ProjectCardDelegate(kStillWidth, this);

  auto* heading = new QLabel(QString::fromUtf8(kHeading.data(), static_cast<qsizetype>(kHeading.size())), this);
  heading->setFont(DesignFont::system(11, QFont::DemiBold));
  QPalette palette = heading->palette();
  palette.setColor(QPalette::WindowText, DesignColor::secondary(palette));
  heading->setPalette(palette);
  // In line with the stills.
  heading->setContentsMargins(kSpacing / 2 + ProjectCardDelegate::kPadding, 0, 0, 0);

  row_ = new QListView(this);
  row_->setObjectName(QStringLiteral("recentProjects"));
  row_->setViewMode(QListView::IconMode);
  row_->setFlow(QListView::LeftToRight);
  row_->setWrapping(false);
  row_->setMovement(QListView::Static);
  row_->setUniformItemSizes(true);
  row_->setDragEnabled(false);
  row_->setSelectionMode(QAbstractItemView::NoSelection);
  row_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  row_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row_->setFrameShape(QFrame::NoFrame);
  // With this the viewport is repainted as the pointer enters and leaves, which the delegate's
  // hover marks depend on.
  row_->viewport()->setAttribute(Qt::WA_Hover);  // the card under the pointer is marked
  row_->viewport()->setAutoFillBackground(false);
  row_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // A card of 128 gets a cell of 136. No height is added, because there is one row.
  const QSize cell = delegate->cardSize() + QSize(kSpacing, 0);
  row_->setGridSize(cell);
  // Exactly one row high, as wrapping and both scroll bars are off. The minimum width lets the
  // window shrink to a single card.
  row_->setFixedHeight(cell.height());
  row_->setMinimumWidth(cell.width());
  row_->setItemDelegate(delegate);
  row_->setModel(cards_);
  // The list has the keyboard focus, so key presses go to it and not to this widget.
  row_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(heading);
  layout->addWidget(row_);

  connect(row_, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
}

bool RecentProjects::eventFilter(QObject* watched, QEvent* event) {
  if (watched == row_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && row_->currentIndex().isValid()) {
      openRow(row_->currentIndex().row());
      // Returning true ends the handling here, so the list does not act on the same key press as
      // well. Other keys reach it as usual.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void RecentProjects::openRow(int row) {
  // project() throws for a row out of range, so such a row is dropped here.
  if (row < 0 || row >= cards_->rowCount()) return;
  openIfProject(library_, cards_->project(row).url, open_, this);
}

}  // namespace brevanto
