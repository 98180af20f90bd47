/*
 * Lays out the music sheet once, then keeps its widgets in step with a few state fields. A search
 * replaces items_ and showItems() rebuilds the rows from it; playing_ and adding_ are shown by
 * showRowStates(), which updates the existing rows without rebuilding them. search() and add() are
 * coroutines that may outlive the dialog, so both hold a QPointer to it and check that before
 * touching a member after their await. Outside work comes in through the Environment, and an empty
 * function or player there turns the matching action into a no-op.
 */
#include "editor/inspector/LibraryBrowser.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

constexpr int kPadding = 24;
constexpr int kGap = 12;
constexpr int kListHeight = 280;
constexpr int kPlaySymbol = 20;
constexpr std::size_t kTagsShown = 4;

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// output_ is declared before player_ so that it is destroyed after it: the player only points at
// the output and does not own it.
class MediaPreviewPlayer : public PreviewPlayer {
 public:
  MediaPreviewPlayer() { player_.setAudioOutput(&output_); }
  void play(const QUrl& url) override {
    // Setting a new source drops the earlier track, so going from one preview to the next needs no
    // pause() in between.
    player_.setSource(url);
    player_.play();
  }
  void pause() override { player_.pause(); }
  bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }

 private:
  QAudioOutput output_;
  QMediaPlayer player_;
};

// The project and the item are taken by value, so they live in the coroutine's frame for as long
// as the tool runs. tools is a bare pointer and must outlive the call; when it is null the caller
// gets a failure whose text the sheet shows.
QCoro::Task<ToolResult> addThroughRegistry(ToolRegistry* tools, std::string project, LibraryItem item) {
  if (!tools) co_return ToolResult::failure("The assistant's tools aren't ready yet; try again in a moment.");
  // The call below passes only the id, so the full item has to be in the cache before the tool
  // starts.
  tools->libraryCache[item.id] = item;
  std::string name = "add_music";
  Json arguments{{"project", project}, {"track_id", item.id}};
  auto calling = tools->call(std::move(name), std::move(arguments), ToolCallContext::person());
  co_return co_await std::move(calling);
}

}  // namespace

std::unique_ptr<PreviewPlayer> makeMediaPreviewPlayer() { return std::make_unique<MediaPreviewPlayer>(); }

// These lower-case words are sent to the search as they stand; the constructor capitalises them
// for display only.
const std::vector<std::string>& LibraryBrowser::moods() {
  static const std::vector<std::string> list{"upbeat", "calm", "inspiring", "happy", "dramatic", "dark", "chill"};
  return list;
}

// The player is left null here, and togglePreview() does nothing until the caller sets one.
LibraryBrowser::Environment LibraryBrowser::standard(ToolRegistry* tools, std::filesystem::path project,
                                                     LumastoLibrary::Environment library) {
  Environment e;
  auto shared = std::make_shared<LumastoLibrary>(std::move(library));
  // A coroutine lambda's captures live in the closure, which goes away with the browser's
  // environment_, while its parameters and locals live in the coroutine frame. That is why the
  // library is copied into a local before the await.
  e.search = [shared](std::string query,
                      std::map<std::string, std::string> filters) -> QCoro::Task<std::vector<LibraryItem>> {
    auto keep = shared;  // alive while the request runs, even when the browser closes
    auto asking = keep->search(LibraryItem::Kind::music, std::move(query), std::move(filters));
    co_return co_await std::move(asking);
  };
  // This lambda is no coroutine itself: it hands copies to addThroughRegistry(), so nothing
  // captured here is read once that call has suspended.
  e.add = [tools, project = project.string()](LibraryItem item) {
    return addThroughRegistry(tools, project, std::move(item));
  };
  return e;
}

std::string LibraryBrowser::tagsLine(const LibraryItem& item) {
  std::string line;
  for (std::size_t i = 0; i < item.tags.size() && i < kTagsShown; ++i) line += (i ? " \u00B7 " : "") + item.tags[i];
  return line;
}

// The fraction of a millisecond is dropped before the division, so 61999.7 ms is passed on as
// 61.999 s. NaN and infinity count as 0.
std::string LibraryBrowser::lengthText(double durationMs) {
  return formatElapsed(std::isfinite(durationMs) ? std::floor(durationMs) / 1000 : 0);
}

