/*
 * Lets a person bring workflows in and manage the ones they keep. Pasted text, a chosen file, a
 * link and a drop all end in a call on the FlowImportModel; its changed signal then runs
 * refresh(), which shows the page, the review or the draft editor according to the model's stage.
 * The page is built anew each time, with the drop zone on top and a card per stored flow below.
 * Hooks in environment_, where set, replace the dialogs and the clipboard that paste() reads. A
 * failed export leaves its message in exportProblem_, which the drop zone shows along with the
 * model's own error.
 */
#include "generatewindows/flows/YoursTab.h"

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
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/FlowLayout.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "generate/CommunityFetcher.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/FlowDraftEditor.h"
#include "generatewindows/flows/ImportReview.h"

namespace brevanto {

namespace {

// 64 MiB: a file of exactly this size is still read, one byte more is not.
constexpr std::uintmax_t kLargestOriginal = 64ULL * 1024 * 1024;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Outside texts (titles, credits, issues) always show as plain text, wrapped.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour = {}) {
  return plainTextLabel(text, font, colour, true);
}

// None when the file is missing, not a regular file, too large, unreadable or shorter than its
// reported size; an empty file gives an empty string instead. The size is checked before the
// buffer is made, so the cap also bounds the memory used.
std::optional<std::string> readOriginal(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kLargestOriginal) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), std::streamsize(size))) return std::nullopt;
  return bytes;
}

// The dashed box that takes drops, with its entries.
class DropZone : public QWidget {
 public:
  using QWidget::QWidget;
  // Set from outside by showTargeted(), which also asks for the repaint; changing it alone draws
  // nothing.
  bool targeted = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = DesignColor::accent(palette());
    // Half of the 1.5 px pen comes off each side to keep the dashes whole at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignColor::withOpacity(accent, targeted ? 0.08 : 0.03));
    painter.drawRoundedRect(box, 20, 20);
    QPen pen(targeted ? DesignColor::withOpacity(accent, 0.7)
                      : DesignColor::withOpacity(DesignColor::primary(palette()), 0.15),
             1.5);
    // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 6 px and gaps of 5 px.
    pen.setDashPattern({6 / 1.5, 5 / 1.5});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 20, 20);
  }
};

// A card of the person's own flows, with its menu.
class YoursCard : public FlowCard {
 public:
  YoursCard(ComfyFlow flow, std::optional<std::string> reason, std::function<void()> open, QMenu* menu,
            std::function<bool(const QUrl&)> allowed)
      : FlowCard(std::move(flow), std::nullopt, std::move(reason), true, std::move(open), std::move(allowed)),
        menu_(menu) {
    // The card becomes the menu's owner, so the menu goes when the card does. The popup flag has
    // to be given again: setParent() without it would turn the menu into a widget embedded in the
    // card.
    menu_->setParent(this, Qt::Popup);
    setActionHint(YoursTab::kReviewReason, "exclamationmark.circle");
  }
  QMenu* menu() const { return menu_; }

 protected:
  // popup() returns at once instead of waiting for a choice, so no event loop runs inside this
  // handler.
  void contextMenuEvent(QContextMenuEvent* event) override { menu_->popup(event->globalPos()); }

 private:
  QMenu* menu_;
};

}  // namespace

// Both signals lead to the same refresh(): the model's for the import's stages, the store's for
// the list of flows. layout_ has to exist before the first refresh(), which therefore comes last.
// `center` and `model` are held by reference and must outlive the tab.
YoursTab::YoursTab(GenerateCenter& center, FlowImportModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), center_(center), model_(model), environment_(std::move(environment)) {
  setAcceptDrops(true);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  connect(&model_, &FlowImportModel::changed, this, &YoursTab::refresh);
  connect(&center_.catalog().yours(), &UserFlowStore::flowsChanged, this, &YoursTab::refresh);
  refresh();
}

