#include "prompter/PrompterModel.h"

#include <algorithm>
#include <cmath>

#include <unicode/ustring.h>
#include <QTimer>

#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

bool isUtf8(const std::string& text) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
  return error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error);
}

}  // namespace

// The longest clock step: a stalled timer never makes the reading time jump.
constexpr double kLongestStep = 0.05;
// At this speed the pill steps words at exactly the words-a-minute pace.
constexpr double kReferenceSpeed = 70;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::filesystem::file_time_type> modificationDate(const std::filesystem::path& file) {
  std::error_code ec;
  const auto date = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return date;
}

PrompterModel::PrompterModel() = default;
PrompterModel::~PrompterModel() = default;

std::shared_ptr<PrompterListener> PrompterModel::takeListener() {
  if (!isShown_ || !hasScript()) return nullptr;
  isRecording_ = true;
  isListening_ = true;
  return std::make_shared<PrompterListener>();
}

std::optional<std::string> PrompterModel::scriptText() const {
  if (!script_) return std::nullopt;
  try {
    std::string text = readFile(*script_);
    if (!isUtf8(text)) return std::nullopt;
    return text;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void PrompterModel::takeStarted() {
  if (!isShown_ || !hasScript()) return;
  isRecording_ = true;
  if (!isPlaying_) play(true);
}

void PrompterModel::takeResumed() {
  if (isRecording_ && hasScript()) {
    isPlaying_ = true;
    startClock();
  }
}

void PrompterModel::takePaused() { stop(); }

void PrompterModel::stop() {
  if (countdownTimer_) countdownTimer_->stop();
  countdown_.reset();
  isPlaying_ = false;
  if (clockTimer_) clockTimer_->stop();
  if (!isRecording_) stopListening();
}

void PrompterModel::stopListening() { isListening_ = false; }

void PrompterModel::setRecentScripts(std::vector<std::filesystem::path> scripts) {
  if (scripts.size() > kMaxRecentScripts) scripts.resize(kMaxRecentScripts);
  recentScripts_ = std::move(scripts);
  if (onRecentScriptsChanged) onRecentScriptsChanged(recentScripts_);
}

void PrompterModel::load(const std::filesystem::path& file) {
  const std::string text = readFile(file);
  fileDate_ = modificationDate(file);
  const bool sameFile = script_ && *script_ == file;
  apply(Script::parse(text, file), file, sameFile);
  std::vector<std::filesystem::path> recent{file};
  for (const auto& p : recentScripts_)
    if (p != file) recent.push_back(p);
  setRecentScripts(std::move(recent));
  if (!reloadTimer_) {
    reloadTimer_ = std::make_unique<QTimer>();
    reloadTimer_->setInterval(1000);
    QObject::connect(reloadTimer_.get(), &QTimer::timeout, reloadTimer_.get(), [this] { reloadIfChanged(); });
  }
  reloadTimer_->start();
}

void PrompterModel::apply(Script script, const std::filesystem::path& file, bool sameFile) {
  const bool wasPlaying = isPlaying_;
  if (!sameFile) stop();
  const std::int64_t oldCursor = cursor_;
  script_ = file;
  scriptTitle_ = script.title;
  parsed_ = std::move(script);
  if (sameFile) {
    // An edit of the file shown: the place stays and a run goes on.
    cursor_ = std::min<std::int64_t>(oldCursor, static_cast<std::int64_t>(parsed_->words.size()));
    if (wasPlaying) isPlaying_ = true;
  } else {
    cursor_ = 0;
    currentBeat_ = 0;
    elapsed_ = 0;
  }
  if (onScriptChanged) onScriptChanged();
}

void PrompterModel::reloadIfChanged() {
  if (!script_) return;
  const auto date = modificationDate(*script_);
  if (!date || (fileDate_ && *fileDate_ == *date)) return;
  try {
    load(*script_);
  } catch (const Error&) {
    // Tried again on the next check: the date stays as it was.
  }
}

void PrompterModel::closeScript() {
  stop();
  stopListening();
  script_.reset();
  parsed_.reset();
  scriptTitle_.clear();
  currentBeat_ = cursor_ = 0;
  elapsed_ = 0;
  if (reloadTimer_) reloadTimer_->stop();
}

std::string_view PrompterModel::modeName(Mode mode) { return mode == Mode::automatic ? "auto" : "voice"; }

PrompterModel::Mode PrompterModel::modeNamed(std::string_view name) {
  return name == "auto" ? Mode::automatic : Mode::voice;
}

void PrompterModel::hidePill() {
  isPill_ = false;
  if (hidePillPanel) hidePillPanel();
}

void PrompterModel::play(bool immediately) {
  if (!hasScript() || isPlaying_ || countdown_) return;
  if (immediately || isRecording_ || elapsed_ > 0) {
    beginPlaying();
    return;
  }
  if (!countdownTimer_) {
    countdownTimer_ = std::make_unique<QTimer>();
    QObject::connect(countdownTimer_.get(), &QTimer::timeout, countdownTimer_.get(), [this] { countdownStepped(); });
  }
  countdown_ = 3;
  countdownTimer_->setInterval(countdownStep);
  countdownTimer_->start();
}

void PrompterModel::countdownStepped() {
  if (!countdown_) return;
  if (*countdown_ > 1) {
    countdown_ = *countdown_ - 1;
    return;
  }
  countdownTimer_->stop();
  countdown_.reset();
  beginPlaying();
}

void PrompterModel::beginPlaying() {
  isPlaying_ = true;
  startClock();
}

void PrompterModel::startClock() {
  if (!clockTimer_) {
    clockTimer_ = std::make_unique<QTimer>();
    clockTimer_->setTimerType(Qt::PreciseTimer);
    clockTimer_->setInterval(16);
    QObject::connect(clockTimer_.get(), &QTimer::timeout, clockTimer_.get(), [this] { tick(steadySeconds()); });
  }
  if (clockTimer_->isActive()) return;
  // The first step of a run counts from now.
  lastTick_ = 0;
  clockTimer_->start();
}

void PrompterModel::tick(double nowSeconds) {
  const double previous = lastTick_;
  lastTick_ = nowSeconds;
  if (!parsed_ || !isPlaying_) return;
  const double dt = previous == 0 ? 0 : std::clamp(nowSeconds - previous, 0.0, kLongestStep);
  elapsed_ += dt;
  if (mode_ != Mode::automatic || !isPill_) return;
  wordClock_ += speed_ * dt / kReferenceSpeed * wordsPerMinute() / 60;
  if (!(wordClock_ >= 1)) return;
  const double steps = std::floor(wordClock_);
  wordClock_ -= steps;
  const auto words = static_cast<std::int64_t>(parsed_->words.size());
  const double target = static_cast<double>(cursor_) + steps;
  if (target < static_cast<double>(words)) {
    setCursor(static_cast<std::int64_t>(target));
  } else {
    // The pill stops by itself past the last word.
    setCursor(words);
    stop();
  }
}

void PrompterModel::setCursor(std::int64_t word) {
  if (!parsed_) return;
  const auto words = static_cast<std::int64_t>(parsed_->words.size());
  cursor_ = std::clamp<std::int64_t>(word, 0, words);
  if (const auto beat = parsed_->beatIndex(std::min(words - 1, cursor_))) currentBeat_ = *beat;
}

void PrompterModel::rewind() {
  stop();
  cursor_ = 0;
  currentBeat_ = 0;
  elapsed_ = 0;
}

void PrompterModel::previousBeat() {
  if (!parsed_ || parsed_->beats.empty()) return;
  const auto beats = static_cast<std::int64_t>(parsed_->beats.size());
  const std::int64_t current = std::clamp<std::int64_t>(currentBeat_, 0, beats - 1);
  const auto first = parsed_->beats[static_cast<std::size_t>(current)].firstWordIndex();
  if (first && cursor_ > *first)
    goToBeat(current);
  else
    goToBeat(current - 1);
}

void PrompterModel::goToBeat(std::int64_t index) {
  if (!parsed_ || index < 0 || index >= static_cast<std::int64_t>(parsed_->beats.size())) return;
  const Script::Beat& beat = parsed_->beats[static_cast<std::size_t>(index)];
  currentBeat_ = index;
  if (const auto first = beat.firstWordIndex()) {
    cursor_ = *first;
  } else {
    // A beat without words: the cursor goes to the next word after it.
    std::int64_t next = static_cast<std::int64_t>(parsed_->words.size());
    for (std::size_t b = static_cast<std::size_t>(index) + 1; b < parsed_->beats.size(); ++b)
      if (const auto later = parsed_->beats[b].firstWordIndex()) {
        next = *later;
        break;
      }
    cursor_ = next;
  }
}

void PrompterModel::mark() {
  if (markSound) markSound();
  if (!isRecording_ || !onMarker) return;
  std::optional<std::string> label;
  if (parsed_ && currentBeat_ >= 0 && currentBeat_ < static_cast<std::int64_t>(parsed_->beats.size()))
    label = "retake: beat " + std::to_string(currentBeat_ + 1) + " " +
            parsed_->beats[static_cast<std::size_t>(currentBeat_)].title;
  onMarker(std::move(label));
}

void PrompterModel::setMode(Mode mode) {
  mode_ = mode;
  if (onModeChanged) onModeChanged(mode_);
}

void PrompterModel::setSpeed(double speed) {
  speed_ = speed;
  if (onSpeedChanged) onSpeedChanged(speed_);
}

double PrompterModel::wordsPerMinute() const {
  const double wpm = wordsPerMinuteSetting ? wordsPerMinuteSetting() : 0;
  return wpm > 0 ? wpm : Script::kDefaultWordsPerMinute;
}

void PrompterModel::showPill() {
  if (!isPill_) wordClock_ = 0;
  isPill_ = true;
  if (showPillPanel) showPillPanel();
}

}  // namespace brevanto
