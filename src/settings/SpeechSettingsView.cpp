/*
 * Lets the person choose the spoken language and download, import or remove the Indian-language
 * model. The members progress_, busy_, model_ and problem_ are the view's state: each action
 * changes them on the main thread and then calls refresh(), which copies them into the widgets.
 * Work on other threads takes copies and posts its result to the application object, where a
 * QPointer tells whether the view still exists. Downloads also carry a number, so what an older
 * one reports is dropped once a newer one has begun.
 */
#include "settings/SpeechSettingsView.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include "app/AppModel.h"
#include "app/SpeechLanguageSetting.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "design/MiniSpinner.h"
#include "design/Symbols.h"
#include "foundation/Error.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsParts.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/IndicEngineHost.h"

namespace brevanto {

namespace {

using IndicModelDownloader::Progress;

constexpr std::string_view kFooter =
    "A recording's own language is in its transcript: Re-transcribe in\u2026 changes it.";
constexpr std::string_view kAbout =
    "AI4Bharat IndicConformer, on this computer's processor. One download covers all 22 languages; audio "
    "never leaves the computer.";

SpeechLanguageChoice storedChoice(const Settings& settings) { return currentSpeechLanguageChoice(settings); }

}  // namespace

// ---- the tables ---------------------------------------------------------------------

QString SpeechSettingsView::displayName(const std::string& identifier) {
  // The model's own table has the first say, then the system; an identifier neither knows is shown
  // as it stands.
  if (const auto language = SpeechLanguage::find(identifier)) return QString::fromStdString(language->name);
  if (const auto name = systemDisplayName(identifier)) return QString::fromStdString(*name);
  return QString::fromStdString(identifier);
}

// Expects a choice that is device, automatic or a named language. The first two must be ruled out
// before languageIdentifier() is dereferenced below, as it is a pointer that only a named language
// is sure to fill.
QString SpeechSettingsView::explanation(const SpeechLanguageChoice& choice, bool modelInstalled) {
  if (choice.isDevice())
    return QStringLiteral(
        "New recordings are transcribed in this computer's language, with whisper.cpp or PocketSphinx.");
  if (choice.isAutomatic())
    return modelInstalled ? QStringLiteral(
                                "The first 15 seconds decide: an Indian language goes to IndicConformer "
                                "and shows as detected; anything else uses this computer's language.")
                          : QStringLiteral(
                                "Detecting needs the Indian-language model below; until then, this "
                                "computer's language is used.");
  const std::string& identifier = *choice.languageIdentifier();
  if (const auto language = SpeechLanguage::find(identifier)) {
    const QString name = QString::fromStdString(language->name);
    return modelInstalled ? name + QStringLiteral(
                                       " is transcribed on this computer with IndicConformer. There's no "
                                       "punctuation yet, so captions break on pauses.")
                          : name + QStringLiteral(" needs the Indian-language model below.");
  }
  return displayName(identifier) + QStringLiteral(" is transcribed with whisper.cpp or PocketSphinx.");
}

// Drops the tags the model's table already covers, so that a language does not appear twice in the
// menu. The order of the rest is kept. It uses no member, which is why the worker in showEvent()
// can call it.
std::vector<std::string> SpeechSettingsView::systemTags(const std::vector<std::string>& supported) {
  std::vector<std::string> kept;
  for (const std::string& tag : supported)
    if (!SpeechLanguage::find(tag)) kept.push_back(tag);
  return kept;
}

double SpeechSettingsView::fraction(const Progress& progress) {
  // A total that is not known yet would otherwise divide by zero; the bar stays at the start
  // instead.
  if (progress.total <= 0) return 0;
  // 285 of 570 bytes gives 0.5; 600 of 570 is held at 1.0, so the bar can't run past its end.
  return std::min(1.0, static_cast<double>(progress.bytes) / static_cast<double>(progress.total));
}

QString SpeechSettingsView::bytes(std::int64_t count) {
  // SI units with no decimals: 570,000,000 reads as 570 MB in an English locale.
  return QLocale().formattedDataSize(count, 0, QLocale::DataSizeSIFormat);
}

// A pal8 model of version 1.2 with 570,000,000 bytes gives "8-bit build 1.2 · 570 MB". A model
// without a version leaves that word out.
QString SpeechSettingsView::buildLine(const IndicModelStore::Installed& model) {
  QString line = model.build == IndicModelStore::Build::pal8 ? QStringLiteral("8-bit") : QStringLiteral("16-bit");
  line += QStringLiteral(" build");
  if (model.version) line += QStringLiteral(" ") + QString::fromStdString(*model.version);
  return line + QStringLiteral(" \u00b7 ") + bytes(model.bytes);
}

// ---- building -----------------------------------------------------------------------

SpeechSettingsView::SpeechSettingsView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("speechSettings"));
  // What is on disk is read once here; after that the download, the import and the removal each
  // update model_ themselves.
  model_ = IndicModelStore::installed(modelFolder());
  // The question is kept in a member, so it can be replaced without touching the button.
  // Cancelling gives no folder, and the button's handler then does nothing.
  chooseFolder = [this]() -> std::optional<std::filesystem::path> {
    QFileDialog panel(this, QStringLiteral("Choose the folder with IndicConformerCTC-pal8 (or -fp16) and its "
                                           "vocab.json, language_columns.json, preprocessor and assets files."));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Add Model"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().front().toStdString());
  };
  confirmRemove = [this] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove the Indian-language speech model?"),
                    QStringLiteral("Transcripts you have keep their words. Transcribing an Indian language again "
                                   "needs the model back."),
                    QMessageBox::Cancel, this);
    QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    box.exec();
    // Just a press on Remove counts as consent; Cancel, Escape and closing the box all give false.
    return box.clickedButton() == remove;
  };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);

  // Made without a parent: section() puts it into its box, which then owns it.
  auto* choiceForm = new SettingsForm;
  language_ = new QComboBox(choiceForm);
  language_->setObjectName(QStringLiteral("spokenLanguage"));
  language_->setAccessibleName(QStringLiteral("Spoken language"));
  choiceForm->addRow(SettingsForm::title(QStringLiteral("Spoken language"), {}, choiceForm), language_);
  explanation_ = SettingsForm::caption({}, choiceForm);
  explanation_->setObjectName(QStringLiteral("speechExplanation"));
  choiceForm->addRow(explanation_, nullptr);
  auto* footer = SettingsForm::footer(qtext(kFooter), true);
  column->addWidget(section(this, {}, choiceForm, {footer}, QStringLiteral("languageSection")));
  fillMenu();
  // activated comes from the person's choice alone, so the index that fillMenu() sets does not
  // write the setting.
  connect(language_, &QComboBox::activated, this, [this](int index) {
    const QString stored = language_->itemData(index).toString();
    // Entries without data, as separators are, have nothing to store.
    if (stored.isEmpty()) return;
    app_.settings().set(SpeechLanguageChoice::settingsKey, stored);
    refresh();
  });

  auto* modelForm = modelForm_ = new SettingsForm;
  // Downloading: the bar, the figures and Cancel.
  bar_ = new QProgressBar;
  bar_->setObjectName(QStringLiteral("downloadBar"));
  // A thousand steps, so the bar moves more smoothly than by whole percents; refresh() scales the
  // fraction to match.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  figures_ = new QLabel;
  figures_->setObjectName(QStringLiteral("downloadFigures"));
  figures_->setFont(DesignFont::digits(11, QFont::Normal));
  auto* cancel = smallButton(QStringLiteral("Cancel"), QStringLiteral("cancelDownload"), nullptr);
  connect(cancel, &QPushButton::clicked, this, [this] { cancelDownload(); });
  downloading_ = rowOf(modelForm, {bar_, figures_, cancel});
  downloading_->setObjectName(QStringLiteral("downloadingRow"));
  // The four entries of rowIndex_ follow the order of forms in refresh(): downloading, copying,
  // missing, installed. Changing one order means changing the other.
  rowIndex_[0] = modelForm->addRow(downloading_, nullptr);
  // Copying a folder.
  busyText_ = SettingsForm::caption({});
  busyText_->setObjectName(QStringLiteral("busyText"));
  busyRow_ = rowOf(modelForm, {new MiniSpinner(12), busyText_, nullptr});
  busyRow_->setObjectName(QStringLiteral("busyRow"));
  rowIndex_[1] = modelForm->addRow(busyRow_, nullptr);
  // Not installed.
  auto* add = smallButton(QStringLiteral("Add Model from Folder\u2026"), QStringLiteral("addModel"), nullptr);
  connect(add, &QPushButton::clicked, this, [this] {
    if (const auto folder = chooseFolder ? chooseFolder() : std::nullopt) installFrom(*folder);
  });
  download_ = smallButton(QStringLiteral("Download"), QStringLiteral("downloadModel"), nullptr);
  connect(download_, &QPushButton::clicked, this, [this] {
    // Asked again at the press, since the setting may have changed after the button was last
    // shown.
    if (const auto url = manifestURL()) startDownload(*url);
  });
  missingRow_ =
      rowOf(modelForm,
            {SettingsForm::titleWithCaption(QStringLiteral("Not installed"), QStringLiteral("About 570 MB"), nullptr),
             nullptr, add, download_});
  missingRow_->setObjectName(QStringLiteral("missingRow"));
  rowIndex_[2] = modelForm->addRow(missingRow_, nullptr);
  // Installed.
  auto* installed = new QLabel(QStringLiteral("Installed"));
  installed->setFont(DesignFont::body());
  QPalette green = installed->palette();
  green.setColor(QPalette::WindowText, DesignColor::success());
  installed->setPalette(green);
  auto* check = new QLabel;
  check->setPixmap(Symbols::pixmap("checkmark.circle.fill", 14, DesignColor::success(), devicePixelRatioF()));
  build_ = new QLabel;
  build_->setObjectName(QStringLiteral("buildLine"));
  build_->setFont(DesignFont::digits(11, QFont::Normal));
  auto* label = new QWidget;
  auto* labelColumn = new QVBoxLayout(label);
  labelColumn->setContentsMargins(0, 0, 0, 0);
  labelColumn->setSpacing(1);
  labelColumn->addWidget(rowOf(label, {check, installed, nullptr}));
  labelColumn->addWidget(build_);
  auto* remove = smallButton(QStringLiteral("Remove\u2026"), QStringLiteral("removeModel"), nullptr);
  connect(remove, &QPushButton::clicked, this, [this] {
    if (confirmRemove && confirmRemove()) removeModel();
  });
  installedRow_ = rowOf(modelForm, {label, nullptr, remove});
  installedRow_->setObjectName(QStringLiteral("installedRow"));
  rowIndex_[3] = modelForm->addRow(installedRow_, nullptr);
  problemLine_ = orangeLine(QStringLiteral("modelProblem"), this);
  problemLine_->setTextFormat(Qt::PlainText);
  auto* about = SettingsForm::footer(qtext(kAbout), true);
  problemLine_->setParent(nullptr);
  column->addWidget(section(this, QStringLiteral("Indian-language speech model"), modelForm, {problemLine_, about},
                            QStringLiteral("modelSection")));
  column->addStretch(1);
  // Has to come last: it writes to widgets of both sections and hides three of the four model
  // rows.
  refresh();
}

