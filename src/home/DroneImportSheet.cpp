/*
 * Shows the state of a DroneImportModel as a dialog and passes each click back to it. The build
 * functions create the widgets once, leaving the texts that vary empty; refresh() then works out
 * texts, visibility and enabled states from the model. Five model signals lead to refresh(), so no
 * handler updates the screen itself: a button calls the model, the model signals, and the sheet
 * redraws. The clip rows are the exception to building once, as refreshRows() makes them again
 * when the list of ids changes. Importing closes the sheet through a callback from the model.
 */
#include "home/DroneImportSheet.h"

#include <algorithm>

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "director/DroneColor.h"
#include "director/DroneImportModel.h"
#include "foundation/Text.h"
#include "home/DroneClipRow.h"
#include "home/ImportVideoLine.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The colour goes through a style sheet as eight-digit hex, which keeps its alpha. Callers pass an
// empty text where refresh() fills it in later.
QLabel* label(const QString& text, int pixels, QColor colour, QFont::Weight weight = QFont::Normal) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setPixelSize(pixels);
  f.setWeight(weight);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1").arg(colour.name(QColor::HexArgb)));
  return l;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60)"));
  return line;
}

}  // namespace

// The parts are built before the signals are connected, because refresh() uses the pointers the
// build functions set. The final call is needed too: the model may already hold rows or a phase
// that it will not signal again.
DroneImportSheet::DroneImportSheet(std::shared_ptr<DroneImportModel> model, bool reduceMotion, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), reduceMotion_(reduceMotion) {
  setWindowTitle(QStringLiteral("From a Drone"));
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(buildHeader());
  layout->addWidget(buildBanner());
  layout->addWidget(divider());
  layout->addWidget(buildCentre(), 1);
  layout->addWidget(divider());
  layout->addLayout(buildFooter());

  // The loop works because these signals share one member-pointer type; one with parameters would
  // need its own connect. Having the sheet as receiver lets Qt drop the connections when the sheet
  // goes, even if the shared model lives on.
  for (auto signal :
       {&DroneImportModel::rowsChanged, &DroneImportModel::phaseChanged, &DroneImportModel::folderNameChanged,
        &DroneImportModel::revisionChanged, &DroneImportModel::importedChanged})
    connect(model_.get(), signal, this, &DroneImportSheet::refresh);
  refresh();
}

// One button is made for each card the model lists while the sheet is being built; refresh() does
// not add or remove any.
QHBoxLayout* DroneImportSheet::buildHeader() {
  const QPalette pal = palette();
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(label(QStringLiteral("Import from a drone"), 15, DesignColor::primary(pal), QFont::DemiBold));
  subtitle_ = label({}, 11, DesignColor::secondary(pal));
  titles->addWidget(subtitle_);
  header->addLayout(titles);
  header->addStretch(1);
  // A path that ends in a separator has no filename, so its parent's is used: "/media/CARD/" gives
  // "CARD", as "/media/CARD" does. The handler keeps its own copy of the path, since the loop's
  // reference is gone by the time of a click.
  for (const fs::path& card : model_->cards()) {
    const std::string name =
        printable((card.has_filename() ? card.filename() : card.parent_path().filename()).string());
    auto* use = new BVButton(QStringLiteral("Use ") + QString::fromStdString(name), BVButtonStyle::Kind::secondary);
    use->setSymbol("sdcard");
    connect(use, &QAbstractButton::clicked, this, [this, card] { model_->scan({card}); });
    header->addWidget(use);
    cardButtons_.push_back(use);
  }
  auto* headerChoose = new BVButton(QStringLiteral("Choose\u2026"), BVButtonStyle::Kind::secondary);
  connect(headerChoose, &QAbstractButton::clicked, this, [this] { model_->choose(); });
  header->addWidget(headerChoose);
  return header;
}

