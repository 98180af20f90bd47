#include "library/view/LibraryView.h"

#include <algorithm>

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "library/LibraryModel.h"
#include "library/view/ProjectCardDelegate.h"
#include "library/view/ProjectCards.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kMargin = 16;

}  // namespace

bool openIfProject(LibraryModel& library, const std::filesystem::path& folder, const OpenProject& open,
                   QWidget* front) {
  try {
    const ProjectSummary project = library.summary(folder);
    if (open) open(project.url);
    return true;
  } catch (const NotAProject& refused) {
    auto* box = new QMessageBox(QMessageBox::Warning, qtext(LibraryView::kOpenRefusedTitle),
                                QString::fromUtf8(refused.what()), QMessageBox::Ok, front ? front->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("openRefused"));
    box->open();
    library.refresh();
    return false;
  }
}

LibraryView::LibraryView(LibraryModel& library, OpenProject open, QWidget* parent)
    : QWidget(parent), library_(library), open_(std::move(open)) {
  cards_ = new ProjectCards(library_, 0, this);
  delegate_ = new ProjectCardDelegate(kStillWidth, this);

  grid_ = new QListView(this);
  grid_->setObjectName(QStringLiteral("libraryGrid"));
  grid_->setViewMode(QListView::IconMode);
  grid_->setFlow(QListView::LeftToRight);
  grid_->setWrapping(true);
  grid_->setMovement(QListView::Static);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setUniformItemSizes(true);
  grid_->setDragEnabled(false);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->viewport()->setAttribute(Qt::WA_Hover);  // the card under the pointer is marked
  grid_->viewport()->setAutoFillBackground(false);
  grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  grid_->setSpacing(0);
  grid_->setGridSize(delegate_->cardSize() + QSize(kSpacing, kSpacing));
  grid_->installEventFilter(this);
  grid_->setItemDelegate(delegate_);
  grid_->setModel(cards_);

  empty_ = new QLabel(qtext(kEmptyText), this);
  empty_->setObjectName(QStringLiteral("libraryEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFont(DesignFont::headline());
  QPalette palette = empty_->palette();
  palette.setColor(QPalette::WindowText, DesignColor::secondary(palette));
  empty_->setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(grid_);
  layout->addWidget(empty_);

  // Double-click or Return.
  connect(grid_, &QListView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
  connect(cards_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    const QModelIndex current = grid_->currentIndex();
    selected_ = current.isValid() ? cards_->project(current.row()).url : std::filesystem::path();
  });
  connect(cards_, &QAbstractItemModel::modelReset, this, [this] {
    if (const auto row = selected_.empty() ? std::nullopt : cards_->row(selected_))
      grid_->setCurrentIndex(cards_->index(*row));
    showCardsOrNote();
  });
  showCardsOrNote();
}

LibraryView::~LibraryView() = default;

void LibraryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) library_.refresh();
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::Resize) fitColumns();
  return QWidget::eventFilter(watched, event);
}

void LibraryView::fitColumns() {
  delegate_->setStillWidth(kStillWidth);
  const QSize narrowest = delegate_->cardSize();
  // The room the view lays the cards out in: its own less a scroll bar's, which it
  // keeps for the bar whether it shows or not, and less the last column of pixels,
  // which a cell may not reach.
  const int bar = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_->verticalScrollBar());
  const int room = grid_->contentsRect().width() - bar - 1;
  const int columns = std::max(1, room / (narrowest.width() + kSpacing));
  const int width = std::max(narrowest.width() + kSpacing, room / columns);
  delegate_->setStillWidth(kStillWidth + width - narrowest.width() - kSpacing);
  const QSize cell = delegate_->cardSize() + QSize(kSpacing, kSpacing);
  if (grid_->gridSize() != cell) grid_->setGridSize(cell);
}

void LibraryView::openRow(int row) {
  if (row < 0 || row >= cards_->rowCount()) return;
  openIfProject(library_, cards_->project(row).url, open_, this);
}

void LibraryView::showCardsOrNote() {
  const bool any = cards_->rowCount() > 0;
  grid_->setVisible(any);
  empty_->setVisible(!any);
}

}  // namespace brevanto