bool LibraryBrowser::playable(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

LibraryBrowser::LibraryBrowser(Environment environment, QWidget* parent)
    : QDialog(parent), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("libraryBrowser"));
  setWindowTitle(QStringLiteral("Music"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(kGap);

  auto* title = new QLabel(QStringLiteral("Music"), this);
  title->setFont(DesignFont::headline());
  column->addWidget(title);

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(8);
  query_ = new QLineEdit(this);
  query_->setPlaceholderText(QStringLiteral("Search titles and artists"));
  query_->setClearButtonEnabled(true);
  mood_ = new QComboBox(this);
  mood_->setAccessibleName(QStringLiteral("Mood"));
  // The empty data string stands for no mood, which filters() turns into an empty map.
  mood_->addItem(QStringLiteral("Any mood"), QString());
  for (const auto& m : moods()) {
    QString shown = qtext(m);
    // Indexing the first character needs a non-empty word, so moods() must not hold an empty one.
    shown[0] = shown[0].toUpper();
    mood_->addItem(shown, qtext(m));
  }
  mood_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  searchRow->addWidget(query_, 1);
  searchRow->addWidget(mood_);
  column->addLayout(searchRow);
  connect(query_, &QLineEdit::returnPressed, this, [this] { search(); });
  // Connected after the moods are in: adding the first entry moves the current index from -1 to 0,
  // which would otherwise start a search during construction.
  connect(mood_, &QComboBox::currentIndexChanged, this, [this] { search(); });

  statusRow_ = new QWidget(this);
  auto* statusLine = new QHBoxLayout(statusRow_);
  statusLine->setContentsMargins(0, 0, 0, 0);
  statusLine->setSpacing(4);
  statusIcon_ = new QLabel(statusRow_);
  statusIcon_->setPixmap(Symbols::pixmap("exclamationmark.triangle", 11, DesignColor::warning(), 2));
  status_ = new QLabel(statusRow_);
  status_->setFont(DesignFont::caption());
  // The text can come from a failed request or tool, so it is shown literally and not read as rich
  // text.
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  QPalette orange = status_->palette();
  orange.setColor(QPalette::WindowText, DesignColor::warning());
  status_->setPalette(orange);
  statusLine->addWidget(statusIcon_, 0, Qt::AlignTop);
  statusLine->addWidget(status_, 1);
  column->addWidget(statusRow_);
  progress_ = new QProgressBar(this);
  // An empty range makes the bar a busy indicator, as a search reports no progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  column->addWidget(progress_);

  list_ = new QListWidget(this);
  list_->setMinimumHeight(kListHeight);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  column->addWidget(list_, 1);

  auto* footer = new QHBoxLayout;
  auto* from =
      new QLabel(QStringLiteral("From your lumasto library. CC BY tracks add their credit to the description."), this);
  from->setFont(DesignFont::caption());
  QPalette secondary = from->palette();
  secondary.setColor(QPalette::WindowText, DesignColor::secondary(palette()));
  from->setPalette(secondary);
  done_ = new QPushButton(QStringLiteral("Done"), this);
  // Push buttons in a dialog are auto-default unless told otherwise, and Return in the search
  // field could then press Done and close the sheet.
  done_->setAutoDefault(false);
  connect(done_, &QPushButton::clicked, this, [this] { reject(); });
  footer->addWidget(from, 1);
  footer->addWidget(done_);
  column->addLayout(footer);
  // With no error and nothing loading, this hides both the message row and the bar.
  showStatus();
}

// Covers a browser destroyed without passing through done().
LibraryBrowser::~LibraryBrowser() {
  if (environment_.player) environment_.player->pause();
}

// Only the first show searches; a sheet hidden and shown again keeps its list.
void LibraryBrowser::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!searchedOnce_) {
    searchedOnce_ = true;
    search();
  }
}

void LibraryBrowser::done(int result) {
  // Done, Escape and a track added all end here: the preview stops with the sheet.
  if (environment_.player) environment_.player->pause();
  QDialog::done(result);
}

std::map<std::string, std::string> LibraryBrowser::filters() const {
  const std::string mood = mood_->currentData().toString().toStdString();
  if (mood.empty()) return {};
  return {{"mood", mood}};
}