// The flat-look question, hidden until a clip asks it.
QWidget* DroneImportSheet::buildBanner() {
  const QPalette pal = palette();
  banner_ = new QWidget;
  // Hidden explicitly, because refresh() uses isHidden() to tell whether the question still has to
  // come in.
  banner_->hide();
  // A plain QWidget does not paint its palette's window colour unless this is set, so the tint
  // below depends on it.
  banner_->setAutoFillBackground(true);
  QPalette bannerPalette = banner_->palette();
  bannerPalette.setColor(QPalette::Window, DesignColor::withOpacity(QColor(255, 149, 0), 0.08));
  banner_->setPalette(bannerPalette);
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(16, 12, 16, 12);
  bannerRow->setSpacing(12);
  auto* flatSymbol = new QLabel;
  flatSymbol->setPixmap(Symbols::pixmap("circle.lefthalf.filled", 18, QColor(255, 149, 0), devicePixelRatioF()));
  bannerRow->addWidget(flatSymbol);
  auto* bannerLines = new QVBoxLayout;
  bannerLines->setSpacing(1);
  bannerTitle_ = label({}, 13, DesignColor::primary(pal), QFont::Medium);
  bannerLines->addWidget(bannerTitle_);
  auto* bannerText = label(QStringLiteral("Was it shot in a log profile? A hazy morning can look the same. Brevanto "
                                          "remembers the answer for this drone."),
                           11, DesignColor::secondary(pal));
  bannerText->setWordWrap(true);
  bannerLines->addWidget(bannerText);
  bannerRow->addLayout(bannerLines, 1);
  normal_ = new BVButton(QStringLiteral("Normal colour"), BVButtonStyle::Kind::secondary);
  yesLog_ = new BVButton(QStringLiteral("Yes, it's log"), BVButtonStyle::Kind::primary);
  // Neither button hides the banner. The answer goes to the model, and the banner leaves when a
  // refresh finds no more rows to ask about.
  connect(normal_, &QAbstractButton::clicked, this, [this] { model_->answer(false); });
  connect(yesLog_, &QAbstractButton::clicked, this, [this] { model_->answer(true); });
  bannerRow->addWidget(normal_);
  bannerRow->addWidget(yesLog_);
  return banner_;
}

// The centre, one page by phase, in the order of Centre: empty, scanning, failed, list.
QStackedWidget* DroneImportSheet::buildCentre() {
  // The pages are found by index, not by pointer: refresh() sets 0 to 3 and centre() reads them
  // back. Adding or moving a page means changing both.
  centre_ = new QStackedWidget;
  centre_->addWidget(buildEmptyPage());
  centre_->addWidget(buildScanningPage());

  failedText_ = label({}, 13, DesignColor::secondary(palette()));
  failedText_->setAlignment(Qt::AlignCenter);
  failedText_->setWordWrap(true);
  failedText_->setContentsMargins(24, 24, 24, 24);
  centre_->addWidget(failedText_);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* listHolder = new QWidget;
  list_ = new QVBoxLayout(listHolder);
  list_->setContentsMargins(12, 12, 12, 12);
  list_->setSpacing(4);
  // This stretch keeps a short list at the top and has to stay last; refreshRows() inserts each
  // row just before it.
  list_->addStretch(1);
  scroll->setWidget(listHolder);
  centre_->addWidget(scroll);
  return centre_;
}

// Only the hint changes later, depending on whether a card is present. The button does the same as
// the one in the header.
QWidget* DroneImportSheet::buildEmptyPage() {
  const QPalette pal = palette();
  auto* empty = new QWidget;
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setSpacing(12);
  emptyColumn->addStretch(1);
  auto* card = new QLabel;
  card->setPixmap(Symbols::pixmap("sdcard", 34, DesignColor::tertiary(pal), devicePixelRatioF()));
  card->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(card);
  emptyHint_ = label({}, 13, DesignColor::secondary(pal));
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyHint_);
  choose_ = new BVButton(QStringLiteral("Choose\u2026"), BVButtonStyle::Kind::primary);
  connect(choose_, &QAbstractButton::clicked, this, [this] { model_->choose(); });
  emptyColumn->addWidget(choose_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  return empty;
}

