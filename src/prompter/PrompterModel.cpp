/*
 * Keeps the reading place in a script as two linked values, a word cursor and a scroll position,
 * and moves them by clock ticks, heard speech or direct commands. load parses a file and fills the
 * word matcher and the block index that the later steps read. play leads, at once or through a
 * countdown, to beginPlaying, stop ends either, and followClock then decides whether ticks still
 * come. Words become positions through yPosition, which needs the frames a window has measured.
 * Timers and voice handlers that fire late are told apart by a countdown generation and a voice
 * session number.
 */
#include "prompter/PrompterModel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <fmt/format.h>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/analysis/SpeechWords.h"
#include "model/analysis/SpokenForms.h"
#include "prompter/FrameClock.h"

namespace brevanto {

namespace {

// The longest clock step: a stalled timer never makes the reading time jump.
constexpr double kLongestStep = 0.05;
// At this speed the pill steps words at exactly the words-a-minute pace.
constexpr double kReferenceSpeed = 70;
// Voice mode glides this share of the way per second (as 1 - e^(-5 dt)), and
// leaves moves shorter than the smallest glide alone.
constexpr double kGlideRate = 5;
constexpr double kSmallestGlide = 0.05;
// A word counts as reached when it lies at most this far above the position; a
// beat is current when its heading ends at most this far below it.
constexpr double kCursorTolerance = 4;
constexpr double kBeatTolerance = 2;
// Previous beat goes back to the beat's own start when further than this inside it.
constexpr double kWellInsideBeat = 40;
// Used by pace: nothing is judged in the first 20 seconds, then 15 percent over the estimate is
// long and 15 percent under it is fast.
constexpr double kPaceGrace = 20, kLongFactor = 1.15, kFastFactor = 0.85;

// Reports failure as no date instead of throwing, so a file that is missing for a moment makes
// reloadIfChanged skip a turn and keep the script.
std::optional<std::filesystem::file_time_type> modificationDate(const std::filesystem::path& file) {
  std::error_code ec;
  const auto date = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return date;
}

// NaN and infinity go to the fallback before the clamp, because std::clamp would pass a NaN on to
// the layout.
double usable(double value, double lowest, double highest, double fallback) {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lowest, highest);
}

}  // namespace

std::string PrompterModel::readScript(const std::filesystem::path& file) {
  std::string text = readFile(file, ReadBounds(kLargestScriptBytes));
  if (!wellFormedUtf8(text)) throw FileError("The script " + file.filename().string() + " isn't UTF-8 text.", EILSEQ);
  return text;
}

PrompterModel::PrompterModel() : clock_(std::make_unique<FrameClock>([this](double now) { tick(now); })) {
  reloadTimer_ = std::make_unique<QTimer>();
  reloadTimer_->setInterval(1000);
  QObject::connect(reloadTimer_.get(), &QTimer::timeout, this, [this] { reloadIfChanged(); });
  if (QCoreApplication::instance()) reloadTimer_->start();
}

PrompterModel::~PrompterModel() = default;

// Keeps a pointer to the settings, which must outlive their use here. The fields are assigned
// directly and not through the setters, so reading writes nothing back and listeners hear of it
// once, at the end. Sizes are taken as stored; the usable functions bound them when they are read.
void PrompterModel::useSettings(Settings& settings) {
  settings_ = &settings;
  const auto real = [&](std::string_view key, double fallback) { return settings.real(key, fallback); };
  const auto boolean = [&](std::string_view key, bool fallback) { return settings.boolean(key, fallback); };
  mode_ = modeNamed(settings.text(kModeKey, "voice"));
  // The speech language decides whether scripts' numbers and symbols are spoken out.
  SpokenForms::setSpeechLocale(settings.text(kSpeechLocaleKey, ""));
  speed_ = real(kSpeedKey, kDefaultSpeed);
  fontSize_ = real(kFontSizeKey, kDefaultFontSize);
  textWidth_ = real(kTextWidthKey, kDefaultTextWidth);
  readingLine_ = real(kReadingLineKey, kDefaultReadingLine);
  mirrored_ = boolean(kMirroredKey, false);
  showTimer_ = boolean(kShowTimerKey, true);
  floatOnTop_ = boolean(kFloatOnTopKey, true);
  pillFontSize_ = real(kPillFontSizeKey, kDefaultPillFontSize);
  pillLines_ = real(kPillLinesKey, kDefaultPillLines);
  pillWidth_ = real(kPillWidthKey, kDefaultPillWidth);
  pillSizedByUser_ = boolean(kPillSizedByUserKey, false);
  // Recent scripts whose files are gone are left out (and not written back).
  std::vector<std::filesystem::path> recent;
  const QVariant stored = settings.value(kRecentScriptsKey);
  // A value stored as plain text is wrapped into a list of one, so a single path is still found.
  const QStringList files =
      stored.typeId() == QMetaType::QString ? QStringList{stored.toString()} : stored.toStringList();
  for (const QString& file : files) {
    std::error_code ec;
    const std::filesystem::path path(file.toStdString());
    if (!file.isEmpty() && std::filesystem::exists(path, ec)) recent.push_back(path);
  }
  if (recent.size() > kMaxRecentScripts) recent.resize(kMaxRecentScripts);
  recentScripts_ = std::move(recent);
  notify();
}

