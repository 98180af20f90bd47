/*
 * Runs the tab of the person's own flows: it takes in workflows by drop, file, link or paste, and
 * lists the stored flows as cards. The ways in all end in a call on FlowImportModel, whose stage
 * decides whether the tab shows its page, the review or the editor. Signals from the model and
 * from the flow store lead to refresh, which swaps the one widget held in shown_. Hooks in
 * environment_ can stand in for the file and text dialogs, and carry out opening a flow.
 */
#include "generate/flows/YoursTab.h"

#include <fstream>
#include <set>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/FlowLayout.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "foundation/Files.h"
#include "generate/CommunityFetcher.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "generate/flows/FlowCard.h"
#include "generate/flows/FlowDraftEditor.h"
#include "generate/flows/ImportReview.h"

namespace brevanto {

namespace {

// 67,108,864 bytes. A file of exactly this size is still read, as the test below is for larger
// ones.
constexpr std::uintmax_t kLargestOriginal = 64ULL * 1024 * 1024;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Outside texts (titles, credits, issues) always show as plain text, wrapped.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour = {}) {
  return plainTextLabel(text, font, colour, true);
}

// Returns nothing for a missing, irregular, too large or unreadable file. An empty regular file
// gives an empty string, which is not the same as nothing.
std::optional<std::string> readOriginal(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kLargestOriginal) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size, '\0');
  // A file that shrank after it was measured fails here, instead of giving text padded with zero
  // bytes.
  if (!in.read(bytes.data(), std::streamsize(size))) return std::nullopt;
  return bytes;
}

// The dashed box that takes drops, with its entries.
class DropZone : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(DesignColor::tertiary(palette()), 1.5, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(DesignColor::withOpacity(DesignColor::primary(palette()), 0.03));
    // The pen is 1.5 wide and reaches 0.75 to either side of the outline, so moving it in by 1
    // keeps the border inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
  }
};

// A card of the person's own flows, with its menu.
class YoursCard : public FlowCard {
 public:
  YoursCard(ComfyFlow flow, std::optional<std::string> reason, std::function<void()> open, QMenu* menu,
            std::function<bool(const QUrl&)> allowed)
      : FlowCard(std::move(flow), std::nullopt, std::move(reason), true, std::move(open), std::move(allowed)),
        menu_(menu) {
    // The card becomes the menu's owner and deletes it with itself. The Popup flag has to be given
    // again because setParent resets window flags, and the menu would otherwise become a plain
    // child inside the card.
    menu_->setParent(this, Qt::Popup);
    // The same text that page() gives as the reason on a flow that can't run yet.
    setActionHint(YoursTab::kReviewReason, "exclamationmark.circle");
  }
  QMenu* menu() const { return menu_; }

 protected:
  // popup() returns at once, unlike exec(), so no nested event loop runs inside the card's event
  // handler.
  void contextMenuEvent(QContextMenuEvent* event) override { menu_->popup(event->globalPos()); }

 private:
  QMenu* menu_;
};

}  // namespace

YoursTab::YoursTab(GenerateCenter& center, FlowImportModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), center_(center), model_(model), environment_(std::move(environment)) {
  setAcceptDrops(true);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  connect(&model_, &FlowImportModel::changed, this, &YoursTab::refresh);
  connect(&center_.catalog().yours(), &UserFlowStore::flowsChanged, this, &YoursTab::refresh);
  // Needs layout_, so it follows the set-up above; it puts in the first widget.
  refresh();
}

// Slashes would otherwise split the name into folders: "Cats/Dogs" gives "Cats-Dogs.bvflow". A
// blank title gives "Flow.bvflow".
QString YoursTab::exportName(const std::string& title) {
  QString name = q(title);
  name.replace('/', '-');
  name.replace(QChar(0), '-');
  if (name.trimmed().isEmpty()) name = QStringLiteral("Flow");
  return name + QStringLiteral(".bvflow");
}