QWidget* DroneImportSheet::buildScanningPage() {
  auto* scanning = new QWidget;
  auto* scanningColumn = new QVBoxLayout(scanning);
  scanningColumn->setSpacing(8);
  scanningColumn->addStretch(1);
  scanningColumn->addWidget(new MiniSpinner(16), 0, Qt::AlignHCenter);
  auto* reading = label(QStringLiteral("Reading clips and flight logs\u2026"), 11, DesignColor::secondary(palette()));
  reading->setAlignment(Qt::AlignCenter);
  scanningColumn->addWidget(reading);
  scanningColumn->addStretch(1);
  return scanning;
}

// The footer: a note or the table's links, Select All, Cancel and Import.
QHBoxLayout* DroneImportSheet::buildFooter() {
  // Everything for every state is added here, and refresh() decides which pieces show.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 16, 16, 16);
  footer->setSpacing(12);
  footerNote_ = label({}, 11, DesignColor::secondary(palette()));
  footerNote_->setWordWrap(true);
  // Room for two lines of text and a little over, so a long failure message cannot push up the
  // height of the footer.
  footerNote_->setMaximumHeight(footerNote_->fontMetrics().lineSpacing() * 2 + 2);
  footer->addWidget(footerNote_, 1);
  download_ = new LinkButton(QStringLiteral("Download LUT"));
  connect(download_, &QAbstractButton::clicked, this, &DroneImportSheet::openDownloadPage);
  footer->addWidget(download_);
  addCube_ = new LinkButton(QStringLiteral("Add .cube\u2026"));
  connect(addCube_, &QAbstractButton::clicked, this, [this] { model_->addLUT(); });
  footer->addWidget(addCube_);
  selectAll_ = new LinkButton(QStringLiteral("Select All"));
  // Selects everything unless everything already is: with 3 of 5 selected it passes true, with 5
  // of 5 it passes false. The label set in refresh() compares the same two counts, so the two must
  // change together.
  connect(selectAll_, &QAbstractButton::clicked, this,
          [this] { model_->selectAll(model_->selectedRows().size() != model_->rows().size()); });
  footer->addWidget(selectAll_);
  footer->addStretch(0);
  cancel_ = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  footer->addWidget(cancel_);
  importing_ = new MiniSpinner(12);
  importing_->hide();
  footer->addWidget(importing_);
  import_ = new BVButton({}, BVButtonStyle::Kind::primary);
  connect(import_, &QAbstractButton::clicked, this, [this] {
    // The import may finish after the sheet is gone, so the callback checks a guarded pointer
    // before it accepts. Until then the sheet stays open.
    const QPointer<DroneImportSheet> sheet(this);
    model_->importSelected([sheet] {
      if (sheet) sheet->accept();
    });
  });
  footer->addWidget(import_);
  return footer;
}