void PrompterModel::writeSetting(std::string_view key, const QVariant& value) {
  if (settings_) settings_->set(key, value);
}

// --- What the prompter shows.

void PrompterModel::setShown(bool shown) {
  if (isShown_ == shown) return;
  isShown_ = shown;
  notify();
}

void PrompterModel::setRecording(bool recording) {
  if (isRecording_ == recording) return;
  isRecording_ = recording;
  notify();
}

void PrompterModel::setScript(std::optional<std::filesystem::path> script) {
  script_ = std::move(script);
  scriptTitle_ = script_ ? script_->stem().string() : std::string();
  // blocksByID_ points into parsed_, so the two are emptied together.
  parsed_.reset();
  blocksByID_.clear();
  ++scriptGeneration_;
  notify();
}

void PrompterModel::setRecentScripts(std::vector<std::filesystem::path> scripts) {
  if (scripts.size() > kMaxRecentScripts) scripts.resize(kMaxRecentScripts);
  recentScripts_ = std::move(scripts);
  notify();
}

// Puts the file first, drops its older entry and lets the last one fall off when the list is full:
// a, b, c becomes c, a, b after remembering c.
void PrompterModel::remember(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> recent{file};
  for (const auto& p : recentScripts_)
    if (p != file && recent.size() < kMaxRecentScripts) recent.push_back(p);
  recentScripts_ = std::move(recent);
  QStringList list;
  for (const auto& f : recentScripts_) list << QString::fromStdString(f.string());
  writeSetting(kRecentScriptsKey, list);
  notify();
}

void PrompterModel::load(const std::filesystem::path& file) {
  // Reading comes first because it can throw; at this point the shown script, its date and the
  // reading place are still untouched.
  const std::string text = readScript(file);
  fileDate_ = modificationDate(file);
  // Must be settled before apply, which overwrites script_.
  const bool sameFile = script_ && *script_ == file;
  apply(Script::parse(text, file), file, sameFile);
  remember(file);
  // A model made before the application starts its check with its first script.
  if (!reloadTimer_->isActive()) reloadTimer_->start();
}

void PrompterModel::apply(Script script, const std::filesystem::path& file, bool sameFile) {
  const bool wasPlaying = isPlaying_;
  if (!sameFile) stop();
  const std::int64_t oldCursor = cursor_;
  // On a reload `file` refers to script_ itself, passed in by reloadIfChanged, so script_ must not
  // be reset before this line.
  script_ = file;
  scriptTitle_ = script.title;
  parsed_ = std::move(script);
  ++scriptGeneration_;
  // The map holds pointers to blocks inside parsed_, so it is filled only after the script has
  // been moved there, and it has to be rebuilt whenever parsed_ is replaced.
  blocksByID_.clear();
  for (const auto& beat : parsed_->beats)
    for (const auto& b : beat.blocks) blocksByID_[b.id] = &b;
  matcher_ = WordMatcher{};
  // One token for each word in script order, so an index from the matcher can be used as cursor_
  // directly.
  for (const auto& word : parsed_->words) matcher_.tokens.push_back(word.token);
  matcher_.lineEnds = parsed_->lineEnds();
  // The window measures the new text again.
  blockFrames.clear();
  beatFrames.clear();
  if (sameFile) {
    // An edit of the file shown: the place stays and a run goes on.
    cursor_ = std::min<std::int64_t>(oldCursor, static_cast<std::int64_t>(parsed_->words.size()));
    // The cursor above may equal the word count, which means past the last word: a cursor of 120
    // in a script cut to 80 words becomes 80.
    if (wasPlaying) isPlaying_ = true;
    // The frames were cleared just above, so yPosition would find nothing now. The zero timer puts
    // the scroll off until control is back in the event loop; if nothing is measured by then, the
    // position stays.
    QTimer::singleShot(0, this, [this] { scrollToCursor(); });
  } else {
    cursor_ = 0;
    currentBeat_ = 0;
    position_ = 0;
    elapsed_ = 0;
  }
  followClock();
  notify();
}