SpeechSettingsView::~SpeechSettingsView() {
  // The download's coroutine can outlive the view. It is asked to stop here, and its QPointer
  // keeps it from touching the deleted view when it ends.
  if (stop_) stop_->request_stop();
}

std::filesystem::path SpeechSettingsView::modelFolder() const {
  return IndicModelStore::directory(app_.supportFolder());
}

std::optional<QUrl> SpeechSettingsView::manifestURL() const {
  // An unset key is passed on as no value, which differs from a key stored with empty text.
  std::optional<std::string> setting;
  if (app_.settings().contains(IndicModelStore::manifestURLKey))
    setting = app_.settings().text(IndicModelStore::manifestURLKey, "");
  return IndicModelStore::manifestURL(setting);
}

// Rebuilds the whole menu, at construction and again when the system's languages arrive. Clearing
// loses the selection, so it is taken from the setting afterwards, and signals stay blocked so
// that listeners don't see the steps in between.
void SpeechSettingsView::fillMenu() {
  const QSignalBlocker quiet(language_);
  language_->clear();
  language_->addItem(QStringLiteral("This computer's language"), QStringLiteral("device"));
  language_->addItem(QStringLiteral("Detect automatically"), QStringLiteral("auto"));
  language_->insertSeparator(language_->count());
  // The item's data is what gets stored: a language with the code hi is kept as hi-IN.
  for (const SpeechLanguage& language : SpeechLanguage::all())
    language_->addItem(QString::fromStdString(language.name) + QStringLiteral(" \u00b7 ") +
                           QString::fromStdString(language.nativeName),
                       QString::fromStdString(language.code) + QStringLiteral("-IN"));
  if (!systemTags_.empty()) {
    language_->insertSeparator(language_->count());
    for (const std::string& tag : systemTags_) language_->addItem(displayName(tag), QString::fromStdString(tag));
  }
  const SpeechLanguageChoice choice = storedChoice(app_.settings());
  // findData() gives -1 when no entry carries the value. That can happen for a system language
  // such as fr-FR before the lookup in showEvent() has answered; the branch below then adds it at
  // the end.
  const int index = language_->findData(QString::fromStdString(choice.storedValue()));
  if (index >= 0) {
    language_->setCurrentIndex(index);
  } else if (const std::string* identifier = choice.languageIdentifier()) {
    // A stored language the menu does not list (yet): shown as it is.
    language_->addItem(displayName(*identifier), QString::fromStdString(*identifier));
    language_->setCurrentIndex(language_->count() - 1);
  }
}