// Slashes and null characters become hyphens, so "in/out" gives "in-out.bvflow". A title that is
// empty or only spaces gives "Flow.bvflow"; any other keeps its outer spaces, since trimming
// serves the test alone.
QString YoursTab::exportName(const std::string& title) {
  QString name = q(title);
  name.replace('/', '-');
  name.replace(QChar(0), '-');
  if (name.trimmed().isEmpty()) name = QStringLiteral("Flow");
  return name + QStringLiteral(".bvflow");
}

// Gives the text to show when the export failed, and none when it worked. The id is checked before
// it becomes part of a path, and the flow is looked up anew because the menu holds only its id. An
// original that can't be read does not stop the export: package() is then called with none.
std::optional<std::string> YoursTab::exportFlow(const std::string& id, const std::filesystem::path& destination) {
  const UserFlowStore& yours = center_.catalog().yours();
  // The id names the folder read below: only a stored flow's own is used.
  if (!UserFlow::isFolderSafeID(id)) return "That flow can't be exported.";
  const auto flow = yours.flow(id);
  if (!flow) return "That flow is no longer in Yours.";
  const auto original = readOriginal(yours.folder() / id / UserFlowStore::kOriginalFile);
  try {
    // The save panel asked before a file there is replaced.
    writeOutputFile(destination, UserFlowStore::package(*flow, original), WhenTaken::replaced);
  } catch (const std::exception& e) {
    return std::string("Couldn't export \u201C") + flow->flow.title + "\u201D: " + e.what();
  }
  return std::nullopt;
}

// The flow opens only when it is runnable and the catalogue lists it too; otherwise the click
// hands it to the model for editing. An id no longer in the store does nothing.
void YoursTab::openCard(const std::string& id) {
  const auto flow = center_.catalog().yours().flow(id);
  if (!flow) return;
  if (flow->isRunnable() && center_.catalog().flow(id)) {
    if (environment_.open) environment_.open(id);
    return;
  }
  model_.edit(id);
}

// Nothing is rebuilt from here: the page follows the store's flowsChanged signal.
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

// The hook, when set, stands in for the file dialog. A cancelled choice leaves `file` unset and
// imports nothing; the dialog reports it as an empty string.
void YoursTab::choose() {
  std::optional<std::filesystem::path> file;
  if (environment_.chooseImport) {
    file = environment_.chooseImport();
  } else {
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Choose a workflow"), {}, importFilter());
    if (!chosen.isEmpty()) file = chosen.toStdString();
  }
  if (file) importFile(*file);
}