void PrompterModel::reloadIfChanged() {
  if (!script_) return;
  const auto date = modificationDate(*script_);
  // Any differing date counts, an older one too, so putting back an earlier copy of the file also
  // reloads it.
  if (!date || (fileDate_ && *fileDate_ == *date)) return;
  try {
    load(*script_);
  } catch (const Error&) {
    // Tried again on the next check: the date stays as it was, and so does the script.
  }
}

void PrompterModel::closeScript() {
  stop();
  script_.reset();
  parsed_.reset();
  ++scriptGeneration_;
  blocksByID_.clear();
  matcher_ = WordMatcher{};
  scriptTitle_.clear();
  currentBeat_ = cursor_ = 0;
  position_ = 0;
  elapsed_ = 0;
  notify();
}

std::string_view PrompterModel::modeName(Mode mode) { return mode == Mode::automatic ? "auto" : "voice"; }

// Anything but "auto", an empty or unknown text included, means voice.
PrompterModel::Mode PrompterModel::modeNamed(std::string_view name) {
  return name == "auto" ? Mode::automatic : Mode::voice;
}

// Asks by class name, so no widgets header is needed here. A plain QCoreApplication, as in a
// process without windows, gives false.
bool PrompterModel::makesWindows() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && app->inherits("QApplication");
}

// Throws when the process can't make windows. The signal goes out even if the pill was up already,
// then with `entering` false.
void PrompterModel::showPill() {
  if (!makesWindows()) throw Error(std::string(kNoWindows));
  const bool entering = !isPill_;
  setPill(true);
  emit pillShown(entering);
}

void PrompterModel::hidePill() {
  if (!isPill_) return;
  setPill(false);
  emit pillHidden();
}

// The pill steps by words and the window scrolls by points, so the place is handed over at each
// switch: entering in automatic mode takes the cursor from the scroll position, leaving takes the
// position from the cursor. Without this the text would jump to wherever the other value was last
// left.
void PrompterModel::setPill(bool pill) {
  if (pill == isPill_) return;
  if (pill) {
    if (mode_ == Mode::automatic) syncCursorToPosition();
    wordClock_ = 0;
  } else {
    scrollToCursor();
  }
  isPill_ = pill;
  notify();
  updateShown();
}

void PrompterModel::updateShown() {
  const bool shown = windowOpen || isPill_;
  if (shown != isShown_) {
    isShown_ = shown;
    notify();
  }
  // With nothing on show a run ends, except during a take, where the reading time has to go on.
  if (!isShown_ && !isRecording_) stop();
  followClock();
}

// The pointer is good only until the script is replaced or closed; look the id up again after
// that.
const Script::Block* PrompterModel::block(std::int64_t id) const {
  const auto it = blocksByID_.find(id);
  return it == blocksByID_.end() ? nullptr : it->second;
}

// --- Transport.

void PrompterModel::play(bool immediately) {
  if (!hasScript() || isPlaying_ || countdown_) return;
  // Time already read means this is a resume, which needs no countdown; neither does a take that
  // is being recorded.
  if (immediately || isRecording_ || elapsed_ > 0) {
    beginPlaying();
    return;
  }
  // The pending timer carries this number. stop raises the counter, so a step left over from a
  // cancelled countdown finds a different number and can't start the run. The count shows 3, 2 and
  // 1 for one countdownStep each, and the third step begins playing.
  const unsigned generation = ++countdownGeneration_;
  countdown_ = 3;
  notify();
  QTimer::singleShot(countdownStep, this, [this, generation] { countdownStepped(generation); });
}

void PrompterModel::togglePlay() {
  if (isPlaying_ || countdown_)
    stop();
  else
    play(false);
}

void PrompterModel::countdownStepped(unsigned generation) {
  // A countdown cancelled meanwhile (a newer generation) leaves no trace.
  if (generation != countdownGeneration_ || !countdown_) return;
  if (*countdown_ > 1) {
    countdown_ = *countdown_ - 1;
    notify();
    QTimer::singleShot(countdownStep, this, [this, generation] { countdownStepped(generation); });
    return;
  }
  countdown_.reset();
  beginPlaying();
}

void PrompterModel::beginPlaying() {
  isPlaying_ = true;
  if (mode_ == Mode::voice) {
    // The reader may have scrolled since the last run, so listening starts from the words now at
    // the reading position.
    syncCursorToPosition();
    startListening();
  }
  followClock();
  notify();
}