// Copies the state into the widgets and changes none of it, so it can be called after any change
// and as often as needed.
void SpeechSettingsView::refresh() {
  explanation_->setText(explanation(storedChoice(app_.settings()), model_.has_value()));
  // The model row in exactly one of its four forms.
  const bool forms[] = {progress_.has_value(), !progress_ && busy_, !progress_ && !busy_ && !model_,
                        !progress_ && !busy_ && model_};
  for (int i = 0; i < 4; ++i) modelForm_->setRowVisible(rowIndex_[i], forms[i]);
  // Without a manifest address there is nothing to download, and adding a folder is the way left.
  download_->setVisible(manifestURL().has_value());
  if (progress_) {
    bar_->setValue(static_cast<int>(fraction(*progress_) * 1000));
    figures_->setText(bytes(progress_->bytes) + QStringLiteral(" of ") + bytes(progress_->total));
  }
  if (busy_) busyText_->setText(*busy_);
  if (model_) build_->setText(buildLine(*model_));
  problemLine_->setVisible(problem_.has_value());
  problemLine_->setText(problem_.value_or(QString()));
}

void SpeechSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The system recogniser's languages, looked up off the main thread.
  QPointer<SpeechSettingsView> self(this);
  // Runs on a pool thread. The lambda carries self along without looking into it; it is read on
  // the main thread, where widgets are deleted.
  QThreadPool::globalInstance()->start([self] {
    auto tags = systemTags(AppleSpeechEngine::supportedLocales());
    QMetaObject::invokeMethod(
        qApp,
        [self, tags = std::move(tags)] {
          // The lookup runs at each showing, but the menu is rebuilt just when the list has
          // changed.
          if (!self || tags == self->systemTags_) return;
          self->systemTags_ = tags;
          self->fillMenu();
        },
        Qt::QueuedConnection);
  });
}

void SpeechSettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Switching to another tab hides this view too, so a download runs only while the tab is
  // showing.
  cancelDownload();
}

// ---- the model ----------------------------------------------------------------------

void SpeechSettingsView::report(const Progress& progress) {
  // A report that comes after the end (done, failed or paused) changes nothing.
  if (!progress_) return;
  progress_ = progress;
  refresh();
}

void SpeechSettingsView::startDownload(const QUrl& manifest) {
  // progress_ stays set until downloadModel() has ended, so after Cancel a new download can't
  // begin before the old one is finished.
  if (progress_) return;
  problem_.reset();
  // An empty report brings up the download row at once, before the downloader has sent anything.
  progress_ = Progress{};
  refresh();
  // A new source for each download, since a stop once requested can't be taken back.
  auto stop = std::make_shared<std::stop_source>();
  stop_ = stop;
  // Marks the reports and the result of this download; whatever carries an older number is
  // dropped.
  const int number = ++downloadNumber_;
  const std::filesystem::path store = modelFolder();
  QPointer<SpeechSettingsView> self(this);
  // The newest report waits in one slot, and at most one delivery is on its way: the
  // bar takes about ten a second whatever the downloader sends, and the last report
  // of a burst still arrives.
  struct Latest {
    std::mutex mutex;
    Progress progress;
    bool queued = false;
    // Starts at the clock's epoch, so the first report normally finds the interval long past and
    // leaves without a wait.
    std::chrono::steady_clock::time_point sent{};
  };
  // Shared by the handler and by deliveries still on their way; the last of them frees it.
  auto latest = std::make_shared<Latest>();
  auto deliver = [self, number, latest] {
    Progress shown;
    {
      std::lock_guard lock(latest->mutex);
      shown = latest->progress;
      // Cleared under the same lock as the copy. A report that comes later therefore sees no
      // delivery pending and queues its own, so none is lost between the two steps.
      latest->queued = false;
      latest->sent = std::chrono::steady_clock::now();
    }
    // Outside the lock, so the downloader does not wait while the widgets are updated.
    if (self && self->downloadNumber_ == number) self->report(shown);
  };
  // Touches just the shared slot, under its mutex, and leaves the view to deliver(), so it does
  // not matter which thread reports.
  auto handler = [latest, deliver](const Progress& p) {
    std::chrono::milliseconds wait{0};
    {
      std::lock_guard lock(latest->mutex);
      latest->progress = p;
      // The delivery already on its way will pick up the value just written.
      if (latest->queued) return;
      latest->queued = true;
      const auto since =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - latest->sent);
      // What is left of the interval since the last delivery: with an interval of 100 ms and 30 ms
      // gone, the wait is 70 ms; with 250 ms gone it is 0.
      wait = std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(kProgressEveryMs) - since);
    }
    // Goes to the main thread first, whose event loop then runs the timer and calls deliver()
    // there.
    QMetaObject::invokeMethod(
        qApp, [wait, deliver] { QTimer::singleShot(wait, qApp, deliver); }, Qt::QueuedConnection);
  };
  // The application object is the context, so the task is not tied to the view. The arguments are
  // taken by value, because startDownload() returns while the coroutine is still waiting and
  // references to its locals would dangle.
  QCoro::connect(downloadModel(self, number, manifest, store, stop, handler), qApp, [] {});
}