namespace {

// The link sheet (one line) or the paste sheet (JSON); `typed` is what the person
// typed, kept when the sheet is cancelled.
std::optional<std::string> askInDialog(QWidget* parent, bool link, std::string& typed, const QString& prompt) {
  QDialog dialog(parent);
  // Has to be set before exec(), which would otherwise make the dialog block the whole application
  // and not just its parent window.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setWindowTitle(QString::fromUtf8(link ? YoursTab::kLinkTitle : YoursTab::kPasteTitle));
  dialog.setFixedWidth(460);
  auto* column = new QVBoxLayout(&dialog);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addWidget(
      plain(QString::fromUtf8(link ? YoursTab::kLinkTitle : YoursTab::kPasteTitle), DesignFont::headline()));
  QLabel* said = plain(prompt, DesignFont::caption(), DesignColor::secondary(dialog.palette()));
  said->setWordWrap(true);
  column->addWidget(said);
  QLineEdit* field = nullptr;
  QPlainTextEdit* text = nullptr;
  if (link) {
    field = new QLineEdit(QString::fromStdString(typed));
    field->setObjectName(QStringLiteral("linkField"));
    field->setPlaceholderText(QString::fromUtf8(YoursTab::kLinkPlaceholder));
    column->addWidget(field);
  } else {
    text = new QPlainTextEdit(QString::fromStdString(typed));
    text->setObjectName(QStringLiteral("pasteField"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    text->setFont(mono);
    text->setFixedHeight(180);
    column->addWidget(text);
  }
  // Exactly one of `field` and `text` is set, chosen by `link`, and the rest of the function reads
  // the input through this.
  const auto current = [field, text] { return field ? field->text() : text->toPlainText(); };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  auto* ok = new BVButton(QString::fromUtf8(YoursTab::kImport), BVButtonStyle::Kind::primary);
  QObject::connect(cancel, &QAbstractButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(ok, &QAbstractButton::clicked, &dialog, &QDialog::accept);
  const auto refresh = [ok, current] { ok->setEnabled(!current().trimmed().isEmpty()); };
  if (field) {
    QObject::connect(field, &QLineEdit::textChanged, &dialog, refresh);
    // Return in the field hands over what is there, even when it is blank.
    QObject::connect(field, &QLineEdit::returnPressed, &dialog, &QDialog::accept);
  } else {
    QObject::connect(text, &QPlainTextEdit::textChanged, &dialog, refresh);
  }
  // textChanged does not fire for text given to the constructor, so the button's state is set once
  // by hand: a kept draft starts with Import enabled, an empty sheet with it disabled.
  refresh();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Read before the result is looked at, so that a cancelled sheet also hands its text back
  // through `typed` and the next sheet can start with it.
  typed = current().toStdString();
  if (!accepted) return std::nullopt;
  return typed;
}

}  // namespace

QString YoursTab::linkPrompt(const std::string& hubDomain) {
  return QStringLiteral("A GitHub, Hugging Face, ") + QString::fromStdString(hubDomain) +
         QStringLiteral(" or Civitai link to a workflow .json or a picture ComfyUI made.");
}

// Builds a single filter of the form "Workflows (*.json *.png)", from which the dialog takes the
// patterns between the parentheses. A type the system does not know adds nothing, and a pattern
// shared by two types is listed once.
QString YoursTab::importFilter() {
  // JSON, PNG and WebP pictures, MPEG-4 and QuickTime films, and shared flows, by the
  // patterns the system's types give them.
  static const QMimeDatabase types;
  QStringList patterns;
  for (const char* name : {"application/json", "image/png", "image/webp", "video/mp4", "video/quicktime", kFlowType}) {
    const QMimeType type = types.mimeTypeForName(QString::fromLatin1(name));
    for (const QString& glob : type.isValid() ? type.globPatterns() : QStringList())
      if (!patterns.contains(glob)) patterns << glob;
  }
  // A system that does not know the shared flows' type still offers their files.
  if (!patterns.contains(QStringLiteral("*.bvflow"))) patterns << QStringLiteral("*.bvflow");
  return QStringLiteral("Workflows (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// `typed` refers to link_, so the sheet writes straight into the member. Cancelling leaves the
// text there to be offered again; handing a link over clears it, and `link` is a string of its own
// that survives the clearing.
void YoursTab::fromLink() {
  std::string& typed = link_;
  const auto link = environment_.askText ? environment_.askText(true, typed)
                                         : askInDialog(this, true, typed, linkPrompt(environment_.hubDomain));
  if (!link) return;
  link_.clear();
  model_.fetch(*link);
}

// The clipboard comes first: when it holds text, that is imported without asking, and the sheet
// appears only when it is empty. pasted_ keeps a cancelled draft the way link_ does for links.
void YoursTab::paste() {
  const QString clipboard =
      environment_.clipboardText ? environment_.clipboardText() : QApplication::clipboard()->text();
  if (!clipboard.isEmpty()) {
    model_.importPasted(clipboard.toStdString());
    return;
  }
  std::string& typed = pasted_;
  const auto text = environment_.askText ? environment_.askText(false, typed)
                                         : askInDialog(this, false, typed, QString::fromUtf8(kPastePrompt));
  if (!text) return;
  pasted_.clear();
  model_.importPasted(*text);
}

namespace {

// Finds the zone by name, because refresh() makes a new one whenever it builds the page. The cast
// relies on the name "dropZone" being given to a DropZone and nothing else: the class has no
// Q_OBJECT, so qobject_cast could not tell. With no zone there is nothing to do.
void showTargeted(QWidget* tab, bool targeted) {
  if (auto* zone = static_cast<DropZone*>(tab->findChild<QWidget*>(QStringLiteral("dropZone")))) {
    zone->targeted = targeted;
    // The symbol turns with the box.
    if (auto* icon = zone->findChild<QLabel*>(QStringLiteral("dropSymbol")))
      icon->setPixmap(
          Symbols::pixmap(Symbols::exists("square.and.arrow.down.on.square") ? "square.and.arrow.down.on.square"
                                                                             : "square.and.arrow.up",
                          30, targeted ? DesignColor::accent(zone->palette()) : DesignColor::secondary(zone->palette()),
                          zone->devicePixelRatioF()));
    zone->update();
  }
}

}  // namespace

bool YoursTab::dropTargeted() const {
  const auto* zone = static_cast<const DropZone*>(findChild<QWidget*>(QStringLiteral("dropZone")));
  return zone && zone->targeted;
}

// Only the kind of data is looked at here; takeDrop() judges the content. A dragged folder is
// therefore accepted and highlighted, then refused when dropped. Qt sends the later leave and drop
// events only for a drag accepted here.
void YoursTab::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
    event->acceptProposedAction();
    showTargeted(this, true);
  }
}

void YoursTab::dragLeaveEvent(QDragLeaveEvent*) { showTargeted(this, false); }

// The highlight is taken off first, since taking the drop can change the model's stage and so
// replace the zone.
void YoursTab::dropEvent(QDropEvent* event) {
  showTargeted(this, false);
  if (takeDrop(*event->mimeData())) event->acceptProposedAction();
}

// Addresses go before text: a drop that carries both is read by its first address, and its text is
// not tried when that address is of no use. False means that no import was started, and
// dropEvent() then does not accept the action.
bool YoursTab::takeDrop(const QMimeData& dropped) {
  // The first address alone; the others are left.
  if (dropped.hasUrls() && !dropped.urls().isEmpty()) {
    const QUrl url = dropped.urls().first();
    if (url.isLocalFile()) {
      // Only a regular file is read: a folder or a pipe named like a workflow is not.
      if (!QFileInfo(url.toLocalFile()).isFile()) return false;
      importFile(url.toLocalFile().toStdString());
      return true;
    }
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
      model_.fetch(url.toString().toStdString());
      return true;
    }
    return false;
  }
  if (dropped.hasUrls()) return false;
  if (dropped.hasText() && !dropped.text().trimmed().isEmpty()) {
    model_.importPasted(dropped.text().toStdString());
    return true;
  }
  return false;
}

// A focused child gets the key first, so pasting into a text field stays with that field. During
// the review the key goes on to QWidget; in the other stages it is used up here, even when the
// clipboard is blank.
void YoursTab::keyPressEvent(QKeyEvent* event) {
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
  // 1 is the review, 2 the draft editor and 0 the page, which also covers loading. Views 1 and 2
  // are kept while their stage lasts, as building them anew would lose what they hold; the page is
  // replaced on each call, since that is how it shows new flows, messages and errors.
  const int showing = kind == Kind::review ? 1 : kind == Kind::editing ? 2 : 0;
  // The review and the editor follow the model themselves.
  if (showing != 0 && showing == showing_ && shown_) return;
  showing_ = showing;
  if (shown_) {
    // The call may come from a button or menu inside the old view, so the view is only hidden now
    // and deleted once control is back in the event loop. Deleting it here would destroy the
    // sender in the middle of its own signal.
    layout_->removeWidget(shown_);
    shown_->hide();
    shown_->deleteLater();
  }
  review_ = nullptr;
  if (showing == 1) {
    // Without settings in environment_ the model's own are used, so one of the two has to be set
    // before a review is shown.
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

// Where a flow is dropped, pasted, chosen or fetched from a link, with what went
// wrong with the last one.
QWidget* YoursTab::dropZone() {
  // Built for the stage the model is in at this moment: while loading, the model's message
  // replaces the title and a spinner replaces the buttons. showTargeted() and dropTargeted()
  // depend on the object names given here.
  auto* zone = new DropZone;
  zone->setObjectName("dropZone");
  zone->setAccessibleName(QString::fromUtf8(kDropAccessible));
  auto* zoneColumn = new QVBoxLayout(zone);
  zoneColumn->setContentsMargins(24, 32, 24, 32);
  zoneColumn->setSpacing(12);
  zoneColumn->setAlignment(Qt::AlignHCenter);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("dropSymbol"));
  const std::string_view symbol =
      Symbols::exists("square.and.arrow.down.on.square") ? "square.and.arrow.down.on.square" : "square.and.arrow.up";
  icon->setPixmap(Symbols::pixmap(symbol, 30, DesignColor::secondary(palette()), devicePixelRatioF()));
  zoneColumn->addWidget(icon, 0, Qt::AlignHCenter);
  const bool loading = model_.stage().kind == FlowImportModel::Stage::Kind::loading;
  QLabel* title = plain(loading ? q(model_.stage().message) : QString::fromUtf8(kDropTitle), DesignFont::headline());
  title->setObjectName(QStringLiteral("dropTitle"));
  title->setWordWrap(false);
  zoneColumn->addWidget(title, 0, Qt::AlignHCenter);
  QLabel* detail = plain(QString::fromUtf8(kDropDetail), DesignFont::caption(), DesignColor::secondary(palette()));
  detail->setObjectName(QStringLiteral("dropDetail"));
  detail->setWordWrap(true);
  detail->setAlignment(Qt::AlignHCenter);
  detail->setFixedWidth(420);
  zoneColumn->addWidget(detail, 0, Qt::AlignHCenter);
  if (loading) {
    zoneColumn->addWidget(new MiniSpinner(14), 0, Qt::AlignHCenter);
  } else {
    auto* entries = new QHBoxLayout;
    entries->setSpacing(8);
    entries->setContentsMargins(0, 4, 0, 0);
    auto* paste = new BVButton(QStringLiteral("Paste"), BVButtonStyle::Kind::secondary);
    paste->setObjectName(QStringLiteral("pasteWorkflow"));
    auto* choose = new BVButton(QStringLiteral("Choose\u2026"), BVButtonStyle::Kind::secondary);
    choose->setObjectName(QStringLiteral("chooseWorkflow"));
    auto* link = new BVButton(QStringLiteral("From link\u2026"), BVButtonStyle::Kind::secondary);
    link->setObjectName(QStringLiteral("linkWorkflow"));
    // A child of the zone, so the shortcut goes when the zone does and cannot pile up as the page
    // is rebuilt. While loading none is made.
    auto* pasteKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), zone);
    connect(pasteKeys, &QShortcut::activated, this, &YoursTab::paste);
    connect(paste, &QAbstractButton::clicked, this, &YoursTab::paste);
    connect(choose, &QAbstractButton::clicked, this, &YoursTab::choose);
    connect(link, &QAbstractButton::clicked, this, &YoursTab::fromLink);
    entries->addWidget(paste);
    entries->addWidget(choose);
    entries->addWidget(link);
    zoneColumn->addLayout(entries);
    zoneColumn->setAlignment(entries, Qt::AlignHCenter);
  }
  // Holds pointers, so neither message is copied. The model's error comes first, then the last
  // export's; both can show at once, and an unset one is skipped.
  for (const std::optional<std::string>* problem :
       std::initializer_list<const std::optional<std::string>*>{&model_.error(), &exportProblem_}) {
    if (!*problem) continue;
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* mark = new QLabel;
    mark->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", 11, DesignColor::warning(), devicePixelRatioF()));
    row->addWidget(mark);
    QLabel* said = plain(q(**problem), DesignFont::caption(), DesignColor::warning());
    said->setObjectName(QStringLiteral("dropError"));
    said->setWordWrap(true);
    said->setMaximumWidth(460);
    row->addWidget(said);
    zoneColumn->addWidget(line, 0, Qt::AlignHCenter);
  }
  return zone;
}

// A flow's menu: review, edit in ComfyUI, export and delete.
QMenu* YoursTab::cardMenu(const UserFlow& uf) {
  // The actions capture this copy, not `uf`, which belongs to the store and may be gone by the
  // time an action is chosen.
  const std::string id = uf.flow.id;
  // Made without a parent: the YoursCard it is passed to takes it over.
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
    if (!target) return;
    // Success stores none, which clears the message of an earlier failure, while a cancelled
    // dialog has returned above and leaves it. exportFlow() only reads the store, so no signal
    // rebuilds the page and it is done here.
    exportProblem_ = exportFlow(id, *target);
    refresh();
  });
  menu->addSeparator();
  menu->addAction(QStringLiteral("Delete"), this, [this, id] { deleteFlow(id); });
  return menu;
}