// Ends a run or a countdown but keeps the place and elapsed_, so play can resume. During a take
// the voice session is left alone, because it belongs to the recording.
void PrompterModel::stop() {
  ++countdownGeneration_;
  const bool changedState = isPlaying_ || countdown_ || micLevel_ != 0;
  countdown_.reset();
  isPlaying_ = false;
  if (!isRecording_) stopListening();
  micLevel_ = 0;
  followClock();
  if (changedState) notify();
}

void PrompterModel::rewind() {
  stop();
  cursor_ = 0;
  currentBeat_ = 0;
  position_ = 0;
  elapsed_ = 0;
  notify();
}

// An index outside the script is ignored. The position goes to the top of the beat's first block
// or, when that isn't measured, to the bottom of its heading; with neither it stays put.
// currentBeat_ is set directly, so a beat without words can be current too, while the cursor then
// keeps its word.
void PrompterModel::goToBeat(std::int64_t index) {
  if (!parsed_ || index < 0 || index >= static_cast<std::int64_t>(parsed_->beats.size())) return;
  const Script::Beat& beat = parsed_->beats[static_cast<std::size_t>(index)];
  const auto clamped = [this](double y) { return std::min(std::max(contentHeight, 0.0), std::max(y, 0.0)); };
  if (const auto first = beat.blocks.empty() ? blockFrames.end() : blockFrames.find(beat.blocks.front().id);
      first != blockFrames.end())
    position_ = clamped(first->second.top());
  else if (const auto heading = beatFrames.find(beat.id); heading != beatFrames.end())
    position_ = clamped(heading->second.bottom());
  if (const auto word = beat.firstWordIndex()) cursor_ = *word;
  currentBeat_ = index;
  notify();
}

void PrompterModel::previousBeat() {
  if (!parsed_) return;
  const auto beats = static_cast<std::int64_t>(parsed_->beats.size());
  // With a heading that ends at 300, a position of 345 is over the limit of 340 and returns to
  // this beat's start, while 330 goes on to the beat before. From the first beat that would be
  // index -1, which goToBeat ignores.
  if (currentBeat_ >= 0 && currentBeat_ < beats) {
    const auto id = parsed_->beats[static_cast<std::size_t>(currentBeat_)].id;
    if (const auto heading = beatFrames.find(id);
        heading != beatFrames.end() && position_ > heading->second.bottom() + kWellInsideBeat) {
      goToBeat(currentBeat_);
      return;
    }
  }
  goToBeat(currentBeat_ - 1);
}