// Returns nothing on success and a message for the person on failure, which page() shows after the
// menu action has stored it.
std::optional<std::string> YoursTab::exportFlow(const std::string& id, const std::filesystem::path& destination) {
  const UserFlowStore& yours = center_.catalog().yours();
  // The id names the folder read below: only a stored flow's own is used.
  if (!UserFlow::isFolderSafeID(id)) return "That flow can't be exported.";
  const auto flow = yours.flow(id);
  if (!flow) return "That flow is no longer in Yours.";
  // An original that can't be read doesn't stop the export: package is then called with an empty
  // optional.
  const auto original = readOriginal(yours.folder() / id / UserFlowStore::kOriginalFile);
  try {
    // Packing and writing share the try block, so an exception from either becomes the message
    // below.
    writeFileAtomically(destination, UserFlowStore::package(*flow, original));
  } catch (const std::exception& e) {
    return std::string("Couldn't export \u201C") + flow->flow.title + "\u201D: " + e.what();
  }
  return std::nullopt;
}

// A flow opens only when it is runnable and the catalogue knows it too; otherwise the card leads
// to the import model for editing. An id that has left the store since the card was drawn does
// nothing.
void YoursTab::openCard(const std::string& id) {
  const auto flow = center_.catalog().yours().flow(id);
  if (!flow) return;
  if (flow->isRunnable() && center_.catalog().flow(id)) {
    if (environment_.open) environment_.open(id);
    return;
  }
  model_.edit(id);
}

void YoursTab::deleteFlow(const std::string& id) {
  try {
    center_.catalog().yours().deleteFlow(id);
  } catch (const std::exception&) {
    // The card stays; nothing was removed.
  }
}

