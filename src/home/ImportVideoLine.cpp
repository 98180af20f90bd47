/*
 * Builds a row of links that gather local videos, and an event filter that turns files dropped on
 * a widget into a call to the home model's open. Two links run a file dialog through runDialog_
 * and pass a non-empty list to importVideos_; the third opens the drone sheet, whose model calls
 * back into the line for its own dialogs, again through runDialog_. sheet_ and drone_ are set
 * together when the sheet opens and cleared together when it finishes; while sheet_ is set, no
 * second sheet opens.
 */
#include "home/ImportVideoLine.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include "app/AppModel.h"
#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"
#include "director/DroneImportModel.h"
#include "home/DroneImportSheet.h"
#include "home/HomeModel.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Has to match the 0.85 that opacity_ starts with in the header: setHovering animates back to this
// value, so with a mismatch a link would look different before and after its first hover.
constexpr double kRestingOpacity = 0.85;
constexpr double kPressedScale = 0.97;

QLabel* captionLabel(const QString& words, const QColor& colour) {
  auto* label = new QLabel(words);
  label->setFont(DesignFont::caption());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QString videoFilter() {
  QStringList patterns;
  // The list must hold extensions without a dot, as "*." is added here. An entry abc gives "*.abc
  // *.ABC", since a name filter may be matched by case.
  for (const auto extension : HomeModel::kVideoExtensions) {
    patterns << QStringLiteral("*.") + text(extension);
    patterns << QStringLiteral("*.") + text(extension).toUpper();
  }
  return QStringLiteral("Videos (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Drops of local files anywhere on the start screen that no child took for itself.
class StartScreenDrops : public QObject {
 public:
  StartScreenDrops(QWidget* target, HomeModel& model) : QObject(target), model_(model) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      // One usable file is enough to accept the drag: with a folder and a video dragged together,
      // the drop then opens the video alone.
      if (drag->mimeData() && !droppedFiles(*drag->mimeData()).empty()) {
        drag->acceptProposedAction();
        return true;
      }
      return false;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const auto files = drop->mimeData() ? droppedFiles(*drop->mimeData()) : std::vector<fs::path>{};
      // Returning false lets the target's own handling see the event.
      if (files.empty()) return false;
      drop->acceptProposedAction();
      model_.open(files);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  HomeModel& model_;
};

}  // namespace

// ---- LinkButton ------------------------------------------------------------------------------

LinkButton::LinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setFont(DesignFont::caption());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  scaleWhilePressed(this, scale_, kPressedScale);
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

void LinkButton::setHovering(bool hovering) {
  // hovering_ switches at once while opacity_ moves to its target, with update() as the callback
  // that repaints. A repeated value returns early, so a running move isn't started again.
  if (hovering == hovering_) return;
  hovering_ = hovering;
  opacity_.moveTo(
      hovering ? 1.0 : kRestingOpacity, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
}

void LinkButton::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event) {
  setHovering(false);
  QAbstractButton::leaveEvent(event);
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The scale is applied before anything is drawn, so text and focus line shrink together while
  // the widget's own rectangle, which takes the clicks, keeps its size.
  scaleAboutCentre(painter, rect(), scale_.value());
  painter.setFont(font());
  painter.setPen(DesignColor::withOpacity(DesignColor::accent(palette()), opacity_.value()));
  painter.drawText(rect(), Qt::AlignCenter, text());
  if (hasFocus()) {
    painter.setPen(QPen(DesignColor::accent(palette()), 1, Qt::DotLine));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
  }
}

// ---- ImportVideoLine -------------------------------------------------------------------------------

ImportVideoLine::ImportVideoLine(AppModel& app, ImportVideos importVideos, QWidget* parent, RunDialog runDialog)
    : QWidget(parent), app_(app), importVideos_(std::move(importVideos)), runDialog_(std::move(runDialog)) {
  // An empty runDialog gets the modal default: exec() blocks until the dialog closes, and anything
  // but Accepted gives an empty list.
  if (!runDialog_)
    runDialog_ = [](QFileDialog& dialog) {
      std::vector<fs::path> chosen;
      if (dialog.exec() != QDialog::Accepted) return chosen;
      for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
      return chosen;
    };
  setToolTip(text(kHelp));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(4);
  auto* film = new QLabel;
  const int side = QFontMetrics(DesignFont::caption()).height();
  film->setPixmap(Symbols::pixmap("film", side, DesignColor::tertiary(palette()), devicePixelRatioF()));
  row->addWidget(film, 0, Qt::AlignVCenter);
  row->addWidget(captionLabel(text(kPrompt), DesignColor::secondary(palette())), 0, Qt::AlignVCenter);
  chooseFiles_ = new LinkButton(text(kChooseFiles));
  fromVideos_ = new LinkButton(text(kFromVideos));
  fromDrone_ = new LinkButton(text(kFromDrone));
  row->addWidget(chooseFiles_, 0, Qt::AlignVCenter);
  row->addWidget(captionLabel(QStringLiteral("\u00B7"), DesignColor::tertiary(palette())), 0, Qt::AlignVCenter);
  row->addWidget(fromVideos_, 0, Qt::AlignVCenter);
  row->addWidget(captionLabel(QStringLiteral("\u00B7"), DesignColor::tertiary(palette())), 0, Qt::AlignVCenter);
  row->addWidget(fromDrone_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  connect(chooseFiles_, &QAbstractButton::clicked, this, [this] { chooseFiles(Source::files); });
  connect(fromVideos_, &QAbstractButton::clicked, this, [this] { chooseFiles(Source::videosFolder); });
  connect(fromDrone_, &QAbstractButton::clicked, this, &ImportVideoLine::openDroneImport);
}

ImportVideoLine::~ImportVideoLine() {
  // The sheet belongs to the window and can outlive the line. The handler on finished uses drone_
  // and sheet_, so it is cut off before those members go.
  if (sheet_) sheet_->disconnect(this);
}

std::unique_ptr<QFileDialog> ImportVideoLine::makeDialog(Source source, const fs::path& videos, QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setWindowTitle(text(kDialogMessage));
  dialog->setLabelText(QFileDialog::Accept, text(kDialogButton));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(videoFilter());
  if (source == Source::videosFolder && !videos.empty()) dialog->setDirectory(QString::fromStdString(videos.string()));
  return dialog;
}

namespace {

// Folders and files chosen together; a folder chosen is taken, not opened.
class DroneSourceDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    const QStringList chosen = selectedFiles();
    // QFileDialog::accept would enter a chosen folder instead of returning it. When every chosen
    // path exists, this goes straight to QDialog::accept, so a folder counts as an answer; an
    // empty or partly missing choice gets the usual handling.
    if (!chosen.isEmpty() && std::ranges::all_of(chosen, [](const QString& f) { return QFileInfo::exists(f); })) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

std::unique_ptr<QFileDialog> ImportVideoLine::makeDroneDialog(const QString& message, const QString& prompt,
                                                              QWidget* parent) {
  auto dialog = std::make_unique<DroneSourceDialog>(parent);
  dialog->setWindowTitle(message);
  dialog->setLabelText(QFileDialog::Accept, prompt);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The accept() override works in Qt's own dialog; a native one would apply the platform's
  // handling of folders.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  return dialog;
}

void ImportVideoLine::chooseFiles(Source source) {
  auto dialog = makeDialog(source, app_.videosFolder(), window());
  const auto chosen = runDialog_(*dialog);
  if (!chosen.empty()) importVideos_(chosen);
}

void ImportVideoLine::openDroneImport() {
  if (sheet_) return;
  DroneImportModel::Environment e;
  e.tools = &app_.tools();
  e.settings = &app_.settings();
  // Captures the app, not the line, because the model can go on importing after both sheet and
  // line are gone. openProject is looked up at the moment of the call.
  e.openProject = [app = &app_](const fs::path& project) {
    if (app->openProject) app->openProject(project);
  };
  // The dialog callbacks can be called after the line is deleted. The QPointer is null by then,
  // and they answer as if the person had cancelled.
  const QPointer<ImportVideoLine> line(this);
  e.chooseSources = [line](const QString& message, const QString& prompt) -> std::vector<fs::path> {
    if (!line) return {};
    auto dialog = makeDroneDialog(message, prompt, line->window());
    return line->runDialog_(*dialog);
  };
  e.chooseLUT = [line](const QString& message, const QString& prompt) -> std::optional<fs::path> {
    if (!line) return std::nullopt;
    auto dialog = makeDroneDialog(message, prompt, line->window());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Look-up tables (*.cube *.CUBE)"));
    const auto chosen = line->runDialog_(*dialog);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
  };
  // Shared with the tasks it runs, so an import goes on when the sheet closes.
  drone_ = std::make_shared<DroneImportModel>(std::move(e));
  sheet_ = new DroneImportSheet(drone_, ReduceMotion::isOn(), window());
  // The sheet deletes itself on closing, so the finished handler has to clear sheet_ before it
  // dangles.
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->setWindowModality(Qt::WindowModal);
  connect(sheet_, &QDialog::finished, this, [this] {
    // A scan has nothing to show once the sheet is gone; an import goes on.
    if (drone_) drone_->cancelScan();
    // cancelScan comes first, while drone_ is still set. Clearing sheet_ lets openDroneImport make
    // a new sheet; reset() drops only the line's share of the model.
    sheet_ = nullptr;
    drone_.reset();
  });
  sheet_->open();
}

// ---- drops --------------------------------------------------------------------------------------

std::vector<fs::path> droppedFiles(const QMimeData& data) {
  std::vector<fs::path> files;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const fs::path file = url.toLocalFile().toStdString();
    std::error_code ec;
    // The error_code overload makes a path that can't be examined count as no file instead of
    // throwing. Order and duplicates stay as the drop lists them.
    if (fs::is_regular_file(file, ec)) files.push_back(file);
  }
  return files;
}

void acceptStartScreenDrops(QWidget* target, HomeModel& model) {
  // Without this flag Qt sends the target no drag events, and the filter would have nothing to
  // see.
  target->setAcceptDrops(true);
  target->installEventFilter(new StartScreenDrops(target, model));
}

}  // namespace brevanto