// The cursor runs from 0 to the word count, where the count itself means the script is read to its
// end. The beat is then looked up by the last word, so it stays current at the end.
void PrompterModel::setCursor(std::int64_t word) {
  if (!parsed_) return;
  const auto words = static_cast<std::int64_t>(parsed_->words.size());
  const std::int64_t before = cursor_;
  cursor_ = std::clamp<std::int64_t>(word, 0, words);
  if (const auto beat = parsed_->beatIndex(std::min(words - 1, cursor_)); beat && *beat != currentBeat_) {
    currentBeat_ = *beat;
    qCInfo(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Prompter: beat {} of {}, word {}", *beat + 1, parsed_->beats.size(), cursor_));
    notify();
  } else if (before != cursor_) {
    notify();
  }
}

// Beats count from 1 in the label: index 2 with the title Intro gives "retake: beat 3 Intro".
std::optional<std::string> PrompterModel::retakeLabel(std::int64_t beat) const {
  if (!parsed_ || beat < 0 || beat >= static_cast<std::int64_t>(parsed_->beats.size())) return std::nullopt;
  return "retake: beat " + std::to_string(beat + 1) + " " + parsed_->beats[static_cast<std::size_t>(beat)].title;
}

void PrompterModel::markRetake() {
  // The sound is given with or without a recording; the marker is set only during a take.
  if (markSound) markSound();
  if (isRecording_ && onMarker) onMarker(retakeLabel(currentBeat_));
}

// --- Mode and the clock.

void PrompterModel::setMode(Mode mode) {
  const bool differs = mode != mode_;
  mode_ = mode;
  writeSetting(kModeKey, QString::fromUtf8(modeName(mode).data(), static_cast<qsizetype>(modeName(mode).size())));
  // Runs even when the mode is the same, so choosing voice again while playing outside a take can
  // retry a start that failed.
  modeDidChange();
  if (differs) notify();
}

void PrompterModel::modeDidChange() {
  if (!isPlaying_) return;
  if (mode_ == Mode::voice) {
    syncCursorToPosition();
    // During a take this does nothing, and the branch below leaves the recording's own listener
    // running.
    startListening();
  } else if (!isRecording_) {
    stopListening();
  }
}

void PrompterModel::followClock() {
  // The clock runs while a window shows the prompter (cheaply while stopped), and
  // while it plays with no window, so that the reading time still counts.
  const bool hasWindow = windows_ && windows_->hasWindow();
  const bool wanted = (hasWindow && isShown_) || isPlaying_ || countdown_;
  if (wanted && !clock_->isRunning()) {
    lastTick_ = 0;  // the first step of a run counts from now
    clock_->start(windows_ ? windows_->screen() : nullptr);
  } else if (!wanted && clock_->isRunning()) {
    clock_->stop();
  }
}

// While contentHeight is 0 the position is held at 0. std::clamp lets a NaN through, so tick and
// nudge check for finite values before they call this.
void PrompterModel::setPosition(double position) {
  const double clamped = std::clamp(position, 0.0, std::max(contentHeight, 0.0));
  if (clamped == position_) return;
  position_ = clamped;
  notify();
}

void PrompterModel::tick(double nowSeconds) {
  const double previous = lastTick_;
  // Stamped even while nothing plays, so a run that begins on a clock already ticking counts from
  // the last frame and not from the last run.
  lastTick_ = nowSeconds;
  if (!parsed_ || !isPlaying_) return;
  const double dt = previous == 0 ? 0 : std::clamp(nowSeconds - previous, 0.0, kLongestStep);
  elapsed_ += dt;
  if (mode_ == Mode::automatic && isPill_) {
    // At speed 70 and 150 words a minute this adds 2.5 words a second: a step of 0.05 s adds
    // 0.125, so the cursor moves on every eighth such tick. Speed 140 doubles that.
    wordClock_ += speed_ * dt / kReferenceSpeed * wordsPerMinute() / 60;
    // A huge speed is held as a double before it becomes a word count.
    if (!std::isfinite(wordClock_)) wordClock_ = 0;
    if (wordClock_ >= 1) {
      const auto words = static_cast<std::int64_t>(parsed_->words.size());
      // Whole words are taken and the rest is kept: 2.3 moves two words and leaves 0.3. The cap at
      // one more than the word count keeps the later cast within range; a clock beyond the cap
      // starts over at 0.
      const double steps = std::floor(std::min(wordClock_, static_cast<double>(words) + 1));
      wordClock_ = wordClock_ >= static_cast<double>(words) + 1 ? 0 : wordClock_ - steps;
      const double target = static_cast<double>(cursor_) + steps;
      if (target < static_cast<double>(words)) {
        setCursor(static_cast<std::int64_t>(target));
      } else {
        // The pill stops by itself past the last word.
        setCursor(words);
        stop();
      }
    }
  } else if (mode_ == Mode::automatic) {
    // In the window the speed is points a second, so 70 over 0.02 s scrolls 1.4 points. The cursor
    // isn't moved here; setPill brings it up to date when the pill takes over.
    const double step = std::isfinite(speed_) ? speed_ * dt : 0;
    setPosition(position_ + step);
    updateCurrentBeat();
  } else if (const auto target = yPosition(cursor_)) {
    // The exponential makes the glide independent of the frame rate, as two steps of 0.01 s cover
    // what one of 0.02 s does. With 100 points to go, 0.02 s moves 100 * (1 - e^-0.1), about 9.5
    // points.
    const double next = position_ + (*target - position_) * (1 - std::exp(-kGlideRate * dt));
    if (std::abs(next - position_) > kSmallestGlide) setPosition(next);
  }
  // Sent on playing ticks even when the place didn't move, since elapsed_ may have grown.
  notify();
}

// Read from the settings at each call, so a change counts from the next tick. Zero, negative and
// NaN values give the default; an infinite one passes and is caught in tick.
double PrompterModel::wordsPerMinute() const {
  const double wpm = settings_ ? settings_->real(kWordsPerMinuteKey, 0) : 0;
  return wpm > 0 ? wpm : Script::kDefaultWordsPerMinute;
}

// Estimates a word's height from its share of the block's characters, less 0.65 of the font size,
// but never above the block's top. A word at character 50 of 200, in a block at 300 that is 120
// high, with font size 40, gives 300 + (30 - 26) = 304. An index past the end counts as the last
// word; an unmeasured block gives none.
std::optional<double> PrompterModel::yPosition(std::int64_t index) const {
  if (!parsed_ || parsed_->words.empty()) return std::nullopt;
  const auto count = static_cast<std::int64_t>(parsed_->words.size());
  const ScriptWord& word = parsed_->words[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, count - 1))];
  const Script::Block* b = block(word.blockId);
  if (!b) return std::nullopt;
  const auto frame = blockFrames.find(b->id);
  if (frame == blockFrames.end()) return std::nullopt;
  const double characters = std::max<double>(1, static_cast<double>(characterCount(b->plain)));
  const double share = static_cast<double>(word.start) / characters;
  return frame->second.top() + std::max(0.0, share * frame->second.height() - 0.65 * fontSize_);
}