void YoursTab::importFile(const std::filesystem::path& file) {
  model_.read(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

// A cancelled choice leaves the optional empty and the model untouched.
void YoursTab::choose() {
  std::optional<std::filesystem::path> file;
  if (environment_.chooseImport) {
    file = environment_.chooseImport();
  } else {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose a workflow"), {},
        QStringLiteral("Workflows (*.json *.bvflow *.png *.webp *.mp4 *.webm *.mov);;All files (*)"));
    if (!chosen.isEmpty()) file = chosen.toStdString();
  }
  if (file) importFile(*file);
}

namespace {

// Gives nothing when the dialog is cancelled or the answer is blank. A link comes back trimmed,
// pasted text exactly as entered.
std::optional<std::string> askInDialog(QWidget* parent, bool link) {
  QDialog dialog(parent);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setWindowTitle(link ? QStringLiteral("From link") : QStringLiteral("Paste a workflow"));
  auto* column = new QVBoxLayout(&dialog);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addWidget(
      plain(link ? QStringLiteral("Import from a link") : QStringLiteral("Paste a workflow"), DesignFont::headline()));
  // Only one of the two is created, depending on link. The read after exec() has to choose by the
  // same flag, or it would follow a null pointer.
  QLineEdit* field = nullptr;
  QPlainTextEdit* text = nullptr;
  if (link) {
    field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("A workflow, a Civitai model or a Comfy Hub page"));
    field->setMinimumWidth(380);
    column->addWidget(field);
  } else {
    text = new QPlainTextEdit;
    text->setMinimumSize(420, 200);
    column->addWidget(text);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  auto* ok = new BVButton(QStringLiteral("Import"), BVButtonStyle::Kind::primary);
  QObject::connect(cancel, &QAbstractButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(ok, &QAbstractButton::clicked, &dialog, &QDialog::accept);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString answer = link ? field->text().trimmed() : text->toPlainText();
  if (answer.trimmed().isEmpty()) return std::nullopt;
  return answer.toStdString();
}

}  // namespace

void YoursTab::fromLink() {
  // The argument tells the hook what is wanted: true for a link, false for a workflow's text.
  const auto link = environment_.askText ? environment_.askText(true) : askInDialog(this, true);
  if (link) model_.fetch(*link);
}

void YoursTab::paste() {
  const auto text = environment_.askText ? environment_.askText(false) : askInDialog(this, false);
  if (text) model_.importPasted(*text);
}

// Only a rough test on the kind of data. A folder is accepted here and still refused by takeDrop
// when it is let go.
void YoursTab::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void YoursTab::dropEvent(QDropEvent* event) {
  if (takeDrop(*event->mimeData())) event->acceptProposedAction();
}

// The first usable item wins and the rest are ignored: a folder followed by two files imports the
// first file. The result tells dropEvent whether to accept the drop.
bool YoursTab::takeDrop(const QMimeData& dropped) {
  for (const QUrl& url : dropped.urls()) {
    if (url.isLocalFile()) {
      // Only a regular file is read: a folder or a pipe named like a workflow is not.
      const QFileInfo info(url.toLocalFile());
      if (!info.isFile()) continue;
      importFile(url.toLocalFile().toStdString());
      return true;
    }
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
      model_.fetch(url.toString().toStdString());
      return true;
    }
  }
  // Dragged files often carry their address as text as well. Without this stop, a refused folder's
  // address would go on to be imported as pasted text.
  if (dropped.hasUrls()) return false;
  if (dropped.hasText() && !dropped.text().trimmed().isEmpty()) {
    model_.importPasted(dropped.text().toStdString());
    return true;
  }
  return false;
}

void YoursTab::keyPressEvent(QKeyEvent* event) {
  // During a review the key goes to the base class, so a paste can't replace the flow under
  // review. In other stages it ends here, even when the clipboard holds no text.
  if (event->matches(QKeySequence::Paste) && model_.stage().kind != FlowImportModel::Stage::Kind::review) {
    const QString text = QApplication::clipboard()->text();
    if (!text.trimmed().isEmpty()) model_.importPasted(text.toStdString());
    return;
  }
  QWidget::keyPressEvent(event);
}

void YoursTab::refresh() {
  const auto kind = model_.stage().kind;
  using Kind = FlowImportModel::Stage::Kind;
  // Stages other than review and editing, loading among them, map to 0, the page.
  const int showing = kind == Kind::review ? 1 : kind == Kind::editing ? 2 : 0;
  // The review and the editor follow the model themselves.
  if (showing != 0 && showing == showing_ && shown_) return;
  showing_ = showing;
  if (shown_) {
    layout_->removeWidget(shown_);
    shown_->hide();
    // Deletion waits for the event loop because the caller may live inside this widget: the export
    // action calls refresh from a menu that belongs to a card on the old page.
    shown_->deleteLater();
  }
  // The old review, if there was one, is on its way out, so the pointer is cleared before a branch
  // may set it again.
  review_ = nullptr;
  if (showing == 1) {
    Settings* settings = environment_.settings;
    review_ = new ImportReviewView(model_, settings ? *settings : *model_.environment().settings, environment_.secrets);
    shown_ = review_;
  } else if (showing == 2) {
    shown_ = new FlowDraftEditor(model_);
  } else {
    shown_ = page();
  }
  layout_->addWidget(shown_);
  shown_->show();
}

QWidget* YoursTab::page() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(24);

  auto* zone = new DropZone;
  zone->setObjectName("dropZone");
  auto* zoneColumn = new QVBoxLayout(zone);
  zoneColumn->setContentsMargins(24, 20, 24, 20);
  zoneColumn->setSpacing(8);
  auto* zoneTitle = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(Symbols::pixmap("square.and.arrow.up", 20, DesignColor::accent(palette()), devicePixelRatioF()));
  zoneTitle->addWidget(icon);
  zoneTitle->addWidget(plain(QString::fromUtf8(kDropTitle), DesignFont::headline()));
  zoneTitle->addStretch(1);
  zoneColumn->addLayout(zoneTitle);
  zoneColumn->addWidget(
      plain(QString::fromUtf8(kDropDetail), DesignFont::caption(), DesignColor::secondary(palette())));
  if (model_.stage().kind == FlowImportModel::Stage::Kind::loading)
    zoneColumn->addWidget(plain(q(model_.stage().message), DesignFont::caption(), DesignColor::secondary(palette())));
  if (model_.error()) zoneColumn->addWidget(plain(q(*model_.error()), DesignFont::caption(), DesignColor::warning()));
  // Stays on the page through later refreshes until another export replaces it; a successful one
  // stores nothing and so clears it.
  if (exportProblem_) zoneColumn->addWidget(plain(q(*exportProblem_), DesignFont::caption(), DesignColor::warning()));
  auto* entries = new QHBoxLayout;
  entries->setSpacing(8);
  auto* choose = new BVButton(QStringLiteral("Choose\u2026"), BVButtonStyle::Kind::secondary);
  auto* link = new BVButton(QStringLiteral("From link\u2026"), BVButtonStyle::Kind::secondary);
  auto* paste = new BVButton(QStringLiteral("Paste"), BVButtonStyle::Kind::secondary);
  connect(choose, &QAbstractButton::clicked, this, &YoursTab::choose);
  connect(link, &QAbstractButton::clicked, this, &YoursTab::fromLink);
  connect(paste, &QAbstractButton::clicked, this, &YoursTab::paste);
  entries->addWidget(choose);
  entries->addWidget(link);
  entries->addWidget(paste);
  entries->addStretch(1);
  zoneColumn->addLayout(entries);
  column->addWidget(zone);

  const auto& flows = center_.catalog().yours().flows();
  if (!flows.empty()) {
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(plain(QStringLiteral("Your flows"), DesignFont::headline()));
    header->addWidget(
        plain(QString::number(flows.size()), DesignFont::digits(11, QFont::Normal), DesignColor::tertiary(palette())));
    header->addStretch(1);
    column->addLayout(header);
    auto* grid = new QWidget;
    auto* cards = new FlowLayout(grid, 12, 220);
    Settings* settings = environment_.settings;
    for (const UserFlow& uf : flows) {
      // Copied, as the menu actions run long after the loop and the store's list may have changed
      // by then.
      const std::string id = uf.flow.id;
      // Has no parent until YoursCard takes it over below.
      auto* menu = new QMenu;
      menu->addAction(QStringLiteral("Review\u2026"), this, [this, id] { model_.edit(id); });
      menu->addAction(QStringLiteral("Edit in ComfyUI"), this, [this, id] {
        if (environment_.openInComfy) environment_.openInComfy(id);
      });
      const QString proposed = exportName(uf.flow.title);
      menu->addAction(QStringLiteral("Export .bvflow\u2026"), this, [this, id, proposed] {
        std::optional<std::filesystem::path> target;
        if (environment_.chooseExport) {
          target = environment_.chooseExport(proposed);
        } else {
          const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export .bvflow"), proposed);
          if (!chosen.isEmpty()) target = chosen.toStdString();
        }
        // Cancelling leaves an earlier export message in place.
        if (!target) return;
        exportProblem_ = exportFlow(id, *target);
        refresh();
      });
      menu->addSeparator();
      menu->addAction(QStringLiteral("Delete"), this, [this, id] { deleteFlow(id); });
      // Pictures and clips of the person's flows come only from allowed hosts.
      auto allowed = [this, settings](const QUrl& url) {
        std::vector<std::string> hosts = UserFlow::defaultHosts();
        const auto extra =
            settings ? FlowCatalogStore::yoursExtraHosts(*settings) : center_.catalog().yoursExtraHosts();
        hosts.insert(hosts.end(), extra.begin(), extra.end());
        return std::ranges::find(hosts, url.host().toLower().toStdString()) != hosts.end();
      };
      auto* card = new YoursCard(
          uf.flow, uf.isRunnable() ? std::nullopt : std::optional<std::string>(kReviewReason),
          [this, id] { openCard(id); }, menu, allowed);
      card->setObjectName(q("yours-card-" + id));
      // Created with the first card that needs it and kept in environment_, so the other cards and
      // later pages share one fetcher.
      if (!environment_.previews) environment_.previews = std::make_shared<LiveFetcher>();
      // The closure has its own share of the fetcher, and the address is a by-value parameter, so
      // the coroutine still has it after the wait.
      card->setClipFetch([door = environment_.previews](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
        // Its own host only, and no more than the cap.
        std::set<std::string> hosts{url.host().toLower().toStdString()};
        const FetchResponse answer =
            co_await door->send(url, std::string("GET"), {}, std::move(hosts), kLargestClip, std::chrono::seconds(20));
        // An answer other than 200, a redirect or a partial one included, counts as no clip.
        if (answer.status != 200) co_return std::nullopt;
        co_return answer.data;
      });
      // The credit comes from outside: shown as plain text, never as markup.
      card->setToolTip(
          QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(q(uf.credit.summary(true)).toHtmlEscaped()));
      cards->addWidget(card);
    }
    column->addWidget(grid);
  }
  // Takes up the spare height, so the drop zone and the cards stay at the top when there are few
  // flows.
  column->addStretch(1);
  scroll->setWidget(holder);
  return scroll;
}

}  // namespace brevanto