// The maker's page for the LUT of the drone's model; only a web address is opened.
void DroneImportSheet::openDownloadPage() {
  // An empty page address has no scheme and so ends at the test below, with nothing opened. When
  // openLink_ is set it receives the page instead of the desktop's browser.
  const QUrl page(QString::fromStdString(DroneColor::LUTStore::downloadPage(model_->lutModel())));
  if (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http")) return;
  if (openLink_)
    openLink_(page);
  else
    QDesktopServices::openUrl(page);
}

// The inverse of the index choice in refresh(); an index other than 0, 1 or 2 counts as the list.
DroneImportSheet::Centre DroneImportSheet::centre() const {
  switch (centre_->currentIndex()) {
    case 0:
      return Centre::empty;
    case 1:
      return Centre::scanning;
    case 2:
      return Centre::failed;
    default:
      return Centre::list;
  }
}

QString DroneImportSheet::subtitle() const { return subtitle_->text(); }
QString DroneImportSheet::emptyHint() const { return emptyHint_->text(); }
// isVisible() is also false while the sheet itself is not on screen, so this returns an empty
// string then, even if a note is set.
QString DroneImportSheet::footerText() const { return footerNote_->isVisible() ? footerNote_->text() : QString(); }
QString DroneImportSheet::importLabel() const { return import_->text(); }
QString DroneImportSheet::bannerTitle() const { return bannerTitle_->text(); }
// isHidden() looks only at the banner's own flag, so this can be true before the sheet is shown. A
// banner that is fading out already counts as gone.
bool DroneImportSheet::bannerShown() const { return !banner_->isHidden() && !bannerLeaving_; }

// Works everything out from the model on each call and relies on no particular signal, so it can
// run at any time and any number of times. The banner's animations are the part that depends on
// what was shown before.
void DroneImportSheet::refresh() {
  using Phase = DroneImportModel::Phase;
  const DroneImportModel& m = *model_;
  const Phase phase = m.phase();
  const bool haveRows = !m.rows().empty();
  subtitle_->setText(m.folderName() ? QStringLiteral("From ") + QString::fromStdString(*m.folderName())
                                    : QStringLiteral("An SD card, a folder, or clips. Flight logs (.SRT) and "
                                                     "previews (.LRF) come along."));
  emptyHint_->setText(m.cards().empty()
                          ? QStringLiteral("Insert your drone's SD card, or choose a folder.")
                          : QStringLiteral("A drone card is in: use it above, or choose another folder."));

  const auto flat = m.flatQuestionRows();
  // The question comes in from the top edge (only fading under Reduce Motion) and leaves fading.
  const bool showBanner = !flat.empty();
  // The isHidden() test makes the entrance play once; later refreshes with the question still open
  // leave the banner alone.
  if (showBanner && banner_->isHidden()) {
    if (reduceMotion_)
      fadeIn(banner_, Motion::hover);
    else
      riseIn(banner_, Motion::appear, 1.0, -12);
  } else if (!showBanner && !banner_->isHidden() && !bannerLeaving_) {
    if (reduceMotion_) {
      banner_->hide();
    } else {
      // Refreshes can arrive during the fade while the banner is not yet hidden. The flag keeps
      // them from starting a second one.
      bannerLeaving_ = true;
      const QPointer<QWidget> banner(banner_);
      fadeOut(banner_, Motion::dismiss, [this, banner] {
        bannerLeaving_ = false;
        if (banner && model_->flatQuestionRows().empty()) banner->hide();
      });
    }
  }
  bannerTitle_->setText(flat.size() == 1
                            ? QStringLiteral("This clip looks flat, like D-Log M.")
                            : QString::number(flat.size()) + QStringLiteral(" clips look flat, like D-Log M."));

  // Apart from the empty phase, rows win over the phase: a new scan or a failure with clips
  // already listed keeps the list in view. The scanning and failure pages appear only when there
  // are no rows to show.
  if (phase == Phase::empty)
    centre_->setCurrentIndex(0);
  else if (!haveRows && phase == Phase::scanning)
    centre_->setCurrentIndex(1);
  else if (!haveRows && phase == Phase::failed)
    centre_->setCurrentIndex(2);
  else
    centre_->setCurrentIndex(3);
  failedText_->setText(QString::fromStdString(m.failure()));
  refreshRows();

  // The footer's left slot: the first that holds.
  const auto converting = m.convertingRows();
  // The branches only set flags and text, and the visibility is applied once below, so whatever an
  // earlier state showed is hidden again.
  bool note = false, lutLinks = false, select = false;
  // A failure comes first, even while clips are converting. It uses the footer only when there are
  // rows; without them the failure page in the centre carries the message.
  if (phase == Phase::failed && haveRows) {
    note = true;
    footerNote_->setText(QStringLiteral("\u26A0 ") + QString::fromStdString(m.failure()));
    // Each branch with a note sets its own colour, since the label is shared and would otherwise
    // keep the one from the state before.
    footerNote_->setStyleSheet(QStringLiteral("color: #ff9500"));
  } else if (!converting.empty() && m.needsLUT()) {
    note = lutLinks = true;
    footerNote_->setText(QStringLiteral("Converting with Brevanto's approximate D-Log M curve. For DJI's exact one:"));
    footerNote_->setStyleSheet(
        QStringLiteral("color: %1").arg(DesignColor::secondary(palette()).name(QColor::HexArgb)));
  } else if (!converting.empty()) {
    note = true;
    footerNote_->setText(QStringLiteral("\u2713 Converting with your DJI LUT"));
    footerNote_->setStyleSheet(
        QStringLiteral("color: %1").arg(DesignColor::secondary(palette()).name(QColor::HexArgb)));
  } else if (haveRows) {
    // The selection link appears only when no note needs the slot, so it is absent while any row
    // converts.
    select = true;
  }
  footerNote_->setVisible(note);
  download_->setVisible(lutLinks);
  addCube_->setVisible(lutLinks);
  selectAll_->setVisible(select);
  selectAll_->setText(m.selectedRows().size() == m.rows().size() ? QStringLiteral("Select None")
                                                                 : QStringLiteral("Select All"));
  // The two labels differ in width, so the layout is told to measure the link again.
  selectAll_->updateGeometry();

  const std::size_t selected = m.selectedRows().size();
  importing_->setVisible(phase == Phase::importing);
  if (phase == Phase::importing)
    import_->setText(QStringLiteral("Importing\u2026"));
  else if (selected == 1)
    import_->setText(QStringLiteral("Import 1 Clip"));
  else
    import_->setText(QStringLiteral("Import %1 Clips").arg(selected));
  // An open flat-look question blocks the import until it is answered, as do a running scan, a
  // running import and an empty selection. A failed phase does not, so clips still listed can be
  // imported.
  import_->setEnabled(selected > 0 && phase != Phase::importing && phase != Phase::scanning && flat.empty());
  import_->updateGeometry();
}

// Brings the row widgets in line with the model. Changes inside a row, such as its selection, only
// update the existing widget; a different set or order of ids rebuilds them all.
void DroneImportSheet::refreshRows() {
  const auto& rows = model_->rows();
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id());
  // Comparing ids first matters because a rebuild restarts the fade of every row. Without the
  // test, each click on a checkbox would make the whole list arrive again.
  if (ids != shownIds_) {
    // Deletion is deferred because a refresh can start inside a click on one of these very rows,
    // and that widget must outlive its own handler. The old widgets stay in the layout until then.
    for (DroneClipRow* widget : rowWidgets_) widget->deleteLater();
    rowWidgets_.clear();
    for (const std::string& id : ids) {
      auto* widget =
          new DroneClipRow([this, id] { model_->toggle(id); }, [this, id](bool on) { model_->setConvert(id, on); });
      // The last item is the stretch, so count() - 1 puts the row after the earlier ones and above
      // the stretch.
      list_->insertWidget(list_->count() - 1, widget);
      // Rows cascade in, the delay capped at ten rows (0.3 s) however long the list.
      widget->arrive(static_cast<int>(std::min<std::size_t>(rowWidgets_.size(), 10)) * 30, reduceMotion_);
      // Added after arrive(), so the size used for the delay is the row's own index: the first
      // waits 0 ms, the fourth 90 ms.
      rowWidgets_.push_back(widget);
    }
    shownIds_ = ids;
  }
  // Runs on both paths, and new widgets get their content only here. Equal id lists mean equal
  // lengths, so the index fits both vectors.
  for (std::size_t i = 0; i < rows.size(); ++i) rowWidgets_[i]->show(rows[i]);
}

}  // namespace brevanto