void PrompterModel::syncCursorToPosition() {
  // Nothing laid out (no window has measured the script, as under `brevanto serve`):
  // the position says nothing of the words, and the cursor stays where it is.
  if (!parsed_ || blockFrames.empty()) return;
  const auto count = static_cast<std::int64_t>(parsed_->words.size());
  // Takes the first word at or below the position, less the tolerance: at position 304 a word at
  // 300 is taken and one at 299 is passed over. If every word lies higher, the cursor stays.
  for (std::int64_t i = 0; i < count; ++i)
    if (yPosition(i).value_or(0) >= position_ - kCursorTolerance) {
      if (cursor_ != i) {
        cursor_ = i;
        notify();
      }
      return;
    }
}

void PrompterModel::updateCurrentBeat() {
  if (!parsed_ || beatFrames.empty()) return;  // nothing laid out: the beat stays
  std::int64_t current = 0;
  // Searched from the last beat back, so the first hit is the latest heading passed. Before any
  // heading is passed, beat 0 is current.
  for (auto b = parsed_->beats.size(); b-- > 0;) {
    const auto frame = beatFrames.find(parsed_->beats[b].id);
    if (frame != beatFrames.end() && frame->second.bottom() <= position_ + kBeatTolerance) {
      current = static_cast<std::int64_t>(b);
      break;
    }
  }
  if (current != currentBeat_) {
    currentBeat_ = current;
    notify();
  }
}

void PrompterModel::nudge(double points) {
  if (std::isfinite(points)) setPosition(position_ + points);
  // In voice mode the next tick glides towards the cursor, so without this a scroll by hand would
  // be pulled back to the old word.
  syncCursorToPosition();
}

void PrompterModel::scrollToCursor() {
  if (const auto y = yPosition(cursor_)) setPosition(*y);
}

// Compares the time read with two estimates: the beats finished and the same plus the current one.
// With beats of 30 and 40 seconds and the second one current, more than 1.15 * 70 = 80.5 seconds
// is long and less than 0.85 * 30 = 25.5 is fast. In the first beat nothing is finished, so it
// can't be fast.
PrompterModel::Pace PrompterModel::pace() const {
  if (!parsed_ || !(elapsed_ > kPaceGrace)) return Pace::onTrack;
  const auto beats = static_cast<std::int64_t>(parsed_->beats.size());
  double done = 0;
  for (std::int64_t b = 0; b < std::min(currentBeat_, beats); ++b)
    done += parsed_->beats[static_cast<std::size_t>(b)].estimatedSeconds(wordsPerMinute());
  double upToHere = done;
  if (currentBeat_ >= 0 && currentBeat_ < beats)
    upToHere += parsed_->beats[static_cast<std::size_t>(currentBeat_)].estimatedSeconds(wordsPerMinute());
  if (elapsed_ > kLongFactor * upToHere) return Pace::long_;
  if (elapsed_ < kFastFactor * done) return Pace::fast;
  return Pace::onTrack;
}

// --- Settings.

void PrompterModel::setSpeed(double speed) {
  if (keepSetting(speed_, speed, kSpeedKey)) notify();
}

void PrompterModel::stepSpeed(int direction) {
  // A step added to NaN or infinity would change nothing useful, so stepping starts again from the
  // default.
  const double from = std::isfinite(speed_) ? speed_ : kDefaultSpeed;
  setSpeed(std::min(std::max(from + kSpeedStep * direction, kSlowest), kFastest));
}

void PrompterModel::setFontSize(double size) {
  if (keepSetting(fontSize_, size, kFontSizeKey)) notify();
}

void PrompterModel::stepFontSize(int direction) {
  const double from = std::isfinite(fontSize_) ? fontSize_ : kDefaultFontSize;
  setFontSize(std::min(std::max(from + kFontStep * direction, kSmallestFont), kLargestFont));
}

void PrompterModel::setTextWidth(double width) {
  if (keepSetting(textWidth_, width, kTextWidthKey)) notify();
}

void PrompterModel::setReadingLine(double line) {
  if (keepSetting(readingLine_, line, kReadingLineKey)) notify();
}

void PrompterModel::setMirrored(bool mirrored) {
  if (keepSetting(mirrored_, mirrored, kMirroredKey)) notify();
}