// A card of one of the person's flows.
QWidget* YoursTab::flowCard(const UserFlow& uf) {
  Settings* settings = environment_.settings;
  const std::string id = uf.flow.id;
  QMenu* menu = cardMenu(uf);
  // Pictures and clips of the person's flows come only from allowed hosts.
  auto allowed = [this, settings](const QUrl& url) {
    // Put together afresh for each address, so a change to the extra hosts counts without building
    // the card again. The whole host has to match: a listed domain does not let its subdomains in.
    std::vector<std::string> hosts = UserFlow::defaultHosts();
    const auto extra = settings ? FlowCatalogStore::yoursExtraHosts(*settings) : center_.catalog().yoursExtraHosts();
    hosts.insert(hosts.end(), extra.begin(), extra.end());
    return std::ranges::find(hosts, url.host().toLower().toStdString()) != hosts.end();
  };
  auto* card = new YoursCard(
      uf.flow, uf.isRunnable() ? std::nullopt : std::optional<std::string>(kReviewReason), [this, id] { openCard(id); },
      menu, allowed);
  card->setObjectName(q("yours-card-" + id));
  // Made for the first card that needs it and kept in environment_, so later cards share one
  // fetcher; one supplied from outside is used as it is.
  if (!environment_.previews) environment_.previews = std::make_shared<LiveFetcher>();
  // The address is taken by value, so the coroutine has its own copy while it waits. Any status
  // but 200 gives no clip, a partial answer (206) included.
  card->setClipFetch([door = environment_.previews](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
    // Its own host only, and no more than the cap.
    std::set<std::string> hosts{url.host().toLower().toStdString()};
    const FetchResponse answer =
        co_await door->send(url, std::string("GET"), {}, std::move(hosts), kLargestClip, std::chrono::seconds(20));
    if (answer.status != 200) co_return std::nullopt;
    co_return answer.data;
  });
  // The credit comes from outside: shown as plain text, never as markup.
  card->setToolTip(
      QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(q(uf.credit.summary(true)).toHtmlEscaped()));
  return card;
}

QWidget* YoursTab::page() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(24);

  QWidget* zone = dropZone();
  column->addWidget(zone);

  // With no stored flows the heading, the count and the grid are all left out, and the drop zone
  // stands alone.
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
    for (const UserFlow& uf : flows) cards->addWidget(flowCard(uf));
    column->addWidget(grid);
  }
  // Takes up the spare height, so that the zone and the cards stay at the top of a tall window.
  column->addStretch(1);
  // Comes last because QScrollArea needs the holder's layout to be in place before setWidget();
  // the scroll area owns the holder from here.
  scroll->setWidget(holder);
  return scroll;
}

}  // namespace brevanto