// The query and mood are read before the first suspension, so typing while the request runs does
// not change it. Without a search function it returns before loading_ is raised, so the bar cannot
// be left showing.
QCoro::Task<> LibraryBrowser::search() {
  QPointer<LibraryBrowser> self(this);
  if (!environment_.search) co_return;
  ++loading_;
  showStatus();
  std::vector<LibraryItem> found;
  std::optional<std::string> failure;
  // The await is inside the try, so an error thrown while starting the request and one thrown
  // while it runs are both caught.
  try {
    auto asking = environment_.search(query_->text().toStdString(), filters());
    found = co_await std::move(asking);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The dialog may have been deleted during the await; the locals are in the coroutine frame, but
  // no member may be touched then.
  if (!self) co_return;
  // Overlapping searches each write what they found: the last to finish wins.
  if (failure) {
    error_ = failure;
  } else {
    // Success replaces the list and clears an older error; an empty result is reported through
    // error_ too.
    items_ = std::move(found);
    error_ = items_.empty() ? std::optional<std::string>(kNothingMatches) : std::nullopt;
    showItems();
  }
  loading_ = 0;
  showStatus();
}

// A second press on the playing track stops it. An address that cannot be played returns early and
// leaves the current preview and its mark as they are.
void LibraryBrowser::togglePreview(const LibraryItem& item) {
  if (!environment_.player) return;
  if (playing_ == item.id) {
    environment_.player->pause();
    playing_.reset();
  } else {
    // Strict parsing makes a malformed address invalid, where the tolerant mode would try to
    // repair it.
    const QUrl url(qtext(item.url), QUrl::StrictMode);
    if (!playable(url)) return;
    environment_.player->play(url);
    playing_ = item.id;
  }
  showRowStates();
}

// The item is taken by value because a search finishing meanwhile rebuilds the rows, whose click
// handlers hold the other copies. adding_ doubles as the lock: it is set before the await, so a
// second Use returns at once.
QCoro::Task<> LibraryBrowser::add(LibraryItem item) {
  QPointer<LibraryBrowser> self(this);
  if (adding_ || !environment_.add) co_return;
  adding_ = item.id;
  if (environment_.player) environment_.player->pause();
  showRowStates();
  auto adding = environment_.add(item);
  const ToolResult result = co_await std::move(adding);
  if (!self) co_return;
  adding_.reset();
  if (result.ok) {
    accept();
    co_return;
  }
  error_ = result.text;
  showStatus();
  showRowStates();
}

// An error takes precedence over the busy bar, so the two are never visible together.
void LibraryBrowser::showStatus() {
  statusRow_->setVisible(error_.has_value());
  if (error_) status_->setText(qtext(*error_));
  progress_->setVisible(!error_ && loading_ > 0);
}

// Clearing the list disposes of the row widgets, so the button pointers are dropped with it. The
// buttons are pushed in the order of items_, and showRowStates() pairs them by index.
void LibraryBrowser::showItems() {
  list_->clear();
  playButtons_.clear();
  useButtons_.clear();
  const QColor secondary = DesignColor::secondary(palette());
  for (const LibraryItem& item : items_) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(8);
    auto* play = new QPushButton(row);
    play->setFlat(true);
    play->setCursor(Qt::PointingHandCursor);
    play->setIconSize(QSize(kPlaySymbol, kPlaySymbol));
    play->setFixedSize(kPlaySymbol + 8, kPlaySymbol + 8);
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    auto* title = new QLabel(qtext(item.title), row);
    title->setTextFormat(Qt::PlainText);
    auto* tags = new QLabel(qtext(tagsLine(item)), row);
    tags->setTextFormat(Qt::PlainText);
    tags->setFont(DesignFont::caption());
    QPalette dim = tags->palette();
    dim.setColor(QPalette::WindowText, secondary);
    tags->setPalette(dim);
    words->addWidget(title);
    words->addWidget(tags);
    line->addWidget(play);
    line->addLayout(words, 1);
    if (item.durationMs) {
      auto* length = new QLabel(qtext(lengthText(*item.durationMs)), row);
      length->setFont(DesignFont::digits(11, QFont::Normal));
      length->setPalette(dim);
      line->addWidget(length);
    }
    auto* use = new QPushButton(QStringLiteral("Use"), row);
    // Keeps Return in the search field from pressing Use.
    use->setAutoDefault(false);
    line->addWidget(use);
    // The handlers capture their own copy of the item, so they do not depend on items_ staying
    // unchanged.
    connect(play, &QPushButton::clicked, this, [this, item] { togglePreview(item); });
    connect(use, &QPushButton::clicked, this, [this, item] { add(item); });
    auto* entry = new QListWidgetItem(list_);
    // A list entry does not take its height from the widget set on it, so the hint is passed on by
    // hand.
    entry->setSizeHint(row->sizeHint());
    list_->setItemWidget(entry, row);
    playButtons_.push_back(play);
    useButtons_.push_back(use);
  }
  showRowStates();
}

// While one track is being added all Use buttons are disabled, and the one at work reads
// "Adding…".
void LibraryBrowser::showRowStates() {
  const QColor tint = palette().color(QPalette::ButtonText);
  for (std::size_t i = 0; i < items_.size() && i < playButtons_.size(); ++i) {
    const bool on = playing_ == items_[i].id;
    playButtons_[i]->setIcon(QIcon(Symbols::pixmap(on ? "stop.circle.fill" : "play.circle", kPlaySymbol, tint, 2)));
    playButtons_[i]->setAccessibleName(on ? QStringLiteral("Stop") : QStringLiteral("Play"));
    useButtons_[i]->setText(adding_ == items_[i].id ? QStringLiteral("Adding\u2026") : QStringLiteral("Use"));
    useButtons_[i]->setEnabled(!adding_);
  }
}

// A negative row or one past the end gives null.
QPushButton* LibraryBrowser::playButton(int row) const {
  return row >= 0 && std::size_t(row) < playButtons_.size() ? playButtons_[std::size_t(row)] : nullptr;
}
QPushButton* LibraryBrowser::useButton(int row) const {
  return row >= 0 && std::size_t(row) < useButtons_.size() ? useButtons_[std::size_t(row)] : nullptr;
}

}  // namespace brevanto