void PrompterModel::setShowTimer(bool show) {
  if (keepSetting(showTimer_, show, kShowTimerKey)) notify();
}

void PrompterModel::setFloatOnTop(bool onTop) {
  const bool differs = keepSetting(floatOnTop_, onTop, kFloatOnTopKey);
  // Applied even when the setting is unchanged, so the windows are told the level on every call.
  if (windows_) windows_->applyLevel(floatOnTop_);
  if (differs) notify();
}

void PrompterModel::setPillFontSize(double size) {
  if (keepSetting(pillFontSize_, size, kPillFontSizeKey)) notify();
}

void PrompterModel::setPillLines(double lines) {
  if (keepSetting(pillLines_, lines, kPillLinesKey)) notify();
}

void PrompterModel::setPillWidth(double width) {
  if (keepSetting(pillWidth_, width, kPillWidthKey)) notify();
}

void PrompterModel::setPillSizedByUser(bool sized) {
  if (keepSetting(pillSizedByUser_, sized, kPillSizedByUserKey)) notify();
}

// The bounds are wider than those of stepFontSize, so a stored size somewhat outside the steps is
// still honoured.
double PrompterModel::usableFontSize() const {
  return usable(fontSize_, kSmallestFont / 2, kLargestFont * 2, kDefaultFontSize);
}
double PrompterModel::usableTextWidth() const { return usable(textWidth_, 200, 4000, kDefaultTextWidth); }
double PrompterModel::usableReadingLine() const { return usable(readingLine_, 0, 1, kDefaultReadingLine); }
double PrompterModel::usablePillFontSize() const {
  return usable(pillFontSize_, kSmallestPillFont, kLargestPillFont, kDefaultPillFontSize);
}
// Whole lines only: 2.9 gives 2, 0.5 gives 1 and 8 gives 3. The clamp comes before the cast, which
// is undefined for a double too large for an int.
int PrompterModel::usablePillLines() const {
  return static_cast<int>(usable(std::trunc(pillLines_), 1, 3, kDefaultPillLines));
}
double PrompterModel::usablePillWidth() const {
  return usable(pillWidth_, kNarrowestPill, kWidestPill, kDefaultPillWidth);
}

QSizeF PrompterModel::pillSize() const {
  const double fs = usablePillFontSize();
  const int n = usablePillLines();
  // Padding above and below, one line at 1.25 times the font size and each further line at 0.82 *
  // 1.3 of it. For fs 20 and n 3 that is 28 + 42.64 + 25 = 95.64, rounded to 96. The padding stays
  // at 14 a side until the font size passes 28.
  const double height = 2 * std::max(0.5 * fs, 14.0) + std::max(n - 1, 0) * fs * 0.82 * 1.3 + 1.25 * fs;
  return {usablePillWidth(), std::round(height)};
}

// --- Windows.

void PrompterModel::setWindows(std::unique_ptr<PrompterWindows> windows) { windows_ = std::move(windows); }

void PrompterModel::windowAttached(bool another) {
  if (another) {
    // One tick source at a time, at the new window's refresh.
    clock_->stop();
    // followClock leaves a running clock alone, so only after the stop does it start again with
    // the rate of the screen windows_ now reports.
    followClock();
  }
  if (onWindowsChanged) onWindowsChanged();
}

std::vector<std::uint32_t> PrompterModel::privateWindows() const {
  return windows_ ? windows_->privateWindows() : std::vector<std::uint32_t>{};
}

// --- The take.

std::shared_ptr<PrompterListener> PrompterModel::listenWhileRecording() {
  if (!isShown_ || !hasScript()) return nullptr;
  // The take has the microphone: the prompter's own listening ends first.
  stopListening();
  setRecording(true);
  // Set after stopListening, which clears it.
  isListening_ = true;
  std::shared_ptr<PrompterListener> listener;
  if (takeVoiceEngine) {
    QPointer<PrompterModel> self(this);
    // Read after stopListening has raised the number, so words from the earlier run are dropped;
    // the next stopListening makes this handler stale in turn.
    const unsigned session = voiceSession_;
    listener = takeVoiceEngine(parsed_ ? parsed_->contextualStrings() : std::vector<std::string>{},
                               [self, session](const std::string& text) {
                                 if (self && self->voiceSession_ == session) self->heard(text);
                               });
  }
  // A plain listener is returned when there is no voice engine, so nullptr still means that no
  // prompter with a script is on show.
  if (!listener) return std::make_shared<PrompterListener>();
  voiceStatus_ = VoiceStatus{VoiceStatus::Kind::listening, {}};
  notify();
  return listener;
}