// Awaited on this thread; the downloader keeps its events going.
QCoro::Task<> SpeechSettingsView::downloadModel(QPointer<SpeechSettingsView> self, int number, QUrl manifest,
                                                std::filesystem::path store, std::shared_ptr<std::stop_source> stop,
                                                IndicModelDownloader::ProgressHandler handler) {
  std::optional<IndicModelStore::Installed> installed;
  std::optional<std::string> failure;
  bool paused = false;
  try {
    auto installing = IndicModelDownloader::install(manifest, store, std::move(handler), stop->get_token());
    installed = co_await std::move(installing);
  } catch (const IndicModelDownloader::Cancelled&) {
    // Caught apart from the other exceptions, so a stop shows the paused sentence and not an error
    // text.
    paused = true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // While this was waiting, the view may have been deleted or a newer download begun; either way
  // the state is no longer this download's to change.
  if (!self || self->downloadNumber_ != number) co_return;
  self->progress_.reset();
  // After a pause or a failure model_ keeps what it had, so an installed model goes on being
  // shown.
  if (installed) self->model_ = installed;
  if (paused) self->problem_ = qtext(kPausedSentence);
  if (failure) self->problem_ = QString::fromStdString(*failure);
  self->refresh();
}

void SpeechSettingsView::cancelDownload() {
  // Just a request: the row stays until the downloader notices it and downloadModel() clears
  // progress_. Asking twice, or after the end, does no harm.
  if (stop_) stop_->request_stop();
}

void SpeechSettingsView::installFrom(const std::filesystem::path& folder) {
  problem_.reset();
  busy_ = qtext(kCopying);
  refresh();
  QPointer<SpeechSettingsView> self(this);
  // Worked out before the worker starts, because modelFolder() reads the application model through
  // this view.
  const std::filesystem::path store = modelFolder();
  (void)QtConcurrent::run([self, folder, store] {
    std::optional<IndicModelStore::Installed> installed;
    std::optional<std::string> failure;
    try {
      installed = IndicModelStore::importModel(folder, store);
    } catch (const std::exception& e) {
      // Copied into a string, as the text of what() goes away with the exception.
      failure = e.what();
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, installed, failure] {
          // Checked on the main thread, so the view can't be deleted between this test and the
          // lines after it.
          if (!self) return;
          self->busy_.reset();
          if (installed) self->model_ = installed;
          if (failure) self->problem_ = QString::fromStdString(*failure);
          self->refresh();
        },
        Qt::QueuedConnection);
  });
}

void SpeechSettingsView::removeModel() {
  problem_.reset();
  // No engine may keep the model in use while its folder goes.
  if (const auto& host = app_.indicHost()) host->unload();
  try {
    IndicModelStore::remove(modelFolder());
  } catch (const std::exception& e) {
    problem_ = QString::fromStdString(e.what());
  }
  // Read from disk again and not simply cleared: if the removal failed, the row shows what the
  // store still finds, with the problem under it.
  model_ = IndicModelStore::installed(modelFolder());
  refresh();
}

}  // namespace brevanto