std::optional<std::string> PrompterModel::currentScriptText() const {
  if (!script_) return std::nullopt;
  try {
    // Read from disk again, so the text can be newer than the parsed script on show.
    return readScript(*script_);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void PrompterModel::recordingStarted() {
  if (!isShown_ || !hasScript()) return;
  setRecording(true);
  if (!isPlaying_) play(true);
}

void PrompterModel::recordingResumed() {
  if (isRecording_ && hasScript()) {
    // Set directly and not through play: the take's listener was kept through the pause, and
    // neither a countdown nor a new voice start is wanted.
    isPlaying_ = true;
    followClock();
    notify();
  }
}

// Leaves the voice session, the cursor and elapsed_ as they are, so recordingResumed goes on from
// the same place.
void PrompterModel::recordingPaused() {
  ++countdownGeneration_;
  countdown_.reset();
  isPlaying_ = false;
  followClock();
  notify();
}

void PrompterModel::stopListening() {
  isListening_ = false;
  // Raised before the run is released, so a handler that is called while the run is being
  // destroyed already counts as stale.
  ++voiceSession_;
  listening_.reset();
  if (pauseTimer_) pauseTimer_->stop();
  const bool moved = micLevel_ != 0 || voiceStatus_.kind != VoiceStatus::Kind::off;
  micLevel_ = 0;
  voiceStatus_ = VoiceStatus{};
  if (moved) notify();
}

void PrompterModel::startListening() {
  // The take's own listener serves while recording, and a run already under way isn't started
  // twice.
  if (isRecording_ || listening_) return;
  const unsigned session = ++voiceSession_;
  if (!voiceEngine) {
    voiceStatus_ = VoiceStatus{VoiceStatus::Kind::failed, std::string(kNoVoice)};
    notify();
    return;
  }
  voiceStatus_ = VoiceStatus{VoiceStatus::Kind::preparing, std::string(kStartingMicrophone)};
  notify();
  QPointer<PrompterModel> self(this);
  // Every handler belongs to this run only: a later start or a stop makes it stale.
  const auto current = [self, session] { return self && self->voiceSession_ == session; };
  listening_ = voiceEngine(
      parsed_ ? parsed_->contextualStrings() : std::vector<std::string>{},
      [self, current](const std::string& text) {
        if (current()) self->heard(text);
      },
      [self, current](const std::string& sentence) {
        if (!current()) return;
        qCWarning(Log::app()).noquote() << "Voice follow couldn't start:" << QString::fromStdString(sentence);
        // The run that told this ends once its call is over.
        QTimer::singleShot(0, self, [self, current] {
          if (current()) self->listening_.reset();
        });
        self->isListening_ = false;
        self->micLevel_ = 0;
        self->voiceStatus_ = VoiceStatus{VoiceStatus::Kind::failed, sentence};
        self->notify();
      },
      [self, current](float level) {
        if (!current() || self->micLevel_ == level) return;
        self->micLevel_ = level;
        self->notify();
      });
  // If the failure handler ran inside the voiceEngine call, the status is failed by now and must
  // not be turned into listening.
  if (current() && listening_ && voiceStatus_.kind == VoiceStatus::Kind::preparing) {
    isListening_ = true;
    voiceStatus_ = VoiceStatus{VoiceStatus::Kind::listening, {}};
    notify();
  }
}

void PrompterModel::heard(const std::string& text) {
  if (text != lastHeard_) {
    lastHeard_ = text;
    notify();
  }
  if (!isPlaying_ || mode_ != Mode::voice) return;
  matchHeard(text);
  if (!pauseTimer_) {
    pauseTimer_ = std::make_unique<QTimer>();
    pauseTimer_->setSingleShot(true);
    QObject::connect(pauseTimer_.get(), &QTimer::timeout, this, [this] { checkPause(); });
  }
  // Starting a running timer sets it back, so checkPause comes only once no text has arrived for
  // the whole of pauseDelay. Repeated text counts as speech too.
  pauseTimer_->start(pauseDelay);
}

// Returns whether the cursor moved; text that matches nothing, or only the current place, leaves
// it alone.
bool PrompterModel::matchHeard(const std::string& text) {
  const auto reached = matcher_.advance(cursor_, speechWords(text));
  if (!reached || *reached == cursor_) return false;
  setCursor(*reached);
  return true;
}

void PrompterModel::checkPause() {
  // Checked again because the timer can outlast the run: recordingPaused ends playing without
  // stopping it. When the matcher names no line start, the cursor waits where it is.
  if (!isPlaying_ || mode_ != Mode::voice) return;
  if (const auto next = matcher_.lineStart(cursor_, 2)) setCursor(*next);
}

}  // namespace brevanto
